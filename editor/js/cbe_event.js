// cbe_event.js: pointer and drag handling for the map editor.
//
// cbe.draggable(el, handlers) turns a block into something that can be
// clicked or dragged with a mouse, a pen or a finger. A press that moves
// less than a few pixels is a click; anything further is a drag. Escape
// during a drag gives it up and puts the block back.
"use strict";

(function (cbe) {
  // Pixels a press may wander before it counts as a drag.
  var kDragThreshold = 4;

  // The drag in progress, or null; only one at a time.
  var active = null;

  // Ends the drag in progress; `how` is "end" or "cancel".
  function finish(how, ev) {
    var d = active;
    if (!d) return;
    active = null;
    try {
      if (d.el.hasPointerCapture && d.el.hasPointerCapture(d.pointerId)) {
        d.el.releasePointerCapture(d.pointerId);
      }
    } catch (e) { /* the pointer is gone already */ }
    d.el.classList.remove("kx-dragging");
    if (!d.dragging) {
      if (how === "end" && d.h.onClick) d.h.onClick(ev || d.downEvent);
      return;
    }
    if (how === "end") {
      if (d.h.onEnd) d.h.onEnd(d.dx, d.dy, ev);
    } else if (d.h.onCancel) {
      d.h.onCancel();
    }
  }

  // Makes `el` clickable and draggable. handlers (all optional):
  //   onStart(ev)       a drag begins (the press moved far enough)
  //   onMove(dx, dy)    the pointer is dx, dy pixels from where it was pressed
  //   onEnd(dx, dy, ev) the drag ended with the button released
  //   onCancel()        the drag was given up (Escape, lost pointer)
  //   onClick(ev)       the press ended without a drag
  // Only the primary button drags; the handlers see pixel offsets from the
  // press, so the caller decides what moves.
  function draggable(el, handlers) {
    var h = handlers || {};
    el.addEventListener("pointerdown", function (ev) {
      if (!ev.isPrimary || ev.button !== 0 || active) return;
      active = {
        el: el, h: h, pointerId: ev.pointerId, downEvent: ev,
        x: ev.clientX, y: ev.clientY, dx: 0, dy: 0, dragging: false
      };
      try { el.setPointerCapture(ev.pointerId); } catch (e) { /* ignore */ }
    });
    el.addEventListener("pointermove", function (ev) {
      var d = active;
      if (!d || d.el !== el || ev.pointerId !== d.pointerId) return;
      d.dx = ev.clientX - d.x;
      d.dy = ev.clientY - d.y;
      if (!d.dragging) {
        if (Math.abs(d.dx) < kDragThreshold && Math.abs(d.dy) < kDragThreshold) return;
        d.dragging = true;
        el.classList.add("kx-dragging");
        if (h.onStart) h.onStart(ev);
      }
      if (h.onMove) h.onMove(d.dx, d.dy);
      ev.preventDefault();
    });
    el.addEventListener("pointerup", function (ev) {
      if (active && active.el === el && ev.pointerId === active.pointerId) finish("end", ev);
    });
    el.addEventListener("pointercancel", function (ev) {
      if (active && active.el === el && ev.pointerId === active.pointerId) finish("cancel", ev);
    });
    // Keep the browser's own image dragging and text selection out of the way.
    el.addEventListener("dragstart", function (ev) { ev.preventDefault(); });
    el.addEventListener("mousedown", function (ev) {
      if (ev.button === 0) ev.preventDefault();
    });
  }

  // True while a drag is in progress.
  function dragging() {
    return !!(active && active.dragging);
  }

  // Gives up the drag in progress, if any; true when there was one.
  function cancelDrag() {
    if (!active) return false;
    finish("cancel", null);
    return true;
  }

  document.addEventListener("keydown", function (ev) {
    if (ev.key === "Escape" && dragging()) {
      cancelDrag();
      ev.preventDefault();
      ev.stopImmediatePropagation();
    }
  }, true);

  cbe.draggable = draggable;
  cbe.dragging = dragging;
  cbe.cancelDrag = cancelDrag;
})(cbe);
