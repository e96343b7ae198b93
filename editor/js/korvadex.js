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
// before this script.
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

  // Pixels an arrow key moves the selected element (with Shift: the larger).
  var kNudge = 1;
  var kNudgeShift = 10;
  // Most users of an HREF or SNMP test a deletion question lists by name.
  var kMaxUsesShown = 12;
  // Steps of undo a page keeps (the oldest go first).
  var kMaxUndo = 100;
  // Where the undo steps of a map's page live in the tab's session storage.
  var kHistoryKeyPrefix = "korvadex-undo:";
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
    dataBroken: false,  // the page's script data did not load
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
  // "SCRIPT?map+page".
  function readAction() {
    var action = st.results.getAttribute("action") || "";
    var q = action.indexOf("?");
    st.action = action.replace(/#.*$/, "");
    st.base = q < 0 ? st.action : action.slice(0, q);
    var words = q < 0 ? [] : action.slice(q + 1).replace(/#.*$/, "").split("+");
    words = words.map(function (w) {
      try { return decodeURIComponent(w); } catch (e) { return w; }
    });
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
      notify(kBrokenData, true);
      return;
    }
    after = after || {};
    var r = st.results;
    // A state put back by undo is in the fields already, its tests in the
    // grammar: nothing of it is a new step.
    if (!after.raw) flushRecord();
    // What the command starts from: the answer's state is a step after it.
    if (st.history) {
      st.history.pending = { map: st.map, page: st.page, before: after.step === false ? null : st.current };
      saveHistory();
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
      notify(kBrokenData, true);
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
    var m = cbe.showAt(id, left, top);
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
    scheduleRecord();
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
  // Undo, redo, discard.
  //
  // A step is the page's state before a change: the fields of Results but
  // cmd and rev (see snapshot()). Changes made in the page (moves, nudges,
  // and whatever else stores an element line) all call markDirty(), which
  // records one step once the code that called it has run, however many
  // lines it changed. A command the editor carries out comes back as a new page: the
  // state before it travels in the tab's session storage, keyed by map and
  // page, and becomes a step when the answer's state differs from it.
  // Undoing a move puts the element back in the page; undoing anything
  // else posts the earlier state back with "Fo", which carries out nothing
  // and shows what was posted.

  // The page's state: [name, value] of each field of Results but cmd and
  // rev, in order, the SNMP tests in the map file's grammar.
  function snapshot() {
    var out = [];
    Array.prototype.forEach.call(st.results.elements, function (f) {
      if (!f.name || f.name === "cmd" || f.name === "rev") return;
      var v = f.value;
      var m = /^snmp(\d+)$/.exec(f.name);
      if (m && st.testsKnown) {
        var t = testOf(parseInt(m[1], 10));
        if (t) v = g.composeTest(t);
      }
      out.push([f.name, v]);
    });
    return out;
  }

  // The session storage key of this map's page.
  function historyKey() {
    return kHistoryKeyPrefix + st.map + "+" + st.page;
  }

  // The steps of this page as the last request of this tab left them.
  function loadHistory() {
    var h = null;
    try {
      h = JSON.parse(window.sessionStorage.getItem(historyKey()) || "null");
    } catch (e) { h = null; }
    if (!h || !Array.isArray(h.undo) || !Array.isArray(h.redo)) h = null;
    return h || { undo: [], redo: [], base: null, pending: null };
  }

  // Keeps the steps for the next request; when the storage is full the
  // oldest steps go first.
  function saveHistory() {
    var h = st.history;
    if (!h) return;
    for (;;) {
      try {
        window.sessionStorage.setItem(historyKey(), JSON.stringify(h));
        return;
      } catch (e) {
        if (h.undo.length) h.undo.shift();
        else if (h.redo.length) h.redo.shift();
        else return;
      }
    }
  }

  // Takes up the steps when the page is set up: the state before the
  // command that led here becomes a step when this page's state differs
  // from it. A page not answered to a post of its own starts afresh, and a
  // page without unsaved changes is what discarding returns to.
  function startHistory(posted) {
    var now = snapshot();
    var h = posted ? loadHistory() : { undo: [], redo: [], base: null, pending: null };
    var p = h.pending;
    if (p && p.map === st.map && p.page === st.page) {
      if (p.before && !g.sameState(p.before, now)) g.recordStep(h, p.before, kMaxUndo);
    } else if (posted) {
      // Another page's post led here (a page opened or made): its steps are
      // not this page's.
      h = { undo: [], redo: [], base: null, pending: null };
    }
    h.pending = null;
    if (!st.dirtyPage && !st.dirtyTables) h.base = now;
    st.history = h;
    st.current = now;
    saveHistory();
  }

  // Records the changes of this task as one step, once the code that made
  // them has run (a microtask: before the next event, so that two key
  // presses are two steps, however fast they come).
  function scheduleRecord() {
    if (st.recordDue || !st.history) return;
    st.recordDue = true;
    Promise.resolve().then(flushRecord);
  }

  // Records a step when the state changed since the last one.
  function flushRecord() {
    st.recordDue = false;
    if (!st.history || !st.results) return;
    var now = snapshot();
    if (g.sameState(now, st.current)) return;
    g.recordStep(st.history, st.current, kMaxUndo);
    st.current = now;
    saveHistory();
  }

  // Sets the unsaved marks from how `state` differs from the state of the
  // map file (unknown: both unsaved).
  function dirtyFrom(state) {
    var base = st.history && st.history.base;
    var c = base ? g.stateChanges(state, base) : { page: true, tables: true };
    st.dirtyPage = c.page;
    st.dirtyTables = c.tables;
    showDirty();
  }

  // Puts the page into `target`: in the page when it differs only in
  // places and sizes, else by posting it.
  function goTo(target, told) {
    if (g.placesOnly(st.current, target)) {
      target.forEach(function (f) {
        var field = st.results.elements.namedItem(f[0]);
        // Only element lines differ (SNMP tests stand in their display
        // form in the fields, in the grammar in a state).
        if (field && /^v\d+$/.test(f[0]) && field.value !== f[1]) {
          field.value = f[1];
          redrawElement(f[0]);
        }
      });
      st.current = target;
      saveHistory();
      dirtyFrom(target);
      notify(told);
      return;
    }
    writeState(target);
    st.current = target;
    saveHistory();
    var c = st.history.base ? g.stateChanges(target, st.history.base) : { page: true, tables: true };
    post("Fo", { page: c.page, tables: c.tables, raw: true, step: false });
  }

  // Draws element field `name` (vN) where its line now puts it.
  function redrawElement(name) {
    var v = parseInt(name.slice(1), 10);
    st.elements.forEach(function (rec) {
      if (rec.v !== v) return;
      var e = g.parseElement(rec.field.value);
      ["top", "left", "width", "height"].forEach(function (k) { rec[k] = e[k]; });
      if (!rec.div) return;
      cbe.moveTo(rec.div, parseInt(e.left, 10) || 0, parseInt(e.top, 10) || 0);
      rec.div.style.width = e.width !== "" ? e.width + "px" : "";
      rec.div.style.height = e.height !== "" ? e.height + "px" : "";
    });
  }

  // Makes the fields of Results hold `state` (cmd and rev stay).
  function writeState(state) {
    var r = st.results;
    Array.prototype.slice.call(r.elements).forEach(function (f) {
      if (f.name !== "cmd" && f.name !== "rev") f.parentNode.removeChild(f);
    });
    state.forEach(function (f) {
      var input = document.createElement("input");
      input.type = "hidden";
      input.name = f[0];
      input.value = f[1];
      r.appendChild(input);
    });
  }

  // Takes back the last change.
  function undo() {
    if (!st.ready || st.submitting || !mapUsable()) return;
    flushRecord();
    var h = st.history;
    if (!h || !h.undo.length) { notify("Nothing to undo."); return; }
    var target = h.undo.pop();
    h.redo.push(st.current);
    goTo(target, "Undone (Redo: Ctrl+Y).");
  }

  // Makes the last change taken back again.
  function redo() {
    if (!st.ready || st.submitting || !mapUsable()) return;
    flushRecord();
    var h = st.history;
    if (!h || !h.redo.length) { notify("Nothing to redo."); return; }
    var target = h.redo.pop();
    h.undo.push(st.current);
    goTo(target, "Redone.");
  }

  // Returns to the map as the file holds it, after asking; undo takes it
  // back when the page knows that state, else the page is opened afresh.
  function discard() {
    if (!st.ready || st.submitting || !mapUsable()) return;
    hideAll();
    flushRecord();
    if (!st.dirtyPage && !st.dirtyTables) { notify("There are no unsaved changes."); return; }
    if (!window.confirm("Discard every unsaved change of the map and return to the map file as it was saved?")) return;
    var h = st.history;
    if (h && h.base) {
      g.recordStep(h, st.current, kMaxUndo);
      goTo(h.base, "Changes discarded (Undo: Ctrl+Z).");
      return;
    }
    st.submitting = true;
    window.location.href = st.action;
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

  // Sets up dragging, clicking and the menu of each drawn element.
  function wireElements() {
    st.elements.forEach(function (rec) {
      var div = rec.div;
      if (!div) return;
      div.classList.add("kx-el");
      div.title = "Element " + rec.v + ": drag to move, click for its menu";
      var start = null;
      var saved = null;
      cbe.draggable(div, {
        onStart: function () {
          hideAll();
          select(rec);
          start = cbe.position(div);
          saved = { left: div.style.left, top: div.style.top };
        },
        onMove: function (dx, dy) {
          cbe.moveTo(div, Math.max(0, start.left + dx), Math.max(0, start.top + dy));
        },
        onEnd: function (dx, dy) {
          placeElement(rec, start.left + dx, start.top + dy);
        },
        onCancel: function () {
          div.style.left = saved.left;
          div.style.top = saved.top;
        },
        onClick: function (ev) {
          select(rec);
          openMenu("menu1", ev.pageX + 2, ev.pageY + 2);
        }
      });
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

  // ---------------------------------------------------------------------
  // HREFs and SNMP tests.

  // The elements of every page of the map that use HREF (or SNMP test) n,
  // as [{page, v, name}]: this page's as they stand now, the others' as the
  // editor page lists them (`uses`).
  function usesOf(n, tests) {
    var list = [];
    (Array.isArray(window.uses) ? window.uses : []).forEach(function (u) {
      var f = g.splitFields(String(u), 5);
      if (f[0] !== (tests ? "s" : "h") || parseInt(f[1], 10) !== n || f[2] === st.page) return;
      list.push({ page: f[2], v: f[3], name: f[4] });
    });
    st.elements.forEach(function (e) {
      if (e.index !== "" && parseInt(e.index, 10) === n && g.usesTest(e.code) === tests && e.code >= 2) {
        list.unshift({ page: st.page, v: String(e.v), name: e.name });
      }
    });
    return list;
  }

  // What a deletion question adds about the elements that use HREF (or SNMP
  // test) n, on any page; "" when none does.
  function usesText(n, tests) {
    var list = usesOf(n, tests);
    if (!list.length) return "";
    var shown = list.slice(0, kMaxUsesShown).map(function (u) {
      return "- page '" + u.page + "': element " + u.v + (u.name ? " '" + u.name + "'" : "");
    });
    if (list.length > kMaxUsesShown) shown.push("- and " + (list.length - kMaxUsesShown) + " more");
    return "\n\nIt is in use by " + list.length + " element(s), which will " +
      (tests ? "show no test" : "link nowhere") + ":\n" + shown.join("\n");
  }

  // Carries out the HREF form's `word`: Hcopy, Hmod or Hdel (after asking).
  function doHref(word) {
    var h = forms.readHrefForm(word, st.hrefs);
    if (!h) return;
    var n = h.n;
    if (word === "Hcopy") {
      post("Hc," + n + "," + h.value, { tables: true });
      return;
    }
    if (word === "Hmod") {
      if (h.unchanged) { hideAll(); return; }
      post("Hm," + n + "," + h.value, { tables: true });
      return;
    }
    if (!window.confirm("Delete HREF " + n + " (" + hrefValue(n) + ")?" + usesText(n, false))) return;
    post("Hd," + n + ",", { tables: true });
  }

  // Carries out the SNMP test form's `word`: Scopy, Smod or Sdel (after
  // asking).
  function doSnmp(word) {
    var req = forms.readSnmpForm(word, st.tests);
    if (!req) return;
    var n = req.n;
    if (word === "Sdel") {
      if (!window.confirm("Delete SNMP test " + n + " (" + g.composeTest(testOf(n)) + ")?" +
        usesText(n, true))) return;
      post("Sd," + n + ",", { tables: true });
      return;
    }
    if (word === "Smod") {
      if (req.unchanged) { hideAll(); return; }
      post("Sm," + n + "," + req.text, { tables: true });
      return;
    }
    post("Sc," + n + "," + req.text, { tables: true });
  }

  // Where a new element goes, as "top,left": where the page was last
  // pressed, else the usual place; moved off while an element stands there.
  function newElementPlace() {
    var p = st.lastPagePress;
    var top = p ? Math.max(0, Math.round(p.top)) : kNewTop;
    var left = p ? Math.max(0, Math.round(p.left)) : kNewLeft;
    var taken = function () {
      return st.elements.some(function (e) { return e.top === String(top) && e.left === String(left); });
    };
    while (taken()) { top += kNewOffset; left += kNewOffset; }
    return top + "," + left;
  }

  // ---------------------------------------------------------------------
  // Pages and files.

  // The Pges form: a new page, or a copy of this one.
  function applyPageForm() {
    var p = forms.readPageForm(pageNames());
    if (!p) return;
    var name = p.name;
    var copy = st.pageMode === "Copy";
    if (!confirmDropPage(copy ? "Copying the page keeps them in the copy, but the page itself" : "Making a new page")) return;
    var r = st.results;
    r.elements.namedItem("pt").value = g.composeHeader(name, p.header);
    st.elements.forEach(function (rec) {
      if (copy) {
        rec.field.value = name + "," + rec.field.value.slice(rec.prefix.length);
      } else {
        rec.field.disabled = true;  // a new page starts without elements
      }
    });
    post(copy ? "Pc" : "Pa", { page: true });
  }

  // The Title form: the page's title, header text, refresh and background.
  function applyTitleForm() {
    var h = forms.readTitleForm();
    if (!h) return;
    if (!st.pageExists) { hideAll(); noPage(); return; }
    var pt = g.composeHeader(st.page, h);
    var field = st.results.elements.namedItem("pt");
    if (pt === field.value) { hideAll(); return; }
    field.value = pt;
    post("Fo", { page: true });
  }

  // The ACFile form: a new, empty map file or a copy of this one.
  function applyFileForm() {
    var name = forms.readFileForm();
    if (name === null) return;
    post((st.fileMode === "Fcopy" ? "Fc," : "Fa,") + name);
  }

  // ---------------------------------------------------------------------
  // The entry points the page calls.

  // Submit of the forms Title and Pges.
  function dopt() {
    if (!st.ready || !mapUsable()) return;
    if (cbe.visible("menumPg")) applyPageForm(); else applyTitleForm();
  }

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
        if (mapUsable()) doHref(word);
        return;
      case "Scopy": case "Smod": case "Sdel":
        if (mapUsable()) doSnmp(word);
        return;
      default:
        return;
    }
  }

  // Opens the HREF form, or shows the HREF chosen in its list.
  function showh() {
    if (!st.ready) return;
    if (!cbe.visible("mupdh")) openForm("mupdh", forms.hrefHeading);
    forms.fillHrefForm(st.hrefs);
  }

  // Opens the SNMP test form, or shows the test chosen in its list.
  function shows() {
    if (!st.ready) return;
    if (!cbe.visible("mupds")) openForm("mupds", "SNMP tests");
    forms.fillSnmpForm(st.tests);
  }

  // Opens the element form for the selected element: "Modify" or "Copy".
  function seefrm(mode) {
    if (!st.ready || !mapUsable()) return;
    var rec = selectedElement();
    if (!rec) { hideAll(); return; }
    st.elementMode = mode === "Copy" ? "Copy" : "Modify";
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

  // Opens the page title form.
  function seeform(id) {
    if (!st.ready) return;
    if (id === "menum2") forms.fillTitleForm(st.header);
    openForm(id, id === "menum2" ? "Page '" + st.page + "': title, header, refresh, background" : null);
  }

  // Opens the page chosen in the main menu's page list.
  function pgop() {
    if (!st.ready || !mapUsable()) return;
    var sel = cbe.field("MenumF", "page");
    if (!sel || sel.value === "") return;
    var name = sel.value;
    if (!confirmDropPage("Opening a page")) {
      sel.value = st.page;
      return;
    }
    st.results.elements.namedItem("pt").value = name;
    post("Po", { page: false });
  }

  // Opens the page form: "Add" a new page or "Copy" this one.
  function seePgfrm(mode) {
    if (!st.ready || !mapUsable()) return;
    st.pageMode = mode === "Copy" ? "Copy" : "Add";
    if (st.pageMode === "Copy") {
      if (!st.pageExists) { hideAll(); noPage(); return; }
      forms.fillPageForm(g.copyPageName(st.page, pageNames()), st.header);
    } else {
      forms.fillPageForm("", null);
    }
    openForm("menumPg", st.pageMode === "Copy" ? "Copy page '" + st.page + "' to a new page" : "New page");
  }

  // Deletes the current page, after asking.
  function chkdelp() {
    if (!st.ready || !mapUsable()) return;
    hideAll();
    if (!st.pageExists) { noPage(); return; }
    if (!window.confirm("Delete the page '" + st.page + "' with its " + st.elements.length +
      " element(s)? The map file is written at once.")) return;
    post("Pd");
  }

  // Opens the map file form: ("Fadd", "Add") new file, ("Fcopy", "Copy").
  function showf(word, label) {
    if (!st.ready || !mapUsable()) return;
    st.fileMode = word === "Fcopy" ? "Fcopy" : "Fadd";
    forms.clearFileForm();
    openForm("macf", st.fileMode === "Fcopy"
      ? "Copy map '" + st.map + "' (with unsaved changes) to a new map file"
      : (label === "Add" ? "New, empty map file" : "New map file"));
  }

  // Opens this page in the viewer, in a new window.
  function viewpg() {
    if (!st.ready) return;
    hideAll();
    // The page names the viewer's address (the installation's setting, else
    // the viewer beside the editor), as the live canvas uses it.
    var viewer = typeof window.kxviewer === "string" ? window.kxviewer : "";
    if (!viewer) { notify("The viewer's address is not known here.", true); return; }
    var q = st.action.indexOf("?");
    window.open(viewer + (q < 0 ? "" : st.action.slice(q)), "_blank");
    if (st.dirtyPage || st.dirtyTables) notify("The viewer shows the map as saved: your unsaved changes are not in it.");
  }

  // Opens the map's history.
  function seehist() {
    if (!st.ready || !mapUsable()) return;
    openForm("mhist", "Versions of map '" + st.map + "' kept before saves, restores and deletions");
  }

  // Restores the version chosen in the history form, after asking.
  function dohist() {
    if (!st.ready || !mapUsable()) return;
    var sel = cbe.field("History", "hver");
    var id = sel ? sel.value : "";
    if (!id) {
      notify(sel && sel.options.length > 1 ? "Choose a version first." : "The map has no kept versions yet.", true);
      return;
    }
    var when = sel.options[sel.selectedIndex].textContent;
    if (!window.confirm("Replace the map file '" + st.map + "' with its version of " + when + "? " +
      "The map as it is now is kept in the history" +
      (st.dirtyPage || st.dirtyTables ? "; your unsaved changes on this page are dropped." : ".")))
      return;
    post("Rs," + id, { page: false, tables: false });
  }

  // Deletes the map file, after asking.
  function chkdelf() {
    if (!st.ready || !mapUsable()) return;
    hideAll();
    if (!window.confirm("Delete the map file '" + st.map + "' with all its pages? " +
      "Unless the map history is turned off, the editor without a map name can restore it.")) return;
    post("Fd", { page: false, tables: false });
  }

  // Shows the main menu by the footer logo, above it when there is room.
  function seemenu() {
    if (!st.ready || st.submitting || cbe.dragging() || formOpen() || cbe.visible("menum")) return;
    var logo = cbe.find("footlogo");
    if (!logo) { openMenu("menum"); return; }
    hideAll();
    var m = cbe.show("menum");
    var r = logo.getBoundingClientRect();
    cbe.showAt(m, r.left + window.scrollX, r.top + window.scrollY - cbe.size(m).height - 4);
  }

  // ---------------------------------------------------------------------
  // Set-up.

  // The status bar: the page message, the unsaved mark, a menu button.
  function buildStatus() {
    var bar = cbe.make("div", "kx-status");
    bar.id = "kx-status";
    var msgBox = cbe.make("span", "kx-msgbox");
    var msgText = cbe.make("span", "kx-msg");
    var link = cbe.make("a", "kx-link");
    var close = cbe.make("button", "kx-close", "\u00d7");
    close.type = "button";
    close.title = "Hide the message";
    close.addEventListener("click", function () { msgBox.style.display = "none"; });
    msgBox.appendChild(msgText);
    msgBox.appendChild(link);
    msgBox.appendChild(close);
    var dirty = cbe.make("span", "kx-dirty-mark", "Unsaved changes");
    dirty.title = "Save All (Ctrl+S) writes them to the map file";
    var menu = cbe.make("button", "kx-menu-button", "Menu");
    menu.type = "button";
    menu.title = "Main menu (also: right-click the page, or press M)";
    menu.addEventListener("click", function (ev) {
      ev.stopPropagation();
      var r = menu.getBoundingClientRect();
      openMenu("menum", r.left + window.scrollX, r.bottom + window.scrollY + 2);
    });
    bar.appendChild(msgBox);
    bar.appendChild(dirty);
    bar.appendChild(menu);
    document.body.appendChild(bar);
    st.status = { bar: bar, msgBox: msgBox, msg: msgText, link: link, dirty: dirty };
    msgBox.style.display = "none";
    dirty.style.display = "none";
  }

  // Shows the page message that the server handed over, if any.
  function showMessage() {
    var m = typeof window.msg === "string" ? window.msg : "";
    if (!m) return;
    notify(m, /not found|not allowed|exists|Could not|^Not |^No version/.test(m));
    st.savedShown = m === "'" + st.map + "' saved";
    var created = /^'([^']*)' created/.exec(m);
    if (created) {
      st.status.link.textContent = "Open '" + created[1] + "'";
      st.status.link.href = st.base + "?" + encodeURIComponent(created[1]);
      st.status.link.style.display = "";
    }
    if (m === "'" + st.map + "' deleted") {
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
    var m = typeof window.msg === "string" ? window.msg : "";
    if (m === "'" + st.map + "' saved" || /^Page '.*' deleted$/.test(m) || /^'.*' restored to /.test(m)) {
      st.dirtyPage = st.dirtyTables = false;
    }
    st.posted = p.get(kPostedMark) === "1";
    var sel = parseInt(p.get("sel"), 10);
    if (!isNaN(sel)) {
      st.elements.forEach(function (rec) { if (rec.v === sel && rec.div) select(rec); });
    }
  }

  // Stops the overlay's forms from navigating: each submit is an action of
  // this script.
  function wireForms() {
    var actions = {
      Title: applyTitleForm,
      Pges: applyPageForm,
      Updates: applyElementForm,
      ACFile: applyFileForm,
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
  // selection), Ctrl+S saves, arrows nudge the selected element, Delete
  // deletes it, Enter or the menu key opens its menu, M the main menu.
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
      if (key === "y" || ev.shiftKey) redo(); else undo();
      return;
    }
    if (isTyping(t) || (t.closest && t.closest(".AltBox, .kx-status")) ||
      ev.ctrlKey || ev.metaKey || ev.altKey) return;
    var rec = st.selected;
    var steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (steps[ev.key] && rec && rec.div && !formOpen()) {
      ev.preventDefault();
      hideMenus();
      var d = ev.shiftKey ? kNudgeShift : kNudge;
      var p = cbe.position(rec.div);
      placeElement(rec, p.left + steps[ev.key][0] * d, p.top + steps[ev.key][1] * d);
      return;
    }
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
    st.tests = tests || [];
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
    readFragment();
    startHistory(st.posted);
    showDirty();
    showMessage();
    // The address bar names the page shown, so that a bookmark or a reload
    // opens it (and not the page the request came from).
    if (window.history && window.history.replaceState) window.history.replaceState(null, "", st.action);
    if (st.dataBroken) notify(kBrokenData, true);
    document.body.setAttribute(kReadyAttribute, st.dataBroken ? kBroken : kReady);
    loadModule("links.js");
  }

  // Loads a tool module that lives beside this script (links.js), once
  // the page is ready; the module starts itself.
  function loadModule(file) {
    var own = document.querySelector("script[src$='korvadex.js']");
    if (!own) return;
    var script = document.createElement("script");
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

  // The page calls these by name.
  window.dopt = dopt;
  window.cancelf = cancelf;
  window.cancelm = cancelm;
  window.doit = fromMenu(doit);
  window.showh = fromMenu(showh);
  window.shows = fromMenu(shows);
  window.seefrm = fromMenu(seefrm);
  window.chkdel = fromMenu(chkdel);
  window.seeform = fromMenu(seeform);
  window.pgop = fromMenu(pgop);
  window.seePgfrm = fromMenu(seePgfrm);
  window.chkdelp = fromMenu(chkdelp);
  window.showf = fromMenu(showf);
  window.chkdelf = fromMenu(chkdelf);
  window.seemenu = seemenu;
  window.undo = fromMenu(undo);
  window.redo = fromMenu(redo);
  window.discard = fromMenu(discard);
  window.viewpg = fromMenu(viewpg);
  window.seehist = fromMenu(seehist);
  window.dohist = dohist;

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
    inOverlay: inOverlay
  };
})();
