// korvadex.js: the map editor in the browser; the page controller.
//
// The editor page carries the whole state of an edit in the hidden form
// `Results`: the page header line (pt), every HREF (hrefN), every SNMP test
// (snmpN) and every element line of the page (vN). This script keeps what
// the editor knows of the page, handles what the operator does (drags,
// keys, menus), shows the status bar, turns each action into a command in
// `cmd` plus changed state fields, and posts `Results` back to the editor,
// which rebuilds the map from the file and what was posted. Moving an
// element (drag or arrow keys) only changes its vN field: it travels with
// the next command and reaches the file on Save. The map file's grammar is
// in map_grammar.js and the overlay's forms in forms.js, both loaded
// before this script; the modules this script writes in after itself
// (kModules below) hold the undo history, the main menu's commands, the
// meaning of the page message, the palette and the clipboard. Pressing,
// dragging and nudging elements is drawing_tools.js's alone.
//
// Every entry point the page calls is a global function below. They all
// return nothing: a "javascript:" link whose code returns a value would
// replace the page with that value. When it has set the page up, the
// script marks the body data-editor="ready" (or "broken" when the page's
// script data did not load): tests wait for that mark.
"use strict";

(function () {
  var g = korvadexGrammar;
  var forms = korvadexForms;

  // Where a new element lands when the page was not clicked, and how far
  // the next one moves off when that place is taken.
  var kNewTop = 410;
  var kNewLeft = 370;
  var kNewOffset = 20;
  // The fragment word that says this page was answered to a post of its own.
  var kPostedMark = "kx";
  // The overlay's menus, as the page names them.
  var kMenus = ["menum", "menu1", "menuHS"];
  // The body attribute that tells whether the editor is set up, and its
  // values.
  var kReadyAttribute = "data-editor";
  var kReady = "ready";
  var kBroken = "broken";
  // What the operator is told when the page's script data did not load.
  var kBrokenData = "This page's data for the editor could not be read (is there a double quote " +
    "or a backslash in an HREF or SNMP test?). Editing is off, so that nothing is damaged.";
  // What the operator is told when the page arrived cut short.
  var kCutPage = "This page did not arrive whole (reload it). Editing is off, so that " +
    "nothing is damaged.";

  // What the editor knows about the page it shows; filled by init().
  var st = {
    ready: false,
    results: null,      // the form Results
    action: "",         // its action, as written by the server
    base: "",           // the editor's own address, without the query
    map: "",            // the map name
    page: "",           // the current page name
    pageExists: false,  // whether the current page is in the map
    header: null,       // {title, header, refresh, background} of the page
    elements: [],       // one record per vN field, see readElements()
    hrefs: [],          // [{n, value}] ascending
    tests: [],          // [{n, link, cond, oid, pass, fail}] ascending
    testsKnown: false,  // whether `snmps` could be read
    dataBroken: false,  // the page's script data did not load, or the page is cut
    brokenNote: "",     // what the operator is told then
    selected: null,     // the selected element record
    dirtyPage: false,   // the page differs from the file
    dirtyTables: false, // the HREF or SNMP tables differ from the file
    submitting: false,  // Results is on its way to the server
    mapDeleted: false,  // this request deleted the map file
    elementMode: "Modify",
    pageMode: "Add",
    fileMode: "Fadd",
    status: null,       // the status bar's parts
    lastPointer: null,  // where the last pointer press was, in page pixels
    lastPagePress: null, // the last press on the page itself (not the overlay)
    history: null,      // {undo, redo, base, pending}: see loadHistory()
    current: null,      // the state as last recorded
    recordDue: false,   // a step is to be recorded at the end of this task
    savedShown: false   // the status bar shows that the map was saved
  };

  // ---------------------------------------------------------------------
  // Reading the page.

  // The element records: one per vN field of Results, in page order. The
  // server draws the elements whose type it knows as the blocks x1, x2, ...,
  // so an element of an unknown type has no block and moves the numbers of
  // the later blocks; the records keep both numbers.
  function readElements() {
    var list = [];
    var count = typeof window.nels === "number" ? window.nels : 0;
    var drawn = 0;
    for (var v = 1; v <= count; v++) {
      var field = st.results.elements.namedItem("v" + v);
      if (!field || !(field instanceof Element)) continue;
      var rec = g.parseElement(field.value);
      rec.v = v;
      rec.field = field;
      rec.div = null;
      if (rec.code >= 0) {
        drawn++;
        rec.div = cbe.find("x" + drawn);
      }
      list.push(rec);
    }
    return list;
  }

  // The HREFs as posted: the hrefN fields of Results.
  function readHrefs() {
    var list = [];
    Array.prototype.forEach.call(st.results.elements, function (f) {
      var m = /^href(\d+)$/.exec(f.name);
      if (m) list.push({ n: parseInt(m[1], 10), value: f.value });
    });
    list.sort(function (a, b) { return a.n - b.n; });
    return list;
  }

  // The editor's address and the map and page names of the Results action
  // "SCRIPT?map+page", as the page's fields carry the names (a map's bytes
  // that are no part of a UTF-8 character as U+F780 to U+F7FF).
  function readAction() {
    var action = st.results.getAttribute("action") || "";
    var q = action.indexOf("?");
    st.action = action.replace(/#.*$/, "");
    st.base = q < 0 ? st.action : action.slice(0, q);
    var words = q < 0 ? [] : action.slice(q + 1).replace(/#.*$/, "").split("+");
    words = words.map(g.decodeWord);
    st.map = words[0] || "";
    st.page = words[1] || "";
  }

  // The value of HREF n of the page, or null.
  function hrefValue(n) {
    return g.hrefValue(st.hrefs, n);
  }

  // SNMP test n of the page, or null.
  function testOf(n) {
    return g.testOf(st.tests, n);
  }

  // Names of the pages of the map, from the main menu's page list.
  function pageNames() {
    var sel = cbe.field("MenumF", "page");
    if (!sel || !sel.options) return [];
    return Array.prototype.map.call(sel.options, function (o) { return o.value; });
  }

  // ---------------------------------------------------------------------
  // Posting.

  // Posts Results with the command `cmd`; `after` says what the result will
  // hold: {page: bool, tables: bool} unsaved parts (omitted: as now), and
  // `select`, the element number to select on the next page.
  function post(cmd, after) {
    if (st.submitting) return;
    // Without the page's script data the SNMP tests would go back in their
    // display form and be saved so: nothing is posted then.
    if (st.dataBroken) {
      hideAll();
      notify(st.brokenNote, true);
      return;
    }
    after = after || {};
    var r = st.results;
    // A state put back by undo is in the fields already, its tests in the
    // grammar: nothing of it is a new step.
    if (!after.raw) korvadexHistory.flushRecord();
    // What the command starts from: the answer's state is a step after it.
    if (st.history) {
      st.history.pending = { map: st.map, page: st.page, before: after.step === false ? null : st.current, cmd: cmd };
      korvadexHistory.saveHistory();
    }
    // The page writes SNMP tests in a display form; the server saves what it
    // is sent, so every test goes back in the map file's grammar (a state
    // put back by undo holds them so already).
    if (st.testsKnown && !after.raw) {
      Array.prototype.forEach.call(r.elements, function (f) {
        var m = /^snmp(\d+)$/.exec(f.name);
        if (!m) return;
        var t = testOf(parseInt(m[1], 10));
        if (t) f.value = g.composeTest(t);
      });
    }
    r.elements.namedItem("cmd").value = cmd;
    var page = after.page !== undefined ? after.page : st.dirtyPage;
    var tables = after.tables !== undefined ? after.tables : st.dirtyTables;
    var frag = [];
    if (page || tables) frag.push("unsaved=" + (page ? "p" : "") + (tables ? "t" : ""));
    if (after.select) frag.push("sel=" + after.select);
    ["made", "open", "group"].forEach(function (k) {
      if (after[k]) frag.push(k + "=" + encodeURIComponent(after[k]));
    });
    frag.push(kPostedMark + "=1");
    r.setAttribute("action", st.action + (frag.length ? "#" + frag.join("&") : ""));
    st.submitting = true;
    hideAll();
    setBusy(true);
    HTMLFormElement.prototype.submit.call(r);
  }

  // False (and tells the operator) when the map file was deleted by the
  // request that wrote this page: the editor cannot act on it any more.
  function mapUsable() {
    if (st.dataBroken) {
      notify(st.brokenNote, true);
      return false;
    }
    if (!st.mapDeleted) return true;
    notify("The map file '" + st.map + "' was deleted. Create a new map file to go on.", true);
    return false;
  }

  // Says that there is no current page to act on.
  function noPage() {
    notify(pageNames().length === 0
      ? "The map has no page yet: make one first (main menu: New page)."
      : "The page '" + st.page + "' is not in the map: open or make a page first.", true);
  }

  // Asks before a command that drops the unsaved changes of the page.
  function confirmDropPage(what) {
    if (!st.dirtyPage) return true;
    return window.confirm("The page '" + st.page + "' has unsaved changes. " + what +
      " drops them (changes to HREFs and SNMP tests are kept).\n\nGo on without saving?");
  }

  // ---------------------------------------------------------------------
  // Showing and hiding.

  // Hides every menu.
  function hideMenus() {
    kMenus.forEach(function (id) { cbe.hide(id); });
  }

  // Hides every menu and form.
  function hideAll() {
    hideMenus();
    forms.ids.forEach(function (id) { cbe.hide(id); });
  }

  // True when one of the overlay's forms is open.
  function formOpen() {
    return forms.ids.some(function (id) { return cbe.visible(id); });
  }

  // Opens one of the overlay's forms (closing everything else) and puts the
  // cursor into its first field.
  function openForm(id, title) {
    hideAll();
    var box = cbe.find(id);
    if (!box) return null;
    var head = box.querySelector(".kx-head");
    if (head && title) head.textContent = title;
    cbe.show(box);
    var first = box.querySelector("input[type=text], select");
    if (first) first.focus();
    return box;
  }

  // Shows a menu at a page position (or at the last press when none).
  function openMenu(id, left, top) {
    hideAll();
    if (left == null) {
      var p = st.lastPointer || { left: window.scrollX + 40, top: window.scrollY + 40 };
      left = p.left; top = p.top;
    }
    var m = cbe.showAt(id, left / cbe.zoom(), top / cbe.zoom());
    if (m) {
      var a = m.querySelector("a");
      if (a) a.focus();
    }
  }

  // Tells the operator something in the status bar; `bad` marks a refusal.
  function notify(text, bad) {
    if (!st.status) { window.alert(text); return; }
    st.savedShown = false;
    st.status.msg.textContent = text;
    st.status.msg.className = bad ? "kx-msg kx-bad" : "kx-msg";
    st.status.msgBox.style.display = text ? "" : "none";
    st.status.link.style.display = "none";
  }

  // Shows (or stops showing) that Results is on its way.
  function setBusy(busy) {
    document.documentElement.classList.toggle("kx-busy", busy);
  }

  // Marks the page or the tables as changed and not saved.
  function markDirty(what) {
    if (what === "tables") st.dirtyTables = true; else st.dirtyPage = true;
    showDirty();
    korvadexHistory.scheduleRecord();
  }

  // Shows whether anything is unsaved: status bar, page class, title mark.
  function showDirty() {
    var dirty = st.dirtyPage || st.dirtyTables;
    // "saved" and "Unsaved changes" never stand side by side.
    if (dirty && st.savedShown && st.status) {
      st.status.msgBox.style.display = "none";
      st.savedShown = false;
    }
    document.documentElement.classList.toggle("kx-dirty", dirty);
    if (st.status) st.status.dirty.style.display = dirty ? "" : "none";
    var t = document.title.replace(/^\* /, "");
    document.title = dirty ? "* " + t : t;
  }


  // ---------------------------------------------------------------------
  // Elements.

  // Selects an element record (null: none).
  function select(rec) {
    if (st.selected && st.selected.div) st.selected.div.classList.remove("kx-selected");
    st.selected = rec;
    if (rec && rec.div) rec.div.classList.add("kx-selected");
  }

  // Writes a record back into its vN field.
  function storeElement(rec) {
    rec.field.value = rec.prefix + g.elementText(rec);
  }

  // Moves an element to (left, top) at once, and into its vN field.
  function placeElement(rec, left, top) {
    left = Math.max(0, Math.round(left));
    top = Math.max(0, Math.round(top));
    cbe.moveTo(rec.div, left, top);
    if (String(left) === rec.left && String(top) === rec.top) return;
    rec.left = String(left);
    rec.top = String(top);
    storeElement(rec);
    markDirty("page");
  }

  // An element as questions and form headings name it.
  function describe(rec) {
    var label = g.typeName(rec.code);
    return "element " + rec.v + " (" + label + (rec.name ? " '" + rec.name + "'" : "") + ")";
  }

  // Marks each drawn element and sets up its menu; pressing and dragging
  // it is drawing_tools.js's.
  function wireElements() {
    st.elements.forEach(function (rec) {
      var div = rec.div;
      if (!div) return;
      div.classList.add("kx-el");
      div.title = "Element " + rec.v + ": drag to move, click for its menu";
      // Nothing inside an element acts while it is edited (links, buttons).
      div.addEventListener("click", function (ev) { ev.preventDefault(); });
      div.addEventListener("contextmenu", function (ev) {
        ev.preventDefault();
        ev.stopPropagation();
        select(rec);
        openMenu("menu1", ev.pageX + 2, ev.pageY + 2);
      });
    });
  }

  // The selected element, or null after telling the operator to pick one.
  function selectedElement() {
    if (st.selected) return st.selected;
    notify("Click an element first to select it.", true);
    return null;
  }

  // Carries out the element form: Modify or Copy the selected element.
  function applyElementForm() {
    var rec = st.selected;
    if (!rec) { hideAll(); return; }
    var e = forms.readElementForm(st.hrefs);
    if (!e) return;
    var text = g.elementText(e);
    if (st.elementMode === "Copy") {
      post("Co," + rec.v + "," + text, { page: true, select: rec.v + 1 });
    } else if (rec.prefix + text === rec.field.value) {
      hideAll();
    } else {
      post("Mo," + rec.v + "," + text, { page: true, select: rec.v });
    }
  }


  // Where a new element goes, as "top,left": where the page was last
  // pressed, else the usual place; moved off while an element stands there.
  function newElementPlace() {
    var p = st.lastPagePress;
    var z = cbe.zoom();
    var top = p ? Math.max(0, Math.round(p.top / z)) : kNewTop;
    var left = p ? Math.max(0, Math.round(p.left / z)) : kNewLeft;
    var taken = function () {
      return st.elements.some(function (e) { return e.top === String(top) && e.left === String(left); });
    };
    while (taken()) { top += kNewOffset; left += kNewOffset; }
    return top + "," + left;
  }


  // ---------------------------------------------------------------------
  // The entry points the page calls.

  // Cancel of the form in div `id`.
  function cancelf(id) {
    cbe.hide(id);
  }

  // Cancel of the element form.
  function cancelm() {
    cbe.hide("menu2");
  }

  // The command words of the menus and forms.
  function doit(word) {
    if (!st.ready) return;
    switch (word) {
      case "Modify":
        // The element type changed in the element form.
        forms.fitElementForm(null, st.hrefs, st.tests);
        return;
      case "Save":
        // The unsaved mark goes when the answer says the map was saved.
        if (!mapUsable()) return;
        post("Sa");
        return;
      case "Add":
        if (!mapUsable()) return;
        if (!st.pageExists) { noPage(); return; }
        post("Ad," + newElementPlace(), { page: true, select: st.elements.length + 1 });
        return;
      case "Hcopy": case "Hmod": case "Hdel":
        if (mapUsable()) korvadexMenus.doHref(word);
        return;
      case "Scopy": case "Smod": case "Sdel":
        if (mapUsable()) korvadexMenus.doSnmp(word);
        return;
      default:
        return;
    }
  }


  // Opens the element form for the selected element: "Modify" or "Copy".
  function seefrm(mode) {
    if (!st.ready || !mapUsable()) return;
    var rec = selectedElement();
    if (!rec) { hideAll(); return; }
    st.elementMode = mode === "Copy" ? "Copy" : "Modify";
    // An SNMP element has its own form (snmp_form.js).
    if (st.elementMode === "Modify" && korvadexSnmpForm.opens(rec)) { korvadexSnmpForm.open(rec); return; }
    forms.fillElementForm(rec, st.elementMode, st.hrefs, st.tests);
    openForm("menu2", (st.elementMode === "Copy" ? "Copy of " : "Modify ") + describe(rec));
  }

  // Deletes the selected element, after asking.
  function chkdel() {
    if (!st.ready || !mapUsable()) return;
    var rec = selectedElement();
    hideAll();
    if (!rec) return;
    if (!window.confirm("Delete " + describe(rec) + "?")) return;
    post("De," + rec.v, { page: true });
  }


  // Shows the main menu by the footer logo, above it when there is room.
  function seemenu() {
    if (!st.ready || st.submitting || document.querySelector(".kx-dragging") || formOpen() || cbe.visible("menum")) return;
    var logo = cbe.find("footlogo");
    if (!logo) { openMenu("menum"); return; }
    hideAll();
    var m = cbe.show("menum");
    var r = logo.getBoundingClientRect();
    var z = cbe.zoom();
    cbe.showAt(m, (r.left + window.scrollX) / z, (r.top + window.scrollY) / z - cbe.size(m).height - 4);
  }

  // ---------------------------------------------------------------------
  // Set-up.

  // The status bar: the page message, the unsaved mark, a menu button.
  function buildStatus() {
    st.status = korvadexMessage.buildStatus(function (left, top) { openMenu("menum", left, top); });
  }

  // What the page message the server handed over means (page_message.js).
  function messageOutcome() {
    var made = new URLSearchParams(window.location.hash.slice(1)).get("made") || "";
    return korvadexMessage.outcome(window.msg, window.msgkind, made);
  }

  // Shows the page message that the server handed over, if any.
  function showMessage() {
    var m = messageOutcome();
    if (!m.text) return;
    notify(m.text, m.bad);
    st.savedShown = m.clean;
    if (m.open) {
      st.status.link.textContent = "Open '" + m.open + "'";
      st.status.link.href = st.base + "?" + encodeURIComponent(m.open);
      st.status.link.style.display = "";
    }
    if (m.deleted) {
      st.mapDeleted = true;
      st.status.link.textContent = "Create a new map file";
      st.status.link.href = st.base;
      st.status.link.style.display = "";
    }
  }

  // Reads what the previous request left in the address's fragment: the
  // unsaved parts ("unsaved=p", "t" or "pt") and the element to select.
  function readFragment() {
    var p = new URLSearchParams(window.location.hash.slice(1));
    var u = p.get("unsaved") || "";
    st.dirtyPage = u.indexOf("p") >= 0;
    st.dirtyTables = u.indexOf("t") >= 0;
    // What the map file now holds is saved: a save, a page deleted (which
    // saves), a version restored.
    if (messageOutcome().clean) st.dirtyPage = st.dirtyTables = false;
    st.posted = p.get(kPostedMark) === "1";
    st.openForm = p.get("open") || "";
    var sel = parseInt(p.get("sel"), 10);
    if (!isNaN(sel)) {
      st.elements.forEach(function (rec) { if (rec.v === sel && rec.div) select(rec); });
    }
  }

  // Stops the overlay's forms from navigating: each submit is an action of
  // this script.
  function wireForms() {
    var actions = {
      Title: function () { korvadexMenus.applyTitleForm(); },
      Pges: function () { korvadexMenus.applyPageForm(); },
      Updates: applyElementForm,
      ACFile: function () { korvadexMenus.applyFileForm(); },
      UpdHref: null,
      UpdSnmp: null,
      MenumF: null
    };
    Object.keys(actions).forEach(function (name) {
      var form = document.forms[name];
      if (!form) return;
      form.addEventListener("submit", function (ev) {
        ev.preventDefault();
        if (!st.submitting && actions[name] && mapUsable()) actions[name]();
      });
    });
    // The logo's link leads away from the editor: it opens the menu instead.
    var logo = cbe.find("footlogo");
    var a = logo ? logo.querySelector("a") : null;
    if (a) {
      a.addEventListener("click", function (ev) {
        ev.preventDefault();
        seemenu();
      });
    }
  }

  // True when the event happened inside the overlay (a menu, a form, the
  // status bar).
  function inOverlay(target) {
    return !!(target && target.closest &&
      target.closest(".AltBox, .menuBox, .menuBoxm, .kx-status"));
  }

  // True when the event happened in a field, a list or a button.
  function isTyping(target) {
    return !!(target && target.closest && target.closest("input, select, textarea, button"));
  }

  // Sets up the page-wide events: presses, the context menu, keys, leaving
  // and coming back.
  function wireDocument() {
    document.addEventListener("pointerdown", function (ev) {
      st.lastPointer = { left: ev.pageX, top: ev.pageY };
      if (inOverlay(ev.target)) return;
      st.lastPagePress = { left: ev.pageX, top: ev.pageY };
      hideMenus();
      if (!ev.target.closest || !ev.target.closest(".kx-el")) select(null);
    }, true);
    document.addEventListener("contextmenu", function (ev) {
      if (inOverlay(ev.target) || isTyping(ev.target)) return;
      ev.preventDefault();
      select(null);
      openMenu("menum", ev.pageX + 2, ev.pageY + 2);
    });
    document.addEventListener("keydown", onKey);
    window.addEventListener("beforeunload", function (ev) {
      if (st.submitting || !(st.dirtyPage || st.dirtyTables)) return;
      ev.preventDefault();
      ev.returnValue = "";
    });
    // Coming back through the history shows the page as it was left.
    window.addEventListener("pageshow", function (ev) {
      if (ev.persisted) { st.submitting = false; setBusy(false); }
    });
  }

  // Keys of the editor: Escape closes what is open (or drops the
  // selection), Ctrl+S saves, Ctrl+Z and Ctrl+Y undo and redo, Delete
  // deletes the selected element, Enter or the menu key opens its menu, M
  // the main menu. The arrow keys are drawing_tools.js's.
  function onKey(ev) {
    if (st.submitting) return;
    var t = ev.target;
    if (ev.key === "Escape") {
      if (formOpen() || kMenus.some(function (id) { return cbe.visible(id); })) {
        hideAll();
      } else {
        select(null);
      }
      return;
    }
    if ((ev.ctrlKey || ev.metaKey) && !ev.altKey && (ev.key === "s" || ev.key === "S")) {
      ev.preventDefault();
      hideMenus();
      doit("Save");
      return;
    }
    // In a field, Ctrl+Z and Ctrl+Y belong to the field's text.
    var key = ev.key.toLowerCase();
    if ((ev.ctrlKey || ev.metaKey) && !ev.altKey && !isTyping(t) && (key === "z" || key === "y")) {
      ev.preventDefault();
      hideMenus();
      if (key === "y" || ev.shiftKey) korvadexHistory.redo(); else korvadexHistory.undo();
      return;
    }
    if (isTyping(t) || (t.closest && t.closest(".AltBox, .kx-status")) ||
      ev.ctrlKey || ev.metaKey || ev.altKey) return;
    var rec = st.selected;
    if ((ev.key === "Delete" || ev.key === "Backspace") && rec && !formOpen()) {
      ev.preventDefault();
      chkdel();
      return;
    }
    // In a menu, Enter belongs to the focused entry.
    if (t.closest && t.closest(".menuBox, .menuBoxm")) return;
    var menuKey = ev.key === "ContextMenu" || (ev.key === "F10" && ev.shiftKey) || ev.key === "Enter";
    if (menuKey && rec && rec.div) {
      ev.preventDefault();
      var r = rec.div.getBoundingClientRect();
      openMenu("menuHS", r.left + window.scrollX, r.bottom + window.scrollY + 2);
      return;
    }
    if (menuKey || ev.key === "m" || ev.key === "M") {
      ev.preventDefault();
      openMenu("menum", window.scrollX + 24, window.scrollY + 24);
    }
  }

  // Whether Results holds every field the page's script data names: an
  // answer cut short (a server or proxy that ended it early) lacks the
  // fields at its end, and posting it would save the map without them.
  function wholePage() {
    var fields = st.results.elements;
    if (!fields.namedItem("rev")) return false;
    for (var v = 1; v <= window.nels; v++) {
      if (!(fields.namedItem("v" + v) instanceof Element)) return false;
    }
    for (var i = 0; i + 1 < window.hrefs.length; i += 2) {
      if (!fields.namedItem("href" + window.hrefs[i])) return false;
    }
    return st.tests.every(function (t) { return !!fields.namedItem("snmp" + t.n); });
  }

  // Sets the editor up on its page, once the document is there.
  function init() {
    if (st.ready) return;
    st.results = document.forms.Results;
    if (!st.results) return;  // not an editor page (the new map file form)
    readAction();
    // The action names the current page; pt holds its header line, unless
    // the page is missing (then it is some other line, or nothing).
    st.header = g.parseHeader(st.results.elements.namedItem("pt").value, st.page);
    st.pageExists = st.header !== null && pageNames().indexOf(st.page) >= 0;
    st.elements = readElements();
    st.hrefs = readHrefs();
    var tests = g.testsFromScript(window.snmps);
    st.testsKnown = tests !== null;
    st.dataBroken = typeof window.nels !== "number" || !st.testsKnown || !Array.isArray(window.hrefs);
    st.brokenNote = kBrokenData;
    st.tests = tests || [];
    if (!st.dataBroken && !wholePage()) {
      st.dataBroken = true;
      st.brokenNote = kCutPage;
    }
    document.documentElement.classList.add("kx-editor");
    forms.addHeadings();
    forms.relabelLists(st.hrefs, st.testsKnown ? st.tests : null);
    forms.extendElementForm();
    buildStatus();
    wireForms();
    wireElements();
    wireDocument();
    hideAll();
    st.ready = true;
    korvadexHistory.bind(window.korvadexEditor);
    korvadexMenus.bind(window.korvadexEditor);
    readFragment();
    korvadexHistory.start(st.posted);
    showDirty();
    showMessage();
    // The address bar names the page shown, so that a bookmark or a reload
    // opens it (and not the page the request came from).
    if (window.history && window.history.replaceState) window.history.replaceState(null, "", st.action);
    if (st.dataBroken) notify(st.brokenNote, true);
    document.body.setAttribute(kReadyAttribute, st.dataBroken ? kBroken : kReady);
    // The link forms and the scale form build on links.js: run in order.
    ["links.js", "link_form.js", "scale_form.js"].forEach(loadModule);
  }

  // Loads a tool module that lives beside this script (links.js), once
  // the page is ready; the module starts itself. Modules loaded so run in
  // the order they were asked for.
  function loadModule(file) {
    var own = document.querySelector("script[src$='korvadex.js']");
    if (!own) return;
    var script = document.createElement("script");
    script.async = false;
    script.type = "text/javascript";
    script.src = own.getAttribute("src").replace(/korvadex\.js$/, file);
    document.head.appendChild(script);
  }

  // An entry point called from a menu: the menu closes first, whatever the
  // entry then does. Returns nothing (see the top of this file).
  function fromMenu(fn) {
    return function () {
      hideMenus();
      fn.apply(null, arguments);
    };
  }

  // Entry `name` of the main menu's module (map_menus.js), looked up when
  // called: the module is loaded after this script.
  function menuEntry(name) {
    return function () { korvadexMenus.entries[name].apply(null, arguments); };
  }
  // Entry `name` of the undo history (undo_history.js), the same way.
  function historyEntry(name) {
    return function () { korvadexHistory[name].apply(null, arguments); };
  }

  // The page calls these by name.
  window.dopt = menuEntry("dopt");
  window.cancelf = cancelf;
  window.cancelm = cancelm;
  window.doit = fromMenu(doit);
  window.showh = fromMenu(menuEntry("showh"));
  window.shows = fromMenu(menuEntry("shows"));
  window.seefrm = fromMenu(seefrm);
  window.chkdel = fromMenu(chkdel);
  window.seeform = fromMenu(menuEntry("seeform"));
  window.pgop = fromMenu(menuEntry("pgop"));
  window.seePgfrm = fromMenu(menuEntry("seePgfrm"));
  window.chkdelp = fromMenu(menuEntry("chkdelp"));
  window.showf = fromMenu(menuEntry("showf"));
  window.chkdelf = fromMenu(menuEntry("chkdelf"));
  window.seemenu = seemenu;
  window.undo = fromMenu(historyEntry("undo"));
  window.redo = fromMenu(historyEntry("redo"));
  window.discard = fromMenu(historyEntry("discard"));
  window.viewpg = fromMenu(menuEntry("viewpg"));
  window.seehist = fromMenu(menuEntry("seehist"));
  window.dohist = menuEntry("dohist");

  cbe.ready(init);

  // What the editor's tools (live_canvas.js, drawing_tools.js, picker.js,
  // help.js, loaded after this script) build on. Their changes go into the
  // posted state as the forms' do: storeElement() then markDirty("page").
  window.korvadexEditor = {
    st: st,
    storeElement: storeElement,
    placeElement: placeElement,
    markDirty: markDirty,
    select: select,
    notify: notify,
    hideAll: hideAll,
    hideMenus: hideMenus,
    openMenu: openMenu,
    formOpen: formOpen,
    post: post,
    mapUsable: mapUsable,
    describe: describe,
    isTyping: isTyping,
    inOverlay: inOverlay,
    showDirty: showDirty,
    noPage: noPage,
    pageNames: pageNames,
    confirmDropPage: confirmDropPage,
    openForm: openForm,
    newElementPlace: newElementPlace
  };

  // The modules of the editor, written into the page after this script so
  // that they run before the tools and before the page is set up (the page
  // names this script alone: its bytes stay as they are).
  var kModules = ["page_message.js", "undo_history.js", "map_menus.js", "snmp_form.js",
    "palette.js", "clipboard.js", "merge.js", "finding.js"];
  var self = document.currentScript && document.currentScript.src;
  var folder = self ? self.replace(/[^\/]*$/, "") : "js/";
  kModules.forEach(function (name) {
    document.write("<script type='text/javascript' src='" + folder + name + "'><\/script>");
  });
})();
