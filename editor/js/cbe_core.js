// cbe_core.js: the small DOM helpers the map editor uses.
//
// Everything lives in the one global object `cbe` so that the editor page's
// own names (nels, dlm, msg, hrefs, snmps and the entry points) stay free.
// Plain DOM, no framework; loaded in the page head, before the body exists,
// so nothing here touches the document at load time.
"use strict";

var cbe = (function () {
  // The element with this id, or null.
  function find(id) {
    return typeof id === "string" ? document.getElementById(id) : id;
  }

  // Makes a block visible (an id or an element); returns it.
  function show(el) {
    el = find(el);
    if (el) el.style.display = "block";
    return el;
  }

  // Hides a block (an id or an element); returns it.
  function hide(el) {
    el = find(el);
    if (el) el.style.display = "none";
    return el;
  }

  // True when the block is shown (its computed display is not "none").
  function visible(el) {
    el = find(el);
    return !!el && el.isConnected && getComputedStyle(el).display !== "none";
  }

  // The block's position on the page, in pixels, as {left, top}: its own
  // style values when it has them, else where layout put it.
  function position(el) {
    el = find(el);
    var left = parseFloat(el.style.left);
    var top = parseFloat(el.style.top);
    if (isNaN(left) || isNaN(top)) {
      var r = el.getBoundingClientRect();
      if (isNaN(left)) left = r.left + window.scrollX;
      if (isNaN(top)) top = r.top + window.scrollY;
    }
    return { left: Math.round(left), top: Math.round(top) };
  }

  // Moves a block to the page position (left, top) in pixels.
  function moveTo(el, left, top) {
    el = find(el);
    el.style.left = Math.round(left) + "px";
    el.style.top = Math.round(top) + "px";
  }

  // Gives a block a size in pixels; a width or height that is null is left.
  function sizeTo(el, width, height) {
    el = find(el);
    if (width != null) el.style.width = Math.round(width) + "px";
    if (height != null) el.style.height = Math.round(height) + "px";
  }

  // The block's outer size in the page's own pixels (as its style sets
  // them, whatever the editor's zoom), as {width, height}.
  function size(el) {
    el = find(el);
    var r = el.getBoundingClientRect();
    var z = el.currentCSSZoom || 1;
    return { width: r.width / z, height: r.height / z };
  }

  // The editor's zoom of the page (1: none). Pointer positions are in the
  // window's pixels: divided by it they are the page's.
  function zoom() {
    return parseFloat(document.documentElement.style.zoom) || 1;
  }

  // Shows a block at the page position (left, top), kept inside the window
  // so that a menu opened near an edge stays readable.
  function showAt(el, left, top) {
    el = show(el);
    if (!el) return el;
    var s = size(el);
    var maxLeft = window.scrollX + document.documentElement.clientWidth - s.width - 4;
    var maxTop = window.scrollY + document.documentElement.clientHeight - s.height - 4;
    moveTo(el, Math.max(window.scrollX + 4, Math.min(left, maxLeft)),
      Math.max(window.scrollY + 4, Math.min(top, maxTop)));
    return el;
  }

  // Creates an element with a class and optional text.
  function make(tag, className, text) {
    var el = document.createElement(tag);
    if (className) el.className = className;
    if (text != null) el.textContent = text;
    return el;
  }

  // A tools-style button named `name` with the hint `hint` that runs fn()
  // when clicked (and never submits a form it stands in).
  function button(text, name, hint, fn) {
    var b = make("button", "kx-tool", text);
    b.type = "button";
    b.name = name;
    b.title = hint;
    b.addEventListener("click", function (ev) { ev.preventDefault(); fn(); });
    return b;
  }

  // The named control of a form (forms reached by their name), or null.
  function field(formName, name) {
    var form = document.forms[formName];
    if (!form) return null;
    var f = form.elements.namedItem(name);
    // Several controls of one name come back as a list: take the first.
    if (f && !(f instanceof Element) && f.length) f = f[0];
    return f;
  }

  // Runs fn once the document is parsed (at once when it already is).
  function ready(fn) {
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", fn);
    } else {
      fn();
    }
  }

  return {
    find: find, show: show, hide: hide, visible: visible,
    position: position, moveTo: moveTo, sizeTo: sizeTo, size: size,
    showAt: showAt, make: make, button: button, field: field, ready: ready, zoom: zoom
  };
})();
