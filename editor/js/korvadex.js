// korvadex.js: the map editor in the browser.
//
// The editor page carries the whole state of an edit in the hidden form
// `Results`: the page header line (pt), every HREF (hrefN), every SNMP test
// (snmpN) and every element line of the page (vN). This script shows the
// page's menus and forms, turns what the operator does into a command in
// `cmd` plus changed state fields, and posts `Results` back to the editor,
// which rebuilds the map from the file and what was posted. Moving an
// element (drag or arrow keys) only changes its vN field: it travels with
// the next command and reaches the file on Save.
//
// Every entry point the page calls is a global function below. They all
// return nothing: a "javascript:" link whose code returns a value would
// replace the page with that value.
"use strict";

(function () {
  // Element type letters by type code (the map file's element grammar).
  var kTypeLetters = "tiTIBSCV";
  // The `etype` select's labels, and the letter each gives an element.
  var kLabels = ["Button", "Image", "Text", "SNMP Test", "SNMP Tests Summary", "SNMP Value"];
  var kLabelLetters = "bitSCV";
  // Highest HREF and SNMP test number.
  var kMaxSlot = 98;
  // Longest page name the editor can find again in a map file.
  var kMaxPageName = 48;
  // Where the copy of an element lands, relative to the original.
  var kCopyOffset = 20;
  // Pixels an arrow key moves the selected element (with Shift: the larger).
  var kNudge = 1;
  var kNudgeShift = 10;
  // The overlay's forms (their divs) and menus, as the page names them.
  var kForms = ["menum2", "menumPg", "menu2", "mupdh", "mupds", "macf"];
  var kMenus = ["menum", "menu1", "menuHS"];
  // Characters a page or map name may not hold: the map file's delimiter,
  // and what would change the meaning of the editor's address
  // ("?map+page": "+" splits words, "=" stops the splitting, "#", "%", "&"
  // and quotes cannot stand there as they are).
  var kBadNameChars = /[,+=#%&"'\\<>?\x00-\x1f]/;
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
    lastPointer: null   // where the last pointer press was, in page pixels
  };

  // ---------------------------------------------------------------------
  // Map file grammar.

  // Splits `text` at commas into `count` fields; the last takes the rest of
  // the text, and fields the text does not reach are empty.
  function splitFields(text, count) {
    var out = [];
    var rest = text;
    for (var i = 0; i < count - 1; i++) {
      var c = rest === null ? -1 : rest.indexOf(",");
      if (c < 0) {
        out.push(rest === null ? "" : rest);
        rest = null;
      } else {
        out.push(rest.slice(0, c));
        rest = rest.slice(c + 1);
      }
    }
    out.push(rest === null ? "" : rest);
    return out;
  }

  // The type code (0 to 7) of an element's type letter and index, or -1:
  // the letter's case follows from whether the index is empty.
  function typeCode(type, index) {
    var t = type;
    if (t.length) {
      t = (index !== "" ? t.charAt(0).toUpperCase() : t.charAt(0).toLowerCase()) + t.slice(1);
    }
    return kTypeLetters.indexOf(t);
  }

  // True when the element of this type code links to an SNMP test.
  function usesTest(code) {
    return code === 5 || code === 7;
  }

  // Splits an element line (page name first) into a record.
  function parseElement(line) {
    var c = line.indexOf(",");
    var prefix = c < 0 ? "" : line.slice(0, c + 1);
    var f = splitFields(c < 0 ? line : line.slice(c + 1), 10);
    var el = {
      prefix: prefix,
      name: f[0], type: f[1], index: f[2], top: f[3], left: f[4],
      width: f[5], height: f[6], color: f[7], background: f[8], text: f[9]
    };
    el.code = typeCode(el.type, el.index);
    return el;
  }

  // The element text of a record: its line without the page name.
  function elementText(e) {
    return [e.name, e.type, e.index, e.top, e.left, e.width, e.height,
      e.color, e.background, e.text].join(",");
  }

  // Splits a page header line "P,P,title,header,refresh,background".
  function parseHeader(pt, page) {
    var key = page + "," + page + ",";
    if (pt.slice(0, key.length) !== key) return null;
    var f = splitFields(pt.slice(key.length), 4);
    return { title: f[0], header: f[1], refresh: f[2], background: f[3] };
  }

  // The page header line for a page name and its four fields.
  function composeHeader(page, h) {
    return [page, page, h.title, h.header, h.refresh, h.background].join(",");
  }

  // True when a condition text ends with an operator, as the editor's
  // stored condition part always does.
  function endsWithOperator(s) {
    return /(<=|>=|!=|=|<|>|neq|eq)\s*$/.test(s);
  }

  // The SNMP tests of the page's `snmps` array (seven entries a test: its
  // number, link and tests run together, then the five stored parts). A
  // test without a condition has its parts moved up by one (link, OID,
  // pass, fail); an empty second part means an empty condition.
  function readTests() {
    var list = [];
    if (!Array.isArray(window.snmps)) return null;
    var a = window.snmps;
    for (var i = 0; i + 6 < a.length; i += 7) {
      var p = [a[i + 2], a[i + 3], a[i + 4], a[i + 5], a[i + 6]].map(function (x) {
        return x == null ? "" : String(x);
      });
      var t = { n: parseInt(a[i], 10), link: p[0] };
      if (p[1] === "" || endsWithOperator(p[1])) {
        t.cond = formatCondition(p[1]); t.oid = p[2]; t.pass = p[3]; t.fail = p[4];
      } else {
        t.cond = ""; t.oid = p[1]; t.pass = p[2];
        t.fail = p[4] === "" ? p[3] : p[3] + "," + p[4];
      }
      if (!isNaN(t.n)) list.push(t);
    }
    return list;
  }

  // An SNMP test in the map file's grammar: link,tests,pass,fail, where the
  // tests field is the condition items followed by the OID.
  function composeTest(t) {
    if (t.cond === "" && t.oid === "" && t.pass === "" && t.fail === "") return t.link;
    var tests = t.cond === "" ? t.oid : t.cond + " " + t.oid;
    return [t.link, tests, t.pass, t.fail].join(",");
  }

  // Reads a condition text (the test items before the OID) by the map
  // file's grammar: each item a number or a double-quoted string followed by
  // its operator. Returns {items: [[value, operator], ...]} or {error}.
  function readCondition(s) {
    var i = 0;
    var n = s.length;
    var items = [];
    function blanks() { while (i < n && s.charAt(i) === " ") i++; }
    for (;;) {
      blanks();
      if (i >= n) return { items: items };
      var start = i;
      var ops;
      if (s.charAt(i) === "\"") {
        i++;
        var closed = false;
        while (i < n) {
          if (s.charAt(i) === "\"") {
            if (s.charAt(i + 1) === "\"") { i += 2; continue; }
            i++;
            closed = true;
            break;
          }
          i++;
        }
        if (!closed) return { error: "a quoted value has no closing double quote" };
        ops = ["eq", "neq"];
      } else {
        if (s.charAt(i) === "-") i++;
        while (i < n && /[0-9A-Za-z.]/.test(s.charAt(i))) i++;
        if (i === start) return { error: "'" + s.charAt(i) + "' cannot start a value" };
        ops = ["=", "<=", "<", ">=", ">", "!="];
      }
      var value = s.slice(start, i);
      blanks();
      var op = "";
      for (var k = 0; k < ops.length; k++) {
        if (s.substr(i, ops[k].length) === ops[k]) { op = ops[k]; break; }
      }
      if (!op) {
        return { error: "the value " + value + " needs an operator after it (" +
          (value.charAt(0) === "\"" ? "eq, neq" : "=, <=, <, >=, >, !=") + ")" };
      }
      i += op.length;
      items.push([value, op]);
    }
  }

  // An error text for a condition the grammar cannot read, or "".
  function checkCondition(s) {
    return readCondition(s).error || "";
  }

  // A condition written the one way this editor writes it: a blank between
  // each value and its operator and between items ("0 <= 90 >"); text
  // the grammar cannot read stays as it is.
  function formatCondition(s) {
    var c = readCondition(s);
    if (c.error) return s.trim();
    return c.items.map(function (it) { return it[0] + " " + it[1]; }).join(" ");
  }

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
      var rec = parseElement(field.value);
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

  function hrefValue(n) {
    for (var i = 0; i < st.hrefs.length; i++) if (st.hrefs[i].n === n) return st.hrefs[i].value;
    return null;
  }

  function testOf(n) {
    for (var i = 0; i < st.tests.length; i++) if (st.tests[i].n === n) return st.tests[i];
    return null;
  }

  // Names of the pages of the map, from the main menu's page list.
  function pageNames() {
    var sel = cbe.field("MenumF", "page");
    if (!sel || !sel.options) return [];
    return Array.prototype.map.call(sel.options, function (o) { return o.value; });
  }

  // The lowest number from 0 to 98 not in `used`, or -1.
  function freeNumber(used) {
    for (var n = 0; n <= kMaxSlot; n++) if (used.indexOf(n) < 0) return n;
    return -1;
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
    // The page writes SNMP tests in a display form; the server saves what it
    // is sent, so every test goes back in the map file's grammar.
    if (st.testsKnown) {
      Array.prototype.forEach.call(r.elements, function (f) {
        var m = /^snmp(\d+)$/.exec(f.name);
        if (!m) return;
        var t = testOf(parseInt(m[1], 10));
        if (t) f.value = composeTest(t);
      });
    }
    r.elements.namedItem("cmd").value = cmd;
    var page = after.page !== undefined ? after.page : st.dirtyPage;
    var tables = after.tables !== undefined ? after.tables : st.dirtyTables;
    var frag = [];
    if (page || tables) frag.push("unsaved=" + (page ? "p" : "") + (tables ? "t" : ""));
    if (after.select) frag.push("sel=" + after.select);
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
    kForms.forEach(function (id) { cbe.hide(id); });
  }

  // True when one of the overlay's forms is open.
  function formOpen() {
    return kForms.some(function (id) { return cbe.visible(id); });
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
    st.status.msg.textContent = text;
    st.status.msg.className = bad ? "kx-msg kx-bad" : "kx-msg";
    st.status.msgBox.style.display = text ? "" : "none";
    st.status.link.style.display = "none";
  }

  // Refuses what the operator entered: says why and keeps the form open.
  function refuse(text, field) {
    window.alert(text);
    if (field && field.focus) field.focus();
  }

  function setBusy(busy) {
    document.documentElement.classList.toggle("kx-busy", busy);
  }

  // Marks the page or the tables as changed and not saved.
  function markDirty(what) {
    if (what === "tables") st.dirtyTables = true; else st.dirtyPage = true;
    showDirty();
  }

  function showDirty() {
    var dirty = st.dirtyPage || st.dirtyTables;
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
    rec.field.value = rec.prefix + elementText(rec);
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

  function describe(rec) {
    var label = labelOf(rec.code);
    return "element " + rec.v + " (" + label + (rec.name ? " '" + rec.name + "'" : "") + ")";
  }

  // The etype label of a type code.
  function labelOf(code) {
    return ["Text", "Image", "Text", "Image", "Button", "SNMP Test",
      "SNMP Tests Summary", "SNMP Value"][code] || "Text";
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

  // The element form's own additions: position and size fields, which the
  // page's form does not have, and a line for hints.
  function extendElementForm() {
    var box = cbe.find("menu2");
    if (!box || box.querySelector(".kx-geom")) return;
    var geom = cbe.make("div", "kx-geom");
    [["kxtop", "Top"], ["kxleft", "Left"], ["kxwidth", "Width"], ["kxheight", "Height"]].forEach(function (p) {
      var label = cbe.make("label", "kx-num");
      var input = cbe.make("input");
      input.type = "text";
      input.name = p[0];
      input.size = 4;
      input.inputMode = "numeric";
      label.appendChild(input);
      label.appendChild(document.createTextNode(" " + p[1]));
      geom.appendChild(label);
    });
    var cols = cbe.find("cols");
    var at = cols ? cols.nextSibling : null;
    box.insertBefore(geom, at);
    var hint = cbe.make("div", "kx-hint");
    hint.id = "kx-elhint";
    box.insertBefore(hint, geom.nextSibling);
  }

  // The text node that labels a control (the text right after it).
  function labelAfter(control) {
    var n = control ? control.nextSibling : null;
    while (n && n.nodeType !== Node.TEXT_NODE) n = n.nextSibling;
    return n;
  }

  function setLabel(control, text) {
    var n = labelAfter(control);
    if (n) n.nodeValue = " " + text;
  }

  // The element form's state for a type label: the link list (HREFs or SNMP
  // tests), the labels of the name and URL/text fields, and which fields
  // apply. `keepIndex` is the index to select when it is offered.
  function fitElementForm(keepIndex) {
    var f = document.forms.Updates;
    var label = f.elements.namedItem("etype").value;
    var code = kLabels.indexOf(label);
    var letter = kLabelLetters.charAt(code < 0 ? 2 : code);
    var tests = letter === "S" || letter === "V";
    var needed = letter === "b" || letter === "S" || letter === "C" || letter === "V";
    var aref = f.elements.namedItem("aref");
    var current = keepIndex != null ? String(keepIndex) : aref.value;
    while (aref.options.length) aref.remove(0);
    if (!needed) aref.add(new Option("no", "no"));
    var found = false;
    (tests ? st.tests : st.hrefs).forEach(function (x) {
      var text = tests ? x.n + ": " + composeTest(x) : x.n + ": " + x.value;
      aref.add(new Option(text.length > 60 ? text.slice(0, 57) + "..." : text, String(x.n)));
      if (String(x.n) === current) found = true;
    });
    if (!found && current !== "" && current !== "no" && /^\d+$/.test(current)) {
      // Keep a reference to a number that is missing, rather than change it.
      aref.add(new Option(current + ": (not defined)", current));
      found = true;
    }
    aref.value = found ? current : (aref.options.length ? aref.options[0].value : "");
    setLabel(aref, tests ? "SNMP Test" : needed ? "HREF (link target)" : "HREF (link target, or no link)");
    setLabel(f.elements.namedItem("nam"), {
      S: "SNMP agent address", V: "SNMP agent address", C: "Page to summarise"
    }[letter] || "Name of Element (alt text)");
    var url = f.elements.namedItem("url");
    var urlText = {
      b: "Button label", i: "Image URL", t: "Text (HTML)", S: "SNMP community",
      C: "Pass image,Fail image", V: "SNMP community"
    }[letter];
    var urlLabel = cbe.find("urlabel");
    if (urlLabel) {
      var n = labelAfter(url);
      if (n) n.nodeValue = " " + urlText;
    }
    // Buttons, SNMP tests and summaries take only a position.
    var sized = !(letter === "b" || letter === "S" || letter === "C");
    var cols = cbe.find("cols");
    if (cols) cols.style.display = sized ? "" : "none";
    Array.prototype.forEach.call(document.querySelectorAll("#menu2 .kx-num"), function (l, i) {
      l.style.display = i < 2 || sized ? "" : "none";
    });
    var hint = cbe.find("kx-elhint");
    if (hint) {
      hint.textContent = needed && aref.options.length === 0
        ? (tests ? "Add an SNMP test first (main menu: Modify SNMPs)."
          : "Add an HREF first (main menu: Modify HREFs).")
        : "";
    }
  }

  // Fills the element form from a record; Copy places the copy beside it.
  function fillElementForm(rec, mode) {
    var f = document.forms.Updates;
    var el = f.elements;
    el.namedItem("nam").value = rec.name;
    var code = rec.code < 0 ? 0 : rec.code;
    el.namedItem("etype").value = labelOf(code);
    el.namedItem("url").value = rec.text;
    el.namedItem("fcol").value = rec.color;
    el.namedItem("bcol").value = rec.background;
    var pos = rec.div ? cbe.position(rec.div) : { left: 0, top: 0 };
    var top = rec.top !== "" ? rec.top : String(pos.top);
    var left = rec.left !== "" ? rec.left : String(pos.left);
    if (mode === "Copy") {
      top = String((parseInt(top, 10) || 0) + kCopyOffset);
      left = String((parseInt(left, 10) || 0) + kCopyOffset);
    }
    el.namedItem("kxtop").value = top;
    el.namedItem("kxleft").value = left;
    el.namedItem("kxwidth").value = rec.width;
    el.namedItem("kxheight").value = rec.height;
    fitElementForm(rec.index === "" ? "no" : rec.index);
  }

  // The element text the element form describes, or null after telling the
  // operator what is wrong.
  function elementFromForm() {
    var f = document.forms.Updates;
    var el = f.elements;
    var code = kLabels.indexOf(el.namedItem("etype").value);
    var letter = kLabelLetters.charAt(code < 0 ? 2 : code);
    var aref = el.namedItem("aref").value;
    var index = aref === "no" || aref === "" ? "" : aref;
    var tests = letter === "S" || letter === "V";
    if (index === "" && letter !== "t" && letter !== "i") {
      refuse(tests ? "This element needs an SNMP test. Add one first (main menu: Modify SNMPs)."
        : "This element needs an HREF. Add one first (main menu: Modify HREFs).", el.namedItem("aref"));
      return null;
    }
    var name = el.namedItem("nam").value.trim();
    if (name.indexOf(",") >= 0) {
      refuse("The name cannot hold a comma.", el.namedItem("nam"));
      return null;
    }
    if ((letter === "S" || letter === "V" || letter === "C") && name === "") {
      refuse(letter === "C" ? "Enter the name of the page to summarise." : "Enter the SNMP agent's address.",
        el.namedItem("nam"));
      return null;
    }
    var nums = {};
    var names = [["kxtop", "Top"], ["kxleft", "Left"], ["kxwidth", "Width"], ["kxheight", "Height"]];
    for (var i = 0; i < names.length; i++) {
      var v = el.namedItem(names[i][0]).value.trim();
      if (v !== "" && !/^\d+$/.test(v)) {
        refuse(names[i][1] + " must be a whole number of pixels (or empty).", el.namedItem(names[i][0]));
        return null;
      }
      nums[names[i][0]] = v;
    }
    // Buttons, SNMP tests and summaries are drawn without size and colours:
    // their line keeps those fields empty.
    var sized = !(letter === "b" || letter === "S" || letter === "C");
    var fcol = sized ? el.namedItem("fcol").value.trim() : "";
    var bcol = sized ? el.namedItem("bcol").value.trim() : "";
    if (fcol.indexOf(",") >= 0 || bcol.indexOf(",") >= 0) {
      refuse("A colour cannot hold a comma: write it as a name or #rrggbb.", el.namedItem("fcol"));
      return null;
    }
    var type = index === "" ? letter.toLowerCase() : letter.toUpperCase();
    return {
      name: name, type: type, index: index, top: nums.kxtop, left: nums.kxleft,
      width: sized ? nums.kxwidth : "", height: sized ? nums.kxheight : "",
      color: fcol, background: bcol, text: el.namedItem("url").value
    };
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
    var e = elementFromForm();
    if (!e) return;
    var text = elementText(e);
    if (st.elementMode === "Copy") {
      post("Co," + rec.v + "," + text, { page: true, select: rec.v + 1 });
    } else if (rec.prefix + text === rec.field.value) {
      hideAll();
    } else {
      post("Mo," + rec.v + "," + text, { page: true, select: rec.v });
    }
  }

  // ---------------------------------------------------------------------
  // HREF and SNMP test forms.

  function hrefForm() { return document.forms.UpdHref.elements; }
  function snmpForm() { return document.forms.UpdSnmp.elements; }

  // The number in an index field: 0 to 98, "" when empty, NaN when wrong.
  function slotNumber(field) {
    var v = field.value.trim();
    if (v === "") return "";
    return /^\d+$/.test(v) && +v <= kMaxSlot ? +v : NaN;
  }

  // How many elements of this page refer to HREF (or SNMP test) n.
  function usersOf(n, tests) {
    return st.elements.filter(function (e) {
      return e.index !== "" && parseInt(e.index, 10) === n && usesTest(e.code) === tests;
    }).length;
  }

  function doHref(word) {
    var f = hrefForm();
    var ind = f.namedItem("mupdhind");
    var val = f.namedItem("mupdhval");
    var n = slotNumber(ind);
    var used = st.hrefs.map(function (h) { return h.n; });
    var value = val.value;
    if (word === "Hcopy") {
      if (n === "") n = freeNumber(used);
      if (n === -1) return refuse("All 99 HREF numbers are in use.");
      if (isNaN(n)) return refuse("The index must be a number from 0 to 98 (or empty for the next free one).", ind);
      if (used.indexOf(n) >= 0) {
        return refuse("HREF " + n + " exists already. Use Update to change it, or leave the index empty " +
          "for the next free number (" + freeNumber(used) + ").", ind);
      }
      if (value.trim() === "") return refuse("Enter the HREF value (a link target).", val);
      return post("Hc," + n + "," + value, { tables: true });
    }
    if (n === "" || isNaN(n) || used.indexOf(n) < 0) {
      return refuse("Choose an existing HREF from the list (or enter its index).", ind);
    }
    if (word === "Hmod") {
      if (value === hrefValue(n)) { hideAll(); return; }
      if (value.trim() === "") return refuse("Enter the HREF value (a link target).", val);
      return post("Hm," + n + "," + value, { tables: true });
    }
    var users = usersOf(n, false);
    if (!window.confirm("Delete HREF " + n + " (" + hrefValue(n) + ")?" +
      (users ? "\n\n" + users + " element(s) of this page link through it." : ""))) return;
    post("Hd," + n + ",", { tables: true });
  }

  // The SNMP test the SNMP form describes, or null after refusing it.
  function testFromForm() {
    var f = snmpForm();
    var t = {
      link: f.namedItem("mupdsval").value.trim(),
      cond: formatCondition(f.namedItem("mupdstst").value),
      oid: f.namedItem("mupdsoid").value.trim(),
      pass: f.namedItem("mupdsimg").value.trim(),
      fail: f.namedItem("mupdsimb").value.trim()
    };
    if (t.link.indexOf(",") >= 0) return refuse("The link (HREF) cannot hold a comma.", f.namedItem("mupdsval")), null;
    var bad = checkCondition(f.namedItem("mupdstst").value);
    if (bad) return refuse("Expected: " + bad + ". Write it as value and operator, e.g. 0 < 100 > " +
      "or \"up\" eq.", f.namedItem("mupdstst")), null;
    if (!/^-?[0-9A-Za-z.]+$/.test(t.oid)) {
      return refuse("Enter the OID in dotted form, e.g. 1.3.6.1.2.1.1.3.0.", f.namedItem("mupdsoid")), null;
    }
    if (t.pass.indexOf(",") >= 0) return refuse("The pass image cannot hold a comma.", f.namedItem("mupdsimg")), null;
    return t;
  }

  function doSnmp(word) {
    var f = snmpForm();
    var ind = f.namedItem("mupdsind");
    var n = slotNumber(ind);
    var used = st.tests.map(function (t) { return t.n; });
    if (word === "Sdel") {
      if (n === "" || isNaN(n) || used.indexOf(n) < 0) {
        return refuse("Choose an existing SNMP test from the list (or enter its index).", ind);
      }
      var users = usersOf(n, true);
      if (!window.confirm("Delete SNMP test " + n + " (" + composeTest(testOf(n)) + ")?" +
        (users ? "\n\n" + users + " element(s) of this page use it." : ""))) return;
      return post("Sd," + n + ",", { tables: true });
    }
    if (word === "Scopy") {
      if (n === "") n = freeNumber(used);
      if (n === -1) return refuse("All 99 SNMP test numbers are in use.");
      if (isNaN(n)) return refuse("The index must be a number from 0 to 98 (or empty for the next free one).", ind);
      if (used.indexOf(n) >= 0) {
        return refuse("SNMP test " + n + " exists already. Use Update to change it, or leave the index " +
          "empty for the next free number (" + freeNumber(used) + ").", ind);
      }
    } else if (n === "" || isNaN(n) || used.indexOf(n) < 0) {
      return refuse("Choose an existing SNMP test from the list (or enter its index).", ind);
    }
    var t = testFromForm();
    if (!t) return;
    var text = composeTest(t);
    if (word === "Smod") {
      if (text === composeTest(testOf(n))) { hideAll(); return; }
      return post("Sm," + n + "," + text, { tables: true });
    }
    post("Sc," + n + "," + text, { tables: true });
  }

  // ---------------------------------------------------------------------
  // Pages and files.

  // Refuses a page or map name; returns the reason, or "" when it is fine.
  function nameProblem(name, what) {
    if (name === "") return "Enter the " + what + " name.";
    if (kBadNameChars.test(name)) {
      return "The " + what + " name cannot hold any of , + = # % & ' \" \\ < > ?";
    }
    return "";
  }

  // The Pges form: a new page, or a copy of this one.
  function applyPageForm() {
    var el = document.forms.Pges.elements;
    var field = el.namedItem("page");
    var name = field.value.trim();
    var bad = nameProblem(name, "page");
    if (bad) return refuse(bad, field);
    if (name.length > kMaxPageName) return refuse("A page name holds at most " + kMaxPageName + " characters.", field);
    if (pageNames().indexOf(name) >= 0) return refuse("The page '" + name + "' exists already.", field);
    var h = headerFromForm(el);
    if (!h) return;
    var copy = st.pageMode === "Copy";
    if (!confirmDropPage(copy ? "Copying the page keeps them in the copy, but the page itself" : "Making a new page")) return;
    var r = st.results;
    r.elements.namedItem("pt").value = composeHeader(name, h);
    st.elements.forEach(function (rec) {
      if (copy) {
        rec.field.value = name + "," + rec.field.value.slice(rec.prefix.length);
      } else {
        rec.field.disabled = true;  // a new page starts without elements
      }
    });
    post(copy ? "Pc" : "Pa", { page: true });
  }

  // The four header fields of a Title or Pges form, or null after refusing.
  // A comma would end its field in the header line, so in the title and
  // header text (both HTML) it is written as its character reference.
  function headerFromForm(el) {
    var refresh = el.namedItem("refr").value.trim();
    if (refresh.indexOf(",") >= 0) return refuse("The refresh cannot hold a comma.", el.namedItem("refr")), null;
    return {
      title: el.namedItem("titl").value.replace(/,/g, "&#44;"),
      header: el.namedItem("head").value.replace(/,/g, "&#44;"),
      refresh: refresh,
      background: el.namedItem("back").value.trim()
    };
  }

  // The Title form: the page's title, header text, refresh and background.
  function applyTitleForm() {
    var el = document.forms.Title.elements;
    var h = headerFromForm(el);
    if (!h) return;
    if (!st.pageExists) { hideAll(); noPage(); return; }
    var pt = composeHeader(st.page, h);
    var field = st.results.elements.namedItem("pt");
    if (pt === field.value) { hideAll(); return; }
    field.value = pt;
    post("Fo", { page: true });
  }

  // Fills a Title or Pges form with a page's header fields.
  function fillHeaderForm(el, h) {
    el.namedItem("titl").value = h ? h.title : "";
    el.namedItem("head").value = h ? h.header : "";
    el.namedItem("refr").value = h ? h.refresh : "";
    el.namedItem("back").value = h ? h.background : "";
  }

  // The ACFile form: a new, empty map file or a copy of this one.
  function applyFileForm() {
    var field = document.forms.ACFile.elements.namedItem("macfile");
    var name = field.value.trim();
    var bad = nameProblem(name, "map file");
    if (!bad && /[./\\\s]/.test(name)) bad = "The map file name cannot hold a full stop, a slash, a backslash or a blank.";
    if (bad) return refuse(bad, field);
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
        fitElementForm(null);
        return;
      case "Save":
        if (!mapUsable()) return;
        post("Sa", { page: false, tables: false });
        return;
      case "Add":
        if (!mapUsable()) return;
        if (!st.pageExists) { noPage(); return; }
        post("Ad", { page: true, select: st.elements.length + 1 });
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
    var f = hrefForm();
    var list = f.namedItem("mupdhlst");
    if (!cbe.visible("mupdh")) openForm("mupdh", "HREFs (link targets)");
    var n = list && list.value !== "" ? parseInt(list.value, 10) : NaN;
    var value = isNaN(n) ? null : hrefValue(n);
    f.namedItem("mupdhind").value = value === null ? "" : String(n);
    f.namedItem("mupdhval").value = value === null ? "" : value;
  }

  // Opens the SNMP test form, or shows the test chosen in its list.
  function shows() {
    if (!st.ready) return;
    var f = snmpForm();
    var list = f.namedItem("mupdslst");
    if (!cbe.visible("mupds")) openForm("mupds", "SNMP tests");
    var n = list && list.value !== "" ? parseInt(list.value, 10) : NaN;
    var t = isNaN(n) ? null : testOf(n);
    f.namedItem("mupdsind").value = t ? String(n) : "";
    f.namedItem("mupdsval").value = t ? t.link : "";
    f.namedItem("mupdstst").value = t ? t.cond : "";
    f.namedItem("mupdsoid").value = t ? t.oid : "";
    f.namedItem("mupdsimg").value = t ? t.pass : "";
    f.namedItem("mupdsimb").value = t ? t.fail : "";
  }

  // Opens the element form for the selected element: "Modify" or "Copy".
  function seefrm(mode) {
    if (!st.ready || !mapUsable()) return;
    var rec = selectedElement();
    if (!rec) { hideAll(); return; }
    st.elementMode = mode === "Copy" ? "Copy" : "Modify";
    fillElementForm(rec, st.elementMode);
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
    if (id === "menum2") fillHeaderForm(document.forms.Title.elements, st.header);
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
    var el = document.forms.Pges.elements;
    if (st.pageMode === "Copy") {
      if (!st.pageExists) { hideAll(); noPage(); return; }
      var names = pageNames();
      var name = st.page + "Copy";
      for (var i = 2; names.indexOf(name) >= 0; i++) name = st.page + "Copy" + i;
      el.namedItem("page").value = name.slice(0, kMaxPageName);
      fillHeaderForm(el, st.header);
    } else {
      el.namedItem("page").value = "";
      fillHeaderForm(el, null);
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
    post("Pd", { page: false, tables: false });
  }

  // Opens the map file form: ("Fadd", "Add") new file, ("Fcopy", "Copy").
  function showf(word, label) {
    if (!st.ready || !mapUsable()) return;
    st.fileMode = word === "Fcopy" ? "Fcopy" : "Fadd";
    document.forms.ACFile.elements.namedItem("macfile").value = "";
    openForm("macf", st.fileMode === "Fcopy"
      ? "Copy map '" + st.map + "' (with unsaved changes) to a new map file"
      : (label === "Add" ? "New, empty map file" : "New map file"));
  }

  // Deletes the map file, after asking.
  function chkdelf() {
    if (!st.ready || !mapUsable()) return;
    hideAll();
    if (!window.confirm("Delete the map file '" + st.map + "' with all its pages? This cannot be undone.")) return;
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

  // Adds a heading line to each of the overlay's forms.
  function addHeadings() {
    kForms.forEach(function (id) {
      var box = cbe.find(id);
      if (box && !box.querySelector(".kx-head")) box.insertBefore(cbe.make("div", "kx-head"), box.firstChild);
    });
    var h = cbe.find("mupdh");
    if (h) h.querySelector(".kx-head").textContent = "HREFs (link targets)";
  }

  // The HREF and SNMP test lists show each entry as "N: " and its text in
  // the map file's grammar (the page shows SNMP tests in a display form).
  function relabelLists() {
    var hl = cbe.field("UpdHref", "mupdhlst");
    if (hl) {
      Array.prototype.forEach.call(hl.options, function (o) {
        var v = hrefValue(parseInt(o.value, 10));
        if (v !== null) o.textContent = o.value + ": " + v;
      });
    }
    var sl = cbe.field("UpdSnmp", "mupdslst");
    if (sl && st.testsKnown) {
      Array.prototype.forEach.call(sl.options, function (o) {
        var t = testOf(parseInt(o.value, 10));
        if (t) o.textContent = o.value + ": " + composeTest(t);
      });
    }
  }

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
    notify(m, /not found|not allowed|exists|Could not/.test(m));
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

  function isTyping(target) {
    return !!(target && target.closest && target.closest("input, select, textarea, button"));
  }

  function wireDocument() {
    document.addEventListener("pointerdown", function (ev) {
      st.lastPointer = { left: ev.pageX, top: ev.pageY };
      if (inOverlay(ev.target)) return;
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
      doit("Save");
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

  function init() {
    if (st.ready) return;
    st.results = document.forms.Results;
    if (!st.results) return;  // not an editor page (the new map file form)
    readAction();
    // The action names the current page; pt holds its header line, unless
    // the page is missing (then it is some other line, or nothing).
    st.header = parseHeader(st.results.elements.namedItem("pt").value, st.page);
    st.pageExists = st.header !== null && pageNames().indexOf(st.page) >= 0;
    st.elements = readElements();
    st.hrefs = readHrefs();
    var tests = readTests();
    st.testsKnown = tests !== null;
    st.dataBroken = typeof window.nels !== "number" || !st.testsKnown || !Array.isArray(window.hrefs);
    st.tests = tests || [];
    document.documentElement.classList.add("kx-editor");
    addHeadings();
    relabelLists();
    extendElementForm();
    buildStatus();
    wireForms();
    wireElements();
    wireDocument();
    hideAll();
    st.ready = true;
    readFragment();
    showDirty();
    showMessage();
    if (st.dataBroken) notify(kBrokenData, true);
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

  // For the tests and the curious: the editor's view of the page.
  window.korvadexEditor = {
    state: st,
    composeTest: composeTest,
    checkCondition: checkCondition,
    formatCondition: formatCondition,
    parseElement: parseElement
  };

  cbe.ready(init);
})();
