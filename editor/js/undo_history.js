// undo_history.js: the editor's undo, redo and discard.
//
// A step is the page's state before a change: the fields of Results but
// cmd and rev (see snapshot()). Changes made in the page (moves, nudges,
// and whatever else stores an element line) all call markDirty(), which
// records one step once the code that called it has run, however many
// lines it changed. A command the editor carries out comes back as a new
// page: the state before it travels in the tab's session storage, keyed by
// map and page, and becomes a step when the answer's state differs from
// it. Undoing a move puts the element back in the page; undoing anything
// else posts the earlier state back with "Fo", which carries out nothing
// and shows what was posted.
//
// Loaded by the page controller (korvadex.js), which calls it once set up.
// The keeping of steps (loadSteps, keepSteps) is free of the page and is
// tested under node.
"use strict";

var korvadexHistory = (function () {
  // Steps of undo a page keeps (the oldest go first).
  var kMaxUndo = 100;
  // Where the undo steps of a map's page live in the tab's session storage.
  var kHistoryKeyPrefix = "korvadex-undo:";
  // The field of the links' colour scale (empty: no scale line).
  var kScaleField = "linkscale";

  var g = typeof korvadexGrammar !== "undefined" ? korvadexGrammar : null;
  // The controller (korvadexEditor) and its state, once bound.
  var ed = null;
  var st = null;

  function bind(editor) {
    ed = editor;
    st = editor.st;
    g = korvadexGrammar;
  }
  function testOf(n) { return g.testOf(st.tests, n); }
  function notify(text, bad) { ed.notify(text, bad); }
  function post(cmd, after) { ed.post(cmd, after); }
  function mapUsable() { return ed.mapUsable(); }
  function hideAll() { ed.hideAll(); }
  function showDirty() { ed.showDirty(); }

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

  // The steps kept under `key` in `storage` (a Storage: the tab's session
  // storage), or fresh ones when none are kept or they do not read back.
  function loadSteps(storage, key) {
    var h = null;
    try {
      h = JSON.parse(storage.getItem(key) || "null");
    } catch (e) { h = null; }
    if (!h || !Array.isArray(h.undo) || !Array.isArray(h.redo)) h = null;
    return h || freshSteps();
  }

  // Keeps the steps `h` under `key`; when the storage is full the oldest
  // steps go first (undo before redo). Returns false when not even the
  // steps without any undo or redo fit.
  function keepSteps(storage, key, h) {
    for (;;) {
      try {
        storage.setItem(key, JSON.stringify(h));
        return true;
      } catch (e) {
        if (h.undo.length) h.undo.shift();
        else if (h.redo.length) h.redo.shift();
        else return false;
      }
    }
  }

  function freshSteps() {
    return { undo: [], redo: [], base: null, pending: null };
  }

  // The steps of this page as the last request of this tab left them.
  function loadHistory() {
    try {
      return loadSteps(window.sessionStorage, historyKey());
    } catch (e) { return freshSteps(); }
  }

  // Keeps the steps for the next request.
  function saveHistory() {
    if (!st.history) return;
    try {
      keepSteps(window.sessionStorage, historyKey(), st.history);
    } catch (e) { /* no storage: the steps last as long as the page */ }
  }

  // Takes up the steps when the page is set up: the state before the
  // command that led here becomes a step when this page's state differs
  // from it. A page not answered to a post of its own starts afresh, and a
  // page without unsaved changes is what discarding returns to.
  function startHistory(posted) {
    var now = snapshot();
    var h = posted ? loadHistory() : freshSteps();
    var p = h.pending;
    // The command that led here, when this page posted it (a save refused
    // for another save's sake is repeated after the merge).
    st.postedCommand = p && p.map === st.map && p.page === st.page && typeof p.cmd === "string" ? p.cmd : "";
    if (p && p.map === st.map && p.page === st.page) {
      if (p.before && !g.sameState(p.before, now)) g.recordStep(h, p.before, kMaxUndo);
    } else if (posted) {
      // Another page's post led here (a page opened or made): its steps are
      // not this page's.
      h = freshSteps();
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

  // Makes the fields of Results hold `state` (cmd and rev stay). A state
  // without the links' colour scale (scale_form.js) had no scale line: it
  // says so, for the editor keeps the file's scale line when none is posted.
  function writeState(state) {
    var r = st.results;
    Array.prototype.slice.call(r.elements).forEach(function (f) {
      if (f.name !== "cmd" && f.name !== "rev") f.parentNode.removeChild(f);
    });
    var scaled = state.some(function (f) { return f[0] === kScaleField; });
    state.concat(scaled ? [] : [[kScaleField, ""]]).forEach(function (f) {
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

  return {
    bind: bind,
    snapshot: snapshot,
    start: startHistory,
    saveHistory: saveHistory,
    scheduleRecord: scheduleRecord,
    flushRecord: flushRecord,
    record: function (state) { g.recordStep(st.history, state, kMaxUndo); },
    goTo: goTo,
    writeState: writeState,
    undo: undo,
    redo: redo,
    discard: discard,
    loadSteps: loadSteps,
    keepSteps: keepSteps,
    kMaxUndo: kMaxUndo
  };
})();

if (typeof module !== "undefined") module.exports = korvadexHistory;
