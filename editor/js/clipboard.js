// clipboard.js: copy, cut, paste and duplicate of the selected elements.
//
// Ctrl+C and Ctrl+X put the selection on the system clipboard as one text
// (kMark, then JSON): its element lines and the HREFs and SNMP tests they
// use, so that a paste on another page or in another map brings them
// along. Ctrl+V adds them to the page offset by kPasteOffset, with the
// tests and HREFs renumbered where their numbers are taken by something
// else (the same entry already in the map is used as it is), and selects
// them; Ctrl+D duplicates the selection at once. Everything is posted as
// the palette's placing is: fields added to Results and "Fo".
//
// What goes on the clipboard and what a paste adds (copyText, pastePlan)
// are free of the page and tested under node.
"use strict";

var korvadexClipboard = (function () {
  // The first word of our clipboard text: anything else is not ours.
  var kMark = "korvadex-elements ";
  var kVersion = 1;
  // Pixels a pasted element lands away from where it was copied.
  var kPasteOffset = 20;
  // Highest HREF and SNMP test number.
  var kMaxSlot = 98;
  // Type codes whose index is an SNMP test, and those whose index is an
  // HREF (with an index).
  var kTestCodes = [5, 7];

  // The clipboard text of element records `els` (grammar records with
  // code), taken from map `map`, page `page`, whose HREFs and tests are
  // `hrefs` [{n, value}] and `tests` [{n, text}] (tests in the file's
  // grammar).
  function copyText(els, map, page, hrefs, tests) {
    var usedH = {};
    var usedT = {};
    var clip = { v: kVersion, map: map, page: page, elements: [], hrefs: [], tests: [] };
    els.forEach(function (e) {
      clip.elements.push(korvadexGrammar.elementText(e));
      if (e.index === "" || e.code < 0) return;
      var n = parseInt(e.index, 10);
      if (kTestCodes.indexOf(e.code) >= 0) usedT[n] = true; else usedH[n] = true;
    });
    hrefs.forEach(function (h) { if (usedH[h.n]) clip.hrefs.push({ n: h.n, value: h.value }); });
    tests.forEach(function (t) { if (usedT[t.n]) clip.tests.push({ n: t.n, text: t.text }); });
    return kMark + JSON.stringify(clip);
  }

  // The clipboard record in `text`, or {error} in words.
  function readClip(text) {
    var bad = { error: "The clipboard holds no elements of this editor (copy some with Ctrl+C first)." };
    if (typeof text !== "string" || text.indexOf(kMark) !== 0) return bad;
    var clip;
    try { clip = JSON.parse(text.slice(kMark.length)); } catch (e) { return bad; }
    var strings = function (a) { return Array.isArray(a) && a.every(function (x) { return typeof x === "string"; }); };
    var entries = function (a, key) {
      return Array.isArray(a) && a.every(function (x) {
        return x && Number.isInteger(x.n) && x.n >= 0 && x.n <= kMaxSlot && typeof x[key] === "string" &&
          !/[\r\n]/.test(x[key]);
      });
    };
    if (!clip || clip.v !== kVersion || !strings(clip.elements) || !entries(clip.hrefs, "value") ||
      !entries(clip.tests, "text") || clip.elements.some(function (l) { return /[\r\n]/.test(l) || l === ""; })) {
      return bad;
    }
    return clip;
  }

  // Gives the number `clip`'s entry keeps or gets in the target table:
  // the same number when the target holds the same text there (or nothing
  // and nothing else claimed it), else the number of an identical entry,
  // else the lowest free number; -1 when none is free.
  function placeEntry(n, text, table, taken) {
    if (table[n] === text) return n;
    for (var k in table) if (table[k] === text) return parseInt(k, 10);
    if (table[n] === undefined && !taken[n]) return n;
    for (var m = 0; m <= kMaxSlot; m++) if (table[m] === undefined && !taken[m]) return m;
    return -1;
  }

  // What pasting `clip` on page `page` adds: {fields: [[name, value]],
  // count} (count: element lines added), or {error}. `hrefs` [{n, value}]
  // and `tests` [{n, text}] are the target map's tables, `nextV` the
  // number of the first new element field, `offset` how far the copies
  // move (0 for none).
  function pastePlan(clip, page, hrefs, tests, nextV, offset) {
    var g = korvadexGrammar;
    var hTable = {};
    var tTable = {};
    hrefs.forEach(function (h) { hTable[h.n] = h.value; });
    tests.forEach(function (t) { tTable[t.n] = t.text; });
    var fields = [];
    var hMap = {};
    var tMap = {};
    var takenH = {};
    var takenT = {};
    var i;
    for (i = 0; i < clip.hrefs.length; i++) {
      var h = clip.hrefs[i];
      var hn = placeEntry(h.n, h.value, hTable, takenH);
      if (hn < 0) return { error: "No HREF number is free for the pasted elements: nothing was pasted." };
      hMap[h.n] = hn;
      if (hTable[hn] !== h.value) { fields.push(["href" + hn, h.value]); takenH[hn] = true; hTable[hn] = h.value; }
    }
    for (i = 0; i < clip.tests.length; i++) {
      var t = clip.tests[i];
      var tn = placeEntry(t.n, t.text, tTable, takenT);
      if (tn < 0) return { error: "No SNMP test number is free for the pasted elements: nothing was pasted." };
      tMap[t.n] = tn;
      if (tTable[tn] !== t.text) { fields.push(["snmp" + tn, t.text]); takenT[tn] = true; tTable[tn] = t.text; }
    }
    clip.elements.forEach(function (text, k) {
      var e = g.parseElement("x," + text);
      if (e.index !== "" && e.code >= 0) {
        var n = parseInt(e.index, 10);
        var to = kTestCodes.indexOf(e.code) >= 0 ? tMap[n] : hMap[n];
        // An index whose entry did not come along stays as it was.
        if (to !== undefined) e.index = String(to);
      }
      if (offset) {
        var top = parseInt(e.top, 10);
        var left = parseInt(e.left, 10);
        if (!isNaN(top)) e.top = String(top + offset);
        if (!isNaN(left)) e.left = String(left + offset);
      }
      fields.push(["v" + (nextV + k), page + "," + g.elementText(e)]);
    });
    return { fields: fields, count: clip.elements.length };
  }

  // -------------------------------------------------------------------
  // In the page.

  var ed = null;
  // What the last copy in this page put on the clipboard (Ctrl+D uses it
  // without the system clipboard).
  var last = "";

  // The tables of the page as copy and paste take them.
  function tables() {
    var g = korvadexGrammar;
    return {
      hrefs: ed.st.hrefs.map(function (h) { return { n: h.n, value: h.value }; }),
      tests: ed.st.tests.map(function (t) { return { n: t.n, text: g.composeTest(t) }; })
    };
  }

  // The selected element records (the drawing tools' selection).
  function selection() {
    var list = window.korvadexTools ? window.korvadexTools.selection() : [];
    if (!list.length && ed.st.selected) list = [ed.st.selected];
    return list;
  }

  function copySelection() {
    var list = selection();
    if (!list.length) { ed.notify("Select elements first (click, Shift+click or drag a rectangle).", true); return ""; }
    var t = tables();
    last = copyText(list, ed.st.map, ed.st.page, t.hrefs, t.tests);
    ed.notify(list.length + " element(s) copied: Ctrl+V pastes them here, on another page or in another map.");
    return last;
  }

  // Pastes clipboard text `text` on this page.
  function paste(text) {
    if (!ed.mapUsable()) return;
    if (!ed.st.pageExists) { ed.noPage(); return; }
    var clip = readClip(text);
    if (clip.error) { ed.notify(clip.error, true); return; }
    var t = tables();
    var next = (typeof window.nels === "number" ? window.nels : 0) + 1;
    var plan = pastePlan(clip, ed.st.page, t.hrefs, t.tests, next, kPasteOffset);
    if (plan.error) { ed.notify(plan.error, true); return; }
    var r = ed.st.results;
    plan.fields.forEach(function (f) {
      var input = document.createElement("input");
      input.type = "hidden";
      input.name = f[0];
      input.value = f[1];
      r.appendChild(input);
    });
    var tablesChanged = plan.fields.some(function (f) { return !/^v/.test(f[0]); });
    // The tests go back as posted: the page's list must not overwrite them.
    plan.fields.forEach(function (f) {
      var m = /^snmp(\d+)$/.exec(f[0]);
      if (m) {
        var n = parseInt(m[1], 10);
        ed.st.tests = ed.st.tests.filter(function (x) { return x.n !== n; });
      }
    });
    ed.post("Fo", { page: true, tables: tablesChanged || ed.st.dirtyTables, select: next,
      group: next + "-" + (next + plan.count - 1) });
  }

  function typing(ev) {
    return ed.isTyping(ev.target) || ed.formOpen() || ed.st.submitting;
  }

  function start() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready || ed.st.dataBroken) return;
    document.addEventListener("copy", function (ev) {
      if (typing(ev)) return;
      var text = copySelection();
      if (!text) return;
      ev.clipboardData.setData("text/plain", text);
      ev.preventDefault();
    });
    document.addEventListener("cut", function (ev) {
      if (typing(ev) || !ed.mapUsable()) return;
      var list = selection();
      if (!list.length) { copySelection(); return; }
      ev.clipboardData.setData("text/plain", copySelection());
      ev.preventDefault();
      list.forEach(function (rec) { rec.field.disabled = true; });
      ed.post("Fo", { page: true });
    });
    document.addEventListener("paste", function (ev) {
      if (typing(ev)) return;
      ev.preventDefault();
      paste(ev.clipboardData ? ev.clipboardData.getData("text/plain") : "");
    });
    document.addEventListener("keydown", function (ev) {
      if (!(ev.ctrlKey || ev.metaKey) || ev.altKey || typing(ev)) return;
      if (ev.key === "d" || ev.key === "D") {
        ev.preventDefault();
        var text = copySelection();
        if (text) paste(text);
      }
    });
    // The answer to a paste: the pasted elements are the selection.
    var p = new URLSearchParams(window.location.hash.slice(1));
    var range = /^(\d+)-(\d+)$/.exec(p.get("group") || "");
    if (range && window.korvadexTools) {
      var from = +range[1];
      var to = +range[2];
      window.korvadexTools.setSelection(ed.st.elements.filter(function (rec) {
        return rec.div && rec.v >= from && rec.v <= to;
      }));
    }
  }

  if (typeof document !== "undefined") cbe.ready(function () { window.setTimeout(start, 0); });

  return {
    copyText: copyText,
    readClip: readClip,
    pastePlan: pastePlan,
    paste: function (text) { paste(text); },
    offset: kPasteOffset
  };
})();

if (typeof module !== "undefined") module.exports = korvadexClipboard;
