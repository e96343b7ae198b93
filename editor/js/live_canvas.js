// live_canvas.js: the editor's canvas shows what the wall screen shows.
//
// The editor draws SNMP elements statically: a test shows its pass
// picture, a value a neutral placeholder (never its community). This script
// asks the viewer, in the background, for its rendering of the saved page
// and puts each SNMP element's live content (value, pass or fail picture,
// summary picture) into the element's block. The viewer numbers its blocks
// x1, x2, ... as the editor does, over the page as saved; so only elements
// whose content (agent, type, test, community or pictures) is as saved get
// a live content, and a changed or new one keeps the neutral look. It asks
// again at the page's refresh rate while the editor stays open. Where
// the viewer is slow or away the editor works on, with a small notice.
//
// The page saved is remembered per tab (sessionStorage) when the editor
// page comes straight from the file (nothing unsaved), because a page that
// carries unsaved changes no longer holds the saved lines.
//
// It adds the "Live values" switch to the tools bar (drawing_tools.js
// builds the bar) and is the one global object `korvadexLive`.
"use strict";

var korvadexLive = (function () {
  var g = korvadexGrammar;

  // How long the viewer may take to render the page before the editor
  // stops waiting (the viewer waits for dead agents itself, a few seconds).
  var kTimeout = 15000;
  // The fewest seconds between two refreshes of the live canvas, whatever
  // the page's refresh says: each asks the viewer, which asks every agent.
  var kMinRefresh = 5;
  // Where the saved page's lines are remembered, per map and page.
  var kStoragePrefix = "korvadex-saved:";
  // Where the switch's state is remembered, across pages.
  var kSwitchKey = "korvadex-live";
  // Type codes with live content: SNMP Test, SNMP Tests Summary, SNMP Value.
  var kTest = 5;
  var kSummary = 6;
  var kValue = 7;

  var ed = null;
  // The switch, its notice, and the last fetch (to drop stale answers).
  var ui = { box: null, check: null, note: null };
  var round = 0;
  // The blocks as the editor page drew them: rec.v -> {html} to go back to.
  var drawn = {};
  // Who else reads the viewer's page (links.js), and the last one read:
  // one request to the viewer serves them all.
  var readers = [];
  var lastPage = null;

  // Reads and writes the remembered saved page, quietly without storage.
  function loadSaved(key) {
    try {
      var s = window.sessionStorage.getItem(key);
      return s ? JSON.parse(s) : null;
    } catch (e) { return null; }
  }
  function storeSaved(key, value) {
    try { window.sessionStorage.setItem(key, JSON.stringify(value)); } catch (e) { /* no storage */ }
  }

  // The switch's state: on unless the operator turned it off.
  function switchedOn() {
    try { return window.localStorage.getItem(kSwitchKey) !== "off"; } catch (e) { return true; }
  }
  function rememberSwitch(on) {
    try { window.localStorage.setItem(kSwitchKey, on ? "on" : "off"); } catch (e) { /* no storage */ }
  }

  // What decides an element's live content: everything but where it stands
  // and its size and colours.
  function contentKey(rec) {
    return [rec.name, rec.type, rec.index, rec.text].join(",");
  }

  // The SNMP tests as the map file's grammar writes them, by number.
  function testTexts(st) {
    var out = {};
    st.tests.forEach(function (t) { out[t.n] = g.composeTest(t); });
    return out;
  }

  // The saved page of this editor page: {lines: [element lines], tests:
  // {n: text}}, remembered when the page holds no unsaved change; null when
  // it is not known.
  function savedPage(st) {
    var key = kStoragePrefix + st.map + "\n" + st.page;
    var saved = loadSaved(key) || {};
    var changed = false;
    if (!st.dirtyPage) {
      saved.lines = st.elements.map(function (rec) { return rec.field.value; });
      changed = true;
    }
    if (!st.dirtyTables) {
      saved.tests = testTexts(st);
      changed = true;
    }
    if (changed) storeSaved(key, saved);
    return saved.lines && saved.tests ? saved : null;
  }

  // For each element of the saved page that the viewer draws: its content
  // key -> {number, top, left}, the first of equal lines.
  function savedBlocks(saved) {
    var out = {};
    var number = 0;
    saved.lines.forEach(function (line) {
      var rec = g.parseElement(line);
      if (rec.code < 0) return;
      number++;
      var key = contentKey(rec);
      if (!out.hasOwnProperty(key)) out[key] = { number: number, top: rec.top, left: rec.left };
    });
    return out;
  }

  // True when the element reads the same SNMP test(s) as the saved page.
  function testsAsSaved(rec, st, saved) {
    var now = testTexts(st);
    if (rec.code === kSummary) {
      // A summary reads every test of another page: all must be as saved.
      var keys = Object.keys(now).concat(Object.keys(saved.tests));
      return keys.every(function (n) { return now[n] === saved.tests[n]; });
    }
    var n = parseInt(rec.index, 10);
    return now[n] === saved.tests[n];
  }

  // The elements with live content.
  function liveElements(st) {
    return st.elements.filter(function (rec) {
      return rec.div && (rec.code === kTest || rec.code === kSummary || rec.code === kValue);
    });
  }

  // True when the viewer's page has something to show: live elements, or
  // lines (links, legends) that another reader draws from it.
  function wantsPage(st) {
    return liveElements(st).length > 0 ||
      st.elements.some(function (rec) { return rec.code < 0 && /^(link|legend)$/i.test(rec.type); });
  }

  // Hands the viewer's page `doc` and the saved page it renders to every
  // reader, with `state` "shown", or "failed" or "off" (doc null).
  function tellReaders(doc, saved, state) {
    lastPage = { doc: doc, saved: saved, state: state };
    readers.forEach(function (fn) { fn(doc, saved, state); });
  }

  // Adds `fn(doc, saved, state)` as a reader of the viewer's page, called
  // at once with the last outcome (the reader's script may load after it).
  function onViewerPage(fn) {
    readers.push(fn);
    if (lastPage) fn(lastPage.doc, lastPage.saved, lastPage.state);
  }

  // Puts every live element back as the editor page drew it.
  function showDrawn(st) {
    liveElements(st).forEach(function (rec) {
      var d = drawn[rec.v];
      if (d !== undefined) setContent(rec, d, null);
      rec.div.classList.remove("kx-live", "kx-stale");
    });
  }

  // Sets a block's content without touching anything else of it: a value's
  // text, or a picture's address. `title` says where it came from.
  function setContent(rec, content, title) {
    if (rec.code === kValue) {
      rec.div.textContent = content;
    } else {
      var img = rec.div.querySelector("img");
      if (img) img.setAttribute("src", content);
    }
    if (title) rec.div.setAttribute("data-live", title); else rec.div.removeAttribute("data-live");
  }

  // The content of a block as drawn now.
  function contentOf(rec) {
    if (rec.code === kValue) return rec.div.textContent;
    var img = rec.div.querySelector("img");
    return img ? img.getAttribute("src") || "" : "";
  }

  // Says how the live values stand, next to the switch.
  function say(text, bad) {
    if (!ui.note) return;
    ui.note.textContent = text;
    ui.note.className = bad ? "kx-live-note kx-bad" : "kx-live-note";
  }

  // The viewer's address for this map and page: the names' bytes as the
  // map file holds them.
  function viewerAddress(st) {
    var viewer = typeof window.kxviewer === "string" ? window.kxviewer : "korvadex";
    return viewer + "?" + g.encodeWord(st.map) + "+" + g.encodeWord(st.page);
  }

  // Puts the viewer's rendering `doc` into the canvas; gives the count of
  // elements shown live.
  function apply(doc, st, saved) {
    var blocks = savedBlocks(saved);
    var shown = 0;
    var stamp = new Date().toLocaleTimeString();
    liveElements(st).forEach(function (rec) {
      var at = blocks[contentKey(rec)];
      var block = at ? doc.getElementById("x" + at.number) : null;
      // The viewer's block must stand where the saved line puts it: else the
      // file changed since (another editor saved), and the numbers lie.
      if (block && ((at.top !== "" && block.style.top !== at.top + "px") ||
          (at.left !== "" && block.style.left !== at.left + "px"))) block = null;
      if (!block || !testsAsSaved(rec, st, saved)) {
        rec.div.classList.add("kx-stale");
        rec.div.classList.remove("kx-live");
        setContent(rec, drawn[rec.v], null);
        return;
      }
      var content;
      if (rec.code === kValue) {
        var a = block.querySelector("a");
        content = (a || block).textContent;
      } else {
        var img = block.querySelector("img");
        content = img ? img.getAttribute("src") || "" : "";
      }
      setContent(rec, content, stamp);
      rec.div.classList.add("kx-live");
      rec.div.classList.remove("kx-stale");
      shown++;
    });
    return shown;
  }

  // Asks the viewer for the saved page and shows its live content.
  function refresh() {
    var st = ed.st;
    var mine = ++round;
    var saved = savedPage(st);
    if (!st.pageExists || !wantsPage(st)) { say(""); return; }
    if (!saved) {
      liveElements(st).forEach(function (rec) { rec.div.classList.add("kx-stale"); });
      say("Live values: save the page to see them", false);
      return;
    }
    if (typeof window.fetch !== "function" || typeof window.DOMParser !== "function") {
      say("Live values: not in this browser", true);
      return;
    }
    say("Live values: asking the viewer...", false);
    var abort = typeof AbortController === "function" ? new AbortController() : null;
    var timer = window.setTimeout(function () { if (abort) abort.abort(); }, kTimeout);
    window.fetch(viewerAddress(st), { credentials: "same-origin", cache: "no-store",
      signal: abort ? abort.signal : undefined })
      .then(function (res) {
        if (!res.ok) throw new Error("the viewer answered " + res.status);
        return res.text();
      })
      .then(function (text) {
        window.clearTimeout(timer);
        if (mine !== round || !ui.check.checked) return;
        var doc = new DOMParser().parseFromString(text, "text/html");
        var shown = apply(doc, st, saved);
        tellReaders(doc, saved, "shown");
        var all = liveElements(st).length;
        say("Live values of " + new Date().toLocaleTimeString() +
          (shown < all ? " (" + (all - shown) + " changed: shown when saved)" : ""), false);
        document.body.setAttribute("data-live", "shown");
      })
      .catch(function (e) {
        window.clearTimeout(timer);
        if (mine !== round) return;
        var why = e && e.name === "AbortError" ? "the viewer did not answer in time" :
          "the viewer could not be reached";
        say("Live values: " + why, true);
        tellReaders(null, null, "failed");
        document.body.setAttribute("data-live", "failed");
      });
  }

  // The switch turned on or off.
  function toggle() {
    rememberSwitch(ui.check.checked);
    if (ui.check.checked) {
      refresh();
    } else {
      round++;
      showDrawn(ed.st);
      tellReaders(null, null, "off");
      say("");
      document.body.setAttribute("data-live", "off");
    }
  }

  // Adds the switch to the tools bar `bar` and starts the first fetch.
  function start(bar) {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready || ed.st.dataBroken) return;
    liveElements(ed.st).forEach(function (rec) { drawn[rec.v] = contentOf(rec); });
    var label = cbe.make("label", "kx-tool");
    label.title = "Show the live values, pass and fail pictures the viewer shows now";
    ui.check = cbe.make("input");
    ui.check.type = "checkbox";
    ui.check.name = "kxlive";
    ui.check.checked = switchedOn();
    ui.check.addEventListener("change", toggle);
    label.appendChild(ui.check);
    label.appendChild(document.createTextNode(" Live values"));
    ui.note = cbe.make("span", "kx-live-note");
    bar.appendChild(label);
    bar.appendChild(ui.note);
    if (ui.check.checked) refresh(); else document.body.setAttribute("data-live", "off");
    // The canvas follows the agents at the page's own refresh rate while
    // the editor stays open (never faster than kMinRefresh).
    var every = parseInt(ed.st.header && ed.st.header.refresh, 10);
    if (every > 0) {
      window.setInterval(function () {
        if (ui.check.checked && !ed.st.submitting && !document.hidden) refresh();
      }, Math.max(kMinRefresh, every) * 1000);
    }
  }

  return { start: start, refresh: refresh, onViewerPage: onViewerPage };
})();
