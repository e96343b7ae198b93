// drawing_tools.js: the editor's canvas edits like a drawing tool.
//
// Dragging and resizing snap to a grid once the tools bar's switch is on
// (with a step beside it; Alt while dragging does not snap). Shift+click adds an element to the selection or
// takes it out, and dragging a rectangle on empty canvas selects what it
// touches; a selection moves, nudges (arrow keys) and is deleted as one.
// The bar aligns a selection on its left, right, top or bottom edge or on
// its centres (across or down) and spreads it evenly across or down. The selected element, when it has a
// width and height, has resize handles. Every change goes into the posted
// state exactly as the forms' do: each changed element line into its vN
// field, then the page marked as changed.
//
// The page controller (korvadex.js) keeps its right-click and key
// handling; pressing, clicking, dragging and nudging elements are this
// script's alone, so that a group moves as one and snaps. It builds the
// tools bar the other tools (live_canvas.js, picker.js, help.js) add to and
// is the one global object `korvadexTools`.
"use strict";

var korvadexTools = (function () {
  // Pixels a press may wander before it counts as a drag.
  var kDragThreshold = 4;
  // The grid step when the operator has not chosen one: the grid the demo
  // map's background draws.
  var kDefaultStep = 20;
  var kMinStep = 2;
  var kMaxStep = 200;
  // Pixels an arrow key moves the selection (with Shift: the larger).
  var kNudge = 1;
  var kNudgeShift = 10;
  // The smallest size a resize leaves.
  var kMinSize = 1;
  // Where the snap settings are remembered, across pages.
  var kSnapKey = "korvadex-snap";
  var kStepKey = "korvadex-step";
  // Type codes drawn with a width and height (text, image, their links,
  // SNMP value); buttons, tests and summaries take only a position.
  var kSized = [0, 1, 2, 3, 7];
  // Type codes whose picture carries width and height attributes.
  var kPictures = [1, 3];

  var ed = null;
  var bar = null;
  // The selection besides the controller's one selected element: the
  // records of every element selected, the controller's one among them.
  var group = [];
  // The press or drag in progress: {kind: "move"|"band"|"resize", ...}.
  var press = null;
  // The resize handles of the selected element, by direction.
  var handles = {};
  // The controls of the bar.
  var snapBox = null;
  var stepBox = null;

  // ---------------------------------------------------------------------
  // Settings.

  function stored(key, fallback) {
    try {
      var v = window.localStorage.getItem(key);
      return v === null ? fallback : v;
    } catch (e) { return fallback; }
  }
  function remember(key, value) {
    try { window.localStorage.setItem(key, value); } catch (e) { /* no storage */ }
  }

  // The grid step in pixels.
  function step() {
    var n = parseInt(stepBox ? stepBox.value : kDefaultStep, 10);
    return isNaN(n) ? kDefaultStep : Math.min(kMaxStep, Math.max(kMinStep, n));
  }

  // `v` on the grid, unless snapping is off or `free` (Alt held).
  function snap(v, free) {
    if (free || !snapBox || !snapBox.checked) return Math.round(v);
    var s = step();
    return Math.round(v / s) * s;
  }

  // ---------------------------------------------------------------------
  // The selection.

  // The record of a drawn element block, or null.
  function recordOf(node) {
    var div = node && node.closest ? node.closest(".kx-el") : null;
    if (!div) return null;
    var list = ed.st.elements;
    for (var i = 0; i < list.length; i++) if (list[i].div === div) return list[i];
    return null;
  }

  // Makes `list` the selection; its last element is the controller's one.
  function setGroup(list) {
    group.forEach(function (rec) { rec.div.classList.remove("kx-grouped"); });
    group = list.filter(function (rec) { return rec && rec.div; });
    if (group.length > 1) group.forEach(function (rec) { rec.div.classList.add("kx-grouped"); });
    ed.select(group.length ? group[group.length - 1] : null);
    showHandles();
    document.body.setAttribute("data-selected", String(group.length));
  }

  // The selection as the controller may have changed it (a click selects
  // one element, a click on the page none).
  function current() {
    var one = ed.st.selected;
    if (!one) { if (group.length) setGroup([]); return group; }
    if (group.indexOf(one) < 0) setGroup([one]);
    return group;
  }

  // Adds an element to the selection, or takes it out.
  function toggle(rec) {
    var list = current().slice();
    var i = list.indexOf(rec);
    if (i >= 0) list.splice(i, 1); else list.push(rec);
    setGroup(list);
  }

  // ---------------------------------------------------------------------
  // Geometry.

  // An element's box on the page: {left, top, width, height}.
  function box(rec) {
    var p = cbe.position(rec.div);
    var s = cbe.size(rec.div);
    return { left: p.left, top: p.top, width: Math.round(s.width), height: Math.round(s.height) };
  }

  // True when an element of this record has a width and height.
  function sized(rec) {
    return kSized.indexOf(rec.code) >= 0;
  }

  // Moves each record to its place in `places` ([{rec, left, top}]) and
  // into the posted state: one change for the lot.
  function placeAll(places) {
    places.forEach(function (p) { ed.placeElement(p.rec, p.left, p.top); });
    showHandles();
  }

  // Gives an element a width and height, on the canvas and in its line.
  function resizeTo(rec, width, height, store) {
    width = Math.max(kMinSize, Math.round(width));
    height = Math.max(kMinSize, Math.round(height));
    cbe.sizeTo(rec.div, width, height);
    if (kPictures.indexOf(rec.code) >= 0) {
      var img = rec.div.querySelector("img");
      if (img) {
        img.setAttribute("width", width + "px");
        img.setAttribute("height", height + "px");
      }
    }
    if (!store || (rec.width === String(width) && rec.height === String(height))) return;
    rec.width = String(width);
    rec.height = String(height);
    ed.storeElement(rec);
    ed.markDirty("page");
  }

  // ---------------------------------------------------------------------
  // Align and distribute.

  // The selection, or null after telling the operator how to make one of
  // at least `least` elements.
  function selectionOf(least) {
    var list = current();
    if (list.length >= least) return list;
    ed.notify("Select " + least + " or more elements first: Shift+click them, or drag a " +
      "rectangle around them on the empty page.", true);
    return null;
  }

  // Lines the selection up on one edge: "left", "right", "top", "bottom".
  function align(edge) {
    var list = selectionOf(2);
    if (!list) return;
    var boxes = list.map(box);
    var lefts = boxes.map(function (b) { return b.left; });
    var tops = boxes.map(function (b) { return b.top; });
    var rights = boxes.map(function (b) { return b.left + b.width; });
    var bottoms = boxes.map(function (b) { return b.top + b.height; });
    // The centres line up on the middle of the selection's extent.
    var at = {
      left: Math.min.apply(null, lefts), top: Math.min.apply(null, tops),
      right: Math.max.apply(null, rights), bottom: Math.max.apply(null, bottoms),
      centre: (Math.min.apply(null, lefts) + Math.max.apply(null, rights)) / 2,
      middle: (Math.min.apply(null, tops) + Math.max.apply(null, bottoms)) / 2
    }[edge];
    placeAll(list.map(function (rec, i) {
      var b = boxes[i];
      return {
        rec: rec,
        left: edge === "left" ? at : edge === "right" ? at - b.width :
          edge === "centre" ? Math.round(at - b.width / 2) : b.left,
        top: edge === "top" ? at : edge === "bottom" ? at - b.height :
          edge === "middle" ? Math.round(at - b.height / 2) : b.top
      };
    }));
  }

  // Spreads the selection evenly, "across" (left to right) or "down": the
  // outer two stay, the gaps between neighbours become equal.
  function distribute(way) {
    var list = selectionOf(3);
    if (!list) return;
    var across = way === "across";
    var items = list.map(function (rec) { return { rec: rec, b: box(rec) }; });
    var start = function (it) { return across ? it.b.left : it.b.top; };
    var length = function (it) { return across ? it.b.width : it.b.height; };
    items.sort(function (x, y) { return start(x) - start(y); });
    var first = items[0];
    var last = items[items.length - 1];
    var used = items.reduce(function (sum, it) { return sum + length(it); }, 0);
    var gap = (start(last) + length(last) - start(first) - used) / (items.length - 1);
    var at = start(first);
    placeAll(items.map(function (it) {
      var p = { rec: it.rec, left: across ? at : it.b.left, top: across ? it.b.top : at };
      at += length(it) + gap;
      return p;
    }));
  }

  // Deletes the selection after asking: the lines of all but one are
  // emptied (an empty line is never written) and the last goes by its
  // delete command, so the page comes back once.
  function deleteGroup(list) {
    if (!ed.mapUsable()) return;
    if (!window.confirm("Delete these " + list.length + " elements?")) return;
    var sorted = list.slice().sort(function (a, b) { return a.v - b.v; });
    var last = sorted.pop();
    sorted.forEach(function (rec) { rec.field.value = ""; });
    ed.post("De," + last.v, { page: true });
  }

  // ---------------------------------------------------------------------
  // Resize handles.

  // Shows the handles of the one selected element, when it has a size.
  function showHandles() {
    var rec = group.length === 1 ? group[0] : null;
    var show = !!(rec && sized(rec) && !press);
    Object.keys(handles).forEach(function (dir) {
      var h = handles[dir];
      h.style.display = show ? "block" : "none";
      if (!show) return;
      var r = rec.div.getBoundingClientRect();
      var x = r.left + window.scrollX;
      var y = r.top + window.scrollY;
      var cx = dir === "s" ? x + r.width / 2 : x + r.width;
      var cy = dir === "e" ? y + r.height / 2 : y + r.height;
      h.style.left = Math.round(cx - 4) + "px";
      h.style.top = Math.round(cy - 4) + "px";
    });
  }

  function buildHandles() {
    ["e", "s", "se"].forEach(function (dir) {
      var h = cbe.make("div", "kx-handle kx-handle-" + dir);
      h.setAttribute("data-handle", dir);
      h.title = "Drag to resize (Alt: without the grid)";
      h.style.display = "none";
      document.body.appendChild(h);
      handles[dir] = h;
    });
  }

  // ---------------------------------------------------------------------
  // Pressing and dragging.

  // The rubber band of a rectangle selection.
  var band = null;

  // A press on the page: on a handle (resize), on an element (move, or
  // with Shift a change of the selection) or on empty canvas (rectangle).
  function onPointerDown(ev) {
    if (!ev.isPrimary || ev.button !== 0 || press || ed.st.submitting) return;
    var t = ev.target;
    if (ed.inOverlay(t) || (t.closest && t.closest(".kx-help"))) return;
    var handle = t.closest ? t.closest(".kx-handle") : null;
    if (handle && group.length === 1) {
      ev.stopPropagation();
      ev.preventDefault();
      var b = box(group[0]);
      press = { kind: "resize", dir: handle.getAttribute("data-handle"), rec: group[0], x: ev.pageX,
        y: ev.pageY, width: b.width, height: b.height, moved: false, pointer: ev.pointerId };
      return;
    }
    var rec = recordOf(t);
    if (rec) {
      ev.stopPropagation();
      if (ev.shiftKey) {
        toggle(rec);
        return;
      }
      press = { kind: "move", rec: rec, x: ev.pageX, y: ev.pageY, moved: false, pointer: ev.pointerId,
        down: ev };
      return;
    }
    if (ed.isTyping(t) || (t.closest && t.closest("a"))) return;
    press = { kind: "band", x: ev.pageX, y: ev.pageY, moved: false, pointer: ev.pointerId,
      keep: ev.shiftKey ? group.slice() : [] };
  }

  // The rectangle from the press `p` to (x, y), in page pixels.
  function bandRect(p, x, y) {
    return {
      left: Math.min(p.x, x), top: Math.min(p.y, y),
      right: Math.max(p.x, x), bottom: Math.max(p.y, y)
    };
  }

  function onPointerMove(ev) {
    if (!press || ev.pointerId !== press.pointer) return;
    var dx = ev.pageX - press.x;
    var dy = ev.pageY - press.y;
    var z = cbe.zoom();
    if (!press.moved) {
      if (Math.abs(dx) < kDragThreshold && Math.abs(dy) < kDragThreshold) return;
      press.moved = true;
      beginDrag();
    }
    ev.preventDefault();
    // The page moves by the pointer's way in the page's own pixels.
    dx /= z;
    dy /= z;
    if (press.kind === "move") {
      var lead = press.start[0];
      var left = snap(lead.left + dx, ev.altKey) - lead.left;
      var top = snap(lead.top + dy, ev.altKey) - lead.top;
      press.start.forEach(function (s) {
        cbe.moveTo(s.rec.div, Math.max(0, s.left + left), Math.max(0, s.top + top));
      });
      press.offset = { left: left, top: top };
    } else if (press.kind === "resize") {
      var w = press.dir === "s" ? press.width : snap(press.width + dx, ev.altKey);
      var h = press.dir === "e" ? press.height : snap(press.height + dy, ev.altKey);
      resizeTo(press.rec, w, h, false);
      press.size = { width: Math.max(kMinSize, w), height: Math.max(kMinSize, h) };
    } else {
      var r = bandRect(press, ev.pageX, ev.pageY);
      cbe.moveTo(band, r.left / z, r.top / z);
      cbe.sizeTo(band, (r.right - r.left) / z, (r.bottom - r.top) / z);
    }
  }

  // The press moved far enough: a drag begins.
  function beginDrag() {
    ed.hideAll();
    if (press.kind === "move") {
      var list = current();
      if (list.indexOf(press.rec) < 0) setGroup([press.rec]); else ed.select(press.rec);
      var moving = group.indexOf(press.rec) >= 0 ? group : [press.rec];
      // The pressed element leads: it snaps, the others keep their distance.
      moving = [press.rec].concat(moving.filter(function (r) { return r !== press.rec; }));
      press.start = moving.map(function (rec) {
        var p = cbe.position(rec.div);
        rec.div.classList.add("kx-dragging");
        return { rec: rec, left: p.left, top: p.top };
      });
      press.offset = { left: 0, top: 0 };
    } else if (press.kind === "band") {
      band = cbe.make("div", "kx-band");
      document.body.appendChild(band);
    }
    showHandles();
  }

  function onPointerUp(ev) {
    if (!press || ev.pointerId !== press.pointer) return;
    var p = press;
    press = null;
    if (!p.moved) {
      // A click on an element: select it and open its menu, as ever.
      if (p.kind === "move") {
        setGroup([p.rec]);
        ed.openMenu("menu1", ev.pageX + 2, ev.pageY + 2);
      } else if (p.kind === "band") {
        // A click on the empty page drops the selection (Shift keeps it).
        setGroup(p.keep);
      }
      showHandles();
      return;
    }
    if (p.kind === "move") {
      p.start.forEach(function (s) { s.rec.div.classList.remove("kx-dragging"); });
      placeAll(p.start.map(function (s) {
        return { rec: s.rec, left: s.left + p.offset.left, top: s.top + p.offset.top };
      }));
    } else if (p.kind === "resize") {
      if (p.size) resizeTo(p.rec, p.size.width, p.size.height, true);
    } else {
      var r = bandRect(p, ev.pageX, ev.pageY);
      band.remove();
      band = null;
      var hit = ed.st.elements.filter(function (rec) {
        if (!rec.div) return false;
        var b = rec.div.getBoundingClientRect();
        var x = b.left + window.scrollX;
        var y = b.top + window.scrollY;
        return x < r.right && x + b.width > r.left && y < r.bottom && y + b.height > r.top;
      });
      setGroup(p.keep.concat(hit.filter(function (rec) { return p.keep.indexOf(rec) < 0; })));
    }
    showHandles();
  }

  // Escape, or a lost pointer, gives the drag up and puts everything back.
  function cancelPress() {
    var p = press;
    if (!p) return false;
    press = null;
    if (p.moved && p.kind === "move") {
      p.start.forEach(function (s) {
        s.rec.div.classList.remove("kx-dragging");
        cbe.moveTo(s.rec.div, s.left, s.top);
      });
    } else if (p.moved && p.kind === "resize") {
      resizeTo(p.rec, p.width, p.height, false);
      cbe.sizeTo(p.rec.div, p.rec.width === "" ? null : p.width, p.rec.height === "" ? null : p.height);
    }
    if (band) { band.remove(); band = null; }
    showHandles();
    return p.moved;
  }

  // ---------------------------------------------------------------------
  // Keys: the selection's nudge (one element or many: the only nudge),
  // a group's delete, select all, Escape. One element alone is the
  // controller's (korvadex.js) to delete.

  function onKey(ev) {
    if (ed.st.submitting) return;
    if (ev.key === "Escape") {
      if (cancelPress()) { ev.preventDefault(); ev.stopImmediatePropagation(); return; }
      // Escape closes an open menu or form first (korvadex.js).
      var menuOpen = ["menum", "menu1", "menuHS"].some(function (id) { return cbe.visible(id); });
      if (!ed.formOpen() && !menuOpen) setGroup([]);
      return;
    }
    var t = ev.target;
    if (ed.isTyping(t) || (t.closest && t.closest(".AltBox, .kx-status")) || ed.formOpen()) return;
    if ((ev.ctrlKey || ev.metaKey) && !ev.altKey && (ev.key === "a" || ev.key === "A")) {
      ev.preventDefault();
      ev.stopImmediatePropagation();
      setGroup(ed.st.elements.filter(function (rec) { return !!rec.div; }));
      return;
    }
    var list = current();
    if (!list.length || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    var steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (steps[ev.key]) {
      ev.preventDefault();
      ev.stopImmediatePropagation();
      ed.hideMenus();
      var d = ev.shiftKey ? kNudgeShift : kNudge;
      var boxes = list.map(box);
      // The group keeps its shape: it stops as a whole at the page's edge.
      var minLeft = Math.min.apply(null, boxes.map(function (b) { return b.left; }));
      var minTop = Math.min.apply(null, boxes.map(function (b) { return b.top; }));
      var dx = Math.max(-minLeft, steps[ev.key][0] * d);
      var dy = Math.max(-minTop, steps[ev.key][1] * d);
      placeAll(list.map(function (rec, i) {
        return { rec: rec, left: boxes[i].left + dx, top: boxes[i].top + dy };
      }));
      return;
    }
    if ((ev.key === "Delete" || ev.key === "Backspace") && list.length > 1) {
      ev.preventDefault();
      ev.stopImmediatePropagation();
      ed.hideMenus();
      deleteGroup(list);
    }
  }

  // ---------------------------------------------------------------------
  // The tools bar.

  // A button of the bar.
  function button(text, title, name, fn) {
    var b = cbe.make("button", "kx-tool", text);
    b.type = "button";
    b.title = title;
    b.name = name;
    b.addEventListener("click", function (ev) {
      ev.stopPropagation();
      // The keys go on acting on the canvas, not on the button.
      b.blur();
      fn();
    });
    bar.appendChild(b);
    return b;
  }

  function buildBar() {
    bar = cbe.make("div", "kx-status kx-toolbar");
    bar.id = "kx-toolbar";
    var snapLabel = cbe.make("label", "kx-tool");
    snapLabel.title = "Dragging and resizing snap to the grid (hold Alt while dragging for free placing)";
    snapBox = cbe.make("input");
    snapBox.type = "checkbox";
    snapBox.name = "kxsnap";
    // Off until the operator turns it on: a drag lands where it is let go.
    snapBox.checked = stored(kSnapKey, "off") === "on";
    snapBox.addEventListener("change", function () {
      remember(kSnapKey, snapBox.checked ? "on" : "off");
    });
    snapLabel.appendChild(snapBox);
    snapLabel.appendChild(document.createTextNode(" Snap "));
    stepBox = cbe.make("input");
    stepBox.type = "number";
    stepBox.name = "kxstep";
    stepBox.min = String(kMinStep);
    stepBox.max = String(kMaxStep);
    stepBox.value = stored(kStepKey, String(kDefaultStep));
    stepBox.title = "Grid step in pixels";
    stepBox.addEventListener("change", function () {
      stepBox.value = String(step());
      remember(kStepKey, stepBox.value);
    });
    snapLabel.appendChild(stepBox);
    snapLabel.appendChild(document.createTextNode(" px"));
    bar.appendChild(snapLabel);
    bar.appendChild(cbe.make("span", "kx-sep"));
    button("\u21e4", "Align the selected elements on their left edge", "kxalignleft",
      function () { align("left"); });
    button("\u21e5", "Align the selected elements on their right edge", "kxalignright",
      function () { align("right"); });
    button("\u2912", "Align the selected elements on their top edge", "kxaligntop",
      function () { align("top"); });
    button("\u2913", "Align the selected elements on their bottom edge", "kxalignbottom",
      function () { align("bottom"); });
    button("\u2016", "Align the selected elements on their centres, one above the other", "kxaligncentre",
      function () { align("centre"); });
    button("\u2550", "Align the selected elements on their middles, side by side in a row", "kxalignmiddle",
      function () { align("middle"); });
    button("\u2194", "Spread the selected elements evenly from left to right", "kxspreadacross",
      function () { distribute("across"); });
    button("\u2195", "Spread the selected elements evenly from top to bottom", "kxspreaddown",
      function () { distribute("down"); });
    bar.appendChild(cbe.make("span", "kx-sep"));
    document.body.appendChild(bar);
  }

  // ---------------------------------------------------------------------
  // Set-up.

  function init() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready) return;
    buildBar();
    if (!ed.st.dataBroken) {
      buildHandles();
      document.addEventListener("pointerdown", onPointerDown, true);
      document.addEventListener("pointermove", onPointerMove, true);
      document.addEventListener("pointerup", onPointerUp, true);
      document.addEventListener("pointercancel", function (ev) {
        if (press && ev.pointerId === press.pointer) cancelPress();
      }, true);
      document.addEventListener("keydown", onKey, true);
      // No text selection while a rectangle is drawn or an element pressed,
      // and no dragging of an element's picture by the browser.
      document.addEventListener("mousedown", function (ev) {
        if (press && (press.kind === "band" || press.kind === "move")) ev.preventDefault();
      }, true);
      document.addEventListener("dragstart", function (ev) {
        if (recordOf(ev.target)) ev.preventDefault();
      }, true);
      document.addEventListener("keyup", function () { current(); showHandles(); });
      document.addEventListener("contextmenu", function (ev) {
        var rec = recordOf(ev.target);
        if (rec && group.indexOf(rec) < 0) setGroup([rec]);
      }, true);
      window.addEventListener("resize", showHandles);
      if (ed.st.selected) setGroup([ed.st.selected]);
    }
    if (window.korvadexLive) window.korvadexLive.start(bar);
  }

  cbe.ready(init);

  return {
    bar: function () { return bar; },
    selection: function () { return current().slice(); },
    setSelection: setGroup,
    align: align,
    distribute: distribute
  };
})();
