// finding.js: helps the operator find things in the editor.
//
// Every menu entry says what it does when the pointer rests on it; the
// buttons that create say so ("Create page", "Create map"); a map without
// pages says what to do first; the page's footer moves below the lowest
// element, so that it never covers one; and the page zooms in, out and to
// fit (the bars keep their size). Only the page in the
// browser changes: the editor page's bytes stay as they are.
"use strict";

var korvadexFinding = (function () {
  // The hint of each menu entry, by its label.
  var kHints = {
    "Add Element": "Add a text element where the page was last clicked (the palette at the top adds any kind)",
    "Copy element": "Copy this element through its form, to change the copy before it is made",
    "Copy file": "Copy this map, with its unsaved changes, to a new map file",
    "Copy page": "Copy this page, with its elements, to a new page",
    "Delete file": "Delete this map file (the editor without a map name can restore it)",
    "Delete page": "Delete this page and its elements; the map file is written at once",
    "Delete this element": "Delete this element (asks first; Undo takes it back)",
    "Discard changes": "Go back to the map file as it was last saved",
    "History of this map": "The versions kept before saves, restores and deletions; restore one",
    "Modify HREFs": "The map's table of link targets",
    "Modify SNMPs": "The map's table of SNMP tests (each SNMP element's own form is simpler)",
    "Modify Title, Background": "The page's title, header text, refresh and background",
    "Modify this element": "Change this element: its kind, text, picture, link, place and size",
    "New file": "Create a new, empty map file",
    "New page": "Create a new page in this map",
    "Open Page": "Open the page chosen in the list",
    "Redo": "Make the last change taken back again (Ctrl+Y)",
    "Save All": "Write every change to the map file (Ctrl+S)",
    "Undo": "Take back the last change (Ctrl+Z)",
    "View this page": "Open this page in the viewer, as the map file holds it"
  };
  // The labels of the buttons that create.
  var kCreatePage = "Create page";
  var kCopyPage = "Copy page";
  var kCreateMap = "Create map";
  var kCopyMap = "Copy map";
  // What a map without pages says first.
  var kEmptyMapHint = "This map has no page yet. First: Menu \u2192 New page, give it a name and " +
    "Create page; then Add (bottom left) shows the palette: choose a device and click the page.";
  // Pixels between the lowest element and the footer.
  var kFooterGap = 12;
  // Where the footer and its logo stand when nothing is lower.
  var kFooterTop = 520;
  var kLogoBelowFooter = 10;

  // The zoom steps of "+" and "-", and the bounds of "Fit".
  var kZoomSteps = [0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 2, 3];
  // Pixels left free around the page's elements by "Fit".
  var kFitMargin = 24;
  // Where this tab remembers its zoom, across posts.
  var kZoomKey = "korvadex-zoom";
  // The bars that keep their size whatever the zoom.
  var kBars = ["kx-status", "kx-toolbar", "kx-palette"];

  var ed = null;
  var zoomLabel = null;

  // Zooms the page to `z` (the bars keep their size).
  function setZoom(z) {
    z = Math.min(kZoomSteps[kZoomSteps.length - 1], Math.max(kZoomSteps[0], z));
    document.documentElement.style.zoom = z === 1 ? "" : String(z);
    kBars.forEach(function (id) {
      var bar = cbe.find(id);
      if (bar) bar.style.zoom = z === 1 ? "" : String(1 / z);
    });
    if (zoomLabel) zoomLabel.textContent = Math.round(z * 100) + "%";
    try { window.sessionStorage.setItem(kZoomKey, String(z)); } catch (e) { /* no storage */ }
  }

  // The next zoom step up (`way` 1) or down (-1) from the zoom now.
  function step(way) {
    var z = cbe.zoom();
    var next = way > 0 ? kZoomSteps.filter(function (s) { return s > z + 0.001; })[0]
      : kZoomSteps.filter(function (s) { return s < z - 0.001; }).pop();
    setZoom(next === undefined ? z : next);
  }

  // The zoom that shows every element in the window.
  function fit() {
    var right = 0;
    var bottom = 0;
    ed.st.elements.forEach(function (rec) {
      if (!rec.div) return;
      var p = cbe.position(rec.div);
      var s = cbe.size(rec.div);
      right = Math.max(right, p.left + s.width);
      bottom = Math.max(bottom, p.top + s.height);
    });
    if (!right || !bottom) { setZoom(1); return; }
    setZoom(Math.min(window.innerWidth / (right + kFitMargin), window.innerHeight / (bottom + kFitMargin)));
  }

  // The zoom buttons of the tools bar, and the zoom this tab had.
  function addZoom() {
    var bar = window.korvadexTools && window.korvadexTools.bar();
    if (bar) {
      var make = function (text, name, hint, fn) {
        var b = cbe.make("button", "kx-tool", text);
        b.type = "button";
        b.name = name;
        b.title = hint;
        b.addEventListener("click", function (ev) { ev.stopPropagation(); b.blur(); fn(); });
        bar.appendChild(b);
        return b;
      };
      make("\u2212", "kxzoomout", "Zoom out (key -)", function () { step(-1); });
      zoomLabel = make("100%", "kxzoomreset", "Back to the page's own size (key 0)", function () { setZoom(1); });
      make("+", "kxzoomin", "Zoom in (key +)", function () { step(1); });
      make("Fit", "kxzoomfit", "Zoom so that every element is in the window", fit);
    }
    var kept = 1;
    try { kept = parseFloat(window.sessionStorage.getItem(kZoomKey)) || 1; } catch (e) { kept = 1; }
    setZoom(kept);
    document.addEventListener("keydown", function (ev) {
      if (ev.ctrlKey || ev.metaKey || ev.altKey || ed.isTyping(ev.target) || ed.formOpen()) return;
      if (ev.key === "+") step(1);
      else if (ev.key === "-") step(-1);
      else if (ev.key === "0") setZoom(1);
    });
  }

  function addHints() {
    document.querySelectorAll(".menuBox a, .menuBoxm a").forEach(function (a) {
      var hint = kHints[a.textContent.trim()];
      if (hint && !a.title) a.title = hint;
    });
  }

  // The labels of the page and map file forms' buttons, by what they do.
  function relabel() {
    var dob = document.forms.Pges && document.forms.Pges.elements.namedItem("dob");
    if (dob) dob.value = ed.st.pageMode === "Copy" ? kCopyPage : kCreatePage;
    var macfdo = document.forms.ACFile && document.forms.ACFile.elements.namedItem("macfdo");
    if (macfdo) macfdo.value = ed.st.fileMode === "Fcopy" ? kCopyMap : kCreateMap;
  }

  // Moves the footer and its logo below the lowest element.
  function placeFooter() {
    var lowest = 0;
    ed.st.elements.forEach(function (rec) {
      if (!rec.div) return;
      var b = rec.div.getBoundingClientRect();
      lowest = Math.max(lowest, b.bottom + window.scrollY);
    });
    var top = Math.max(kFooterTop, Math.ceil(lowest) + kFooterGap);
    var footer = cbe.find("footer");
    var logo = cbe.find("footlogo");
    if (footer) footer.style.top = top + "px";
    if (logo) logo.style.top = (top + kLogoBelowFooter) + "px";
  }

  function start() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready) return;
    addHints();
    relabel();
    // After the tools, which build the bar.
    window.setTimeout(addZoom, 0);
    placeFooter();
    document.addEventListener("pointerup", function () { window.setTimeout(placeFooter, 0); });
    document.addEventListener("keyup", placeFooter);
    if (ed.pageNames().length === 0 && !(typeof window.msg === "string" && window.msg)) {
      ed.notify(kEmptyMapHint);
    }
  }

  cbe.ready(start);

  // The page and map file forms call it when they open in a mode.
  return { relabel: function () { if (ed) relabel(); } };
})();
