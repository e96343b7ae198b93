// help.js: help where it is needed.
//
// "?" (or the bar's "?" button) shows the keyboard and mouse shortcuts;
// every field of the overlay's forms says what it takes when the pointer
// rests on it; and the SNMP test form explains its "Expected" syntax with a
// worked example. The one global object `korvadexHelp`.
"use strict";

var korvadexHelp = (function () {
  // The shortcuts, as the help box lists them: [keys, what they do].
  var kShortcuts = [
    ["Click", "select an element and open its menu"],
    ["Drag", "move an element, or the whole selection"],
    ["Alt + drag", "move or resize without snapping to the grid"],
    ["Shift + click", "add an element to the selection, or take it out"],
    ["Drag on empty page", "select every element the rectangle touches"],
    ["Ctrl + A", "select every element"],
    ["Arrow keys", "move the selection 1 pixel (with Shift: 10)"],
    ["Delete", "delete the selection (asks first)"],
    ["Enter", "open the selected element's menu"],
    ["Right-click, M", "open the main menu"],
    ["Ctrl + S", "save the map file"],
    ["Ctrl + Z, Ctrl + Y", "undo, redo (Ctrl + Shift + Z redoes too)"],
    ["Ctrl + C, Ctrl + X", "copy, cut the selection (with its SNMP tests and HREFs)"],
    ["Ctrl + V", "paste: on this page, another page or another map"],
    ["Ctrl + D", "duplicate the selection"],
    ["+, -, 0", "zoom in, out, back to the page's own size"],
    ["Palette, then click", "add an element of that kind where you click (or drag the kind there)"],
    ["Escape", "close a menu or form, give up a drag, or drop the selection"],
    ["?", "show or hide this help"]
  ];
  // What each form field takes: form name -> field name -> text.
  var kTips = {
    Updates: {
      nam: "The element's name: the alt text of a picture; for an SNMP test or value the agent's " +
        "address (host or host:port); for a summary the page whose tests it sums up",
      etype: "What the element is: text, a picture, a button, an SNMP test picture, a summary " +
        "of another page's tests, or a value read by SNMP",
      aref: "Where the element links to (an HREF), or for an SNMP test or value the test it uses",
      url: "The text (HTML), the picture's address, the button's label, or for SNMP elements the " +
        "community (it is never shown on the page)",
      kxpass: "The picture shown while every test of the summarised page passes",
      kxfail: "The picture shown while any test of the summarised page fails",
      fcol: "Text colour: a name (navy) or #rrggbb; empty for the page's own",
      bcol: "Background colour: a name or #rrggbb; empty for none",
      kxtop: "Pixels from the top of the page",
      kxleft: "Pixels from the left of the page",
      kxwidth: "Width in pixels; empty to fit the content",
      kxheight: "Height in pixels; empty to fit the content"
    },
    UpdHref: {
      mupdhlst: "The HREFs of the map: choose one to change or delete it",
      mupdhind: "The HREF's number, 0 to 98; empty with Add for the next free one",
      mupdhval: "The link target; %s in it stands for the linking element's name"
    },
    UpdSnmp: {
      mupdslst: "The SNMP tests of the map: choose one to change or delete it",
      mupdsind: "The test's number, 0 to 98; empty with Add for the next free one",
      mupdsval: "Where the test's pictures link to",
      mupdstst: "What the value read must be for the test to pass; see the example below",
      mupdsoid: "The OID to read, numeric and dotted (.1.3.6.1.2.1.1.3.0)",
      mupdsimg: "The picture shown while the test passes",
      mupdsimb: "The picture shown while the test fails or the agent does not answer"
    },
    Title: {
      titl: "The page's title, in the browser's tab",
      head: "HTML written at the top of the page",
      refr: "Seconds between reloads of the page on the wall screen; empty or 0 for never",
      back: "The page's background picture"
    },
    Pges: {
      page: "The new page's name, as the map and the addresses name it",
      titl: "The page's title, in the browser's tab",
      head: "HTML written at the top of the page",
      refr: "Seconds between reloads of the page on the wall screen; empty or 0 for never",
      back: "The page's background picture"
    },
    ACFile: {
      macfile: "The new map file's name, without .csv"
    }
  };
  // The explanation under the SNMP test form's "Expected" field.
  var kThresholdHelp =
    "Expected: each item is a value followed by its operator, and the value read must meet " +
    "every item, read as \"item operator value read\". Example: \"0 <= 90 >\" passes from 0 " +
    "up to 90 (0 <= value and 90 > value, so 90 itself fails); \"30 >=\" passes at 30 or " +
    "less. Numbers take =, <=, <, >=, >, !=; quoted text takes eq or neq (\"up\" eq). " +
    "Empty: the test passes whenever the agent answers.";

  var box = null;

  // Shows or hides the help box.
  function toggle() {
    if (!box) build();
    var shown = cbe.visible(box);
    if (!shown) listTools();
    box.style.display = shown ? "none" : "block";
  }

  // Lists every tool of the tools bar by its hint, as it stands now (other
  // modules add theirs after this one is set up).
  function listTools() {
    var old = box.querySelector(".kx-help-tools");
    if (old) old.remove();
    var table = cbe.make("table", "kx-help-tools");
    var tools = document.querySelectorAll("#kx-toolbar button, #kx-toolbar label, #kx-palette button");
    Array.prototype.forEach.call(tools, function (b) {
      if (b.hidden || !b.title) return;
      var tr = cbe.make("tr");
      tr.appendChild(cbe.make("th", "", b.textContent.trim() || b.name));
      tr.appendChild(cbe.make("td", "", b.title));
      table.appendChild(tr);
    });
    box.insertBefore(table, box.querySelector(".kx-close"));
  }

  function build() {
    box = cbe.make("div", "kx-help");
    box.id = "kx-help";
    box.appendChild(cbe.make("div", "kx-head", "Keys and mouse"));
    var table = cbe.make("table");
    kShortcuts.forEach(function (s) {
      var tr = cbe.make("tr");
      tr.appendChild(cbe.make("th", "", s[0]));
      tr.appendChild(cbe.make("td", "", s[1]));
      table.appendChild(tr);
    });
    box.appendChild(table);
    var close = cbe.make("button", "kx-close", "Close");
    close.type = "button";
    close.addEventListener("click", toggle);
    box.appendChild(close);
    box.style.display = "none";
    document.body.appendChild(box);
  }

  // Gives every field of the forms its tooltip.
  function addTips() {
    Object.keys(kTips).forEach(function (name) {
      var form = document.forms[name];
      if (!form) return;
      Object.keys(kTips[name]).forEach(function (field) {
        var f = form.elements.namedItem(field);
        if (f && !(f instanceof Element) && f.length) f = f[0];
        if (f) f.title = kTips[name][field];
      });
      // A field without a text of its own is named by its label.
      Array.prototype.forEach.call(form.elements, function (f) {
        if (f.title || !/^(text|number|select-one)$/.test(f.type)) return;
        var label = labelOf(f);
        if (label) f.title = label;
      });
    });
  }

  // The label text that follows a field on its line, or "".
  function labelOf(field) {
    for (var n = field.nextSibling; n && n.nodeName !== "BR"; n = n.nextSibling) {
      var text = (n.nodeType === Node.TEXT_NODE ? n.nodeValue : "").trim();
      if (text) return text;
    }
    var wrap = field.closest("label");
    return wrap ? wrap.textContent.trim() : "";
  }

  // Puts the threshold explanation under the "Expected" field.
  function addThresholdHelp() {
    var field = cbe.field("UpdSnmp", "mupdstst");
    if (!field) return;
    var n = field;
    while (n.nextSibling && n.nodeName !== "BR") n = n.nextSibling;
    var text = cbe.make("div", "kx-explain", kThresholdHelp);
    text.id = "kx-threshold-help";
    n.parentNode.insertBefore(text, n.nextSibling);
  }

  function onKey(ev) {
    if (ev.key !== "?" || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    var t = ev.target;
    if (t && t.closest && t.closest("input, select, textarea, button")) return;
    ev.preventDefault();
    toggle();
  }

  function init() {
    var ed = window.korvadexEditor;
    if (!ed || !ed.st.ready) return;
    addTips();
    addThresholdHelp();
    var bar = window.korvadexTools ? window.korvadexTools.bar() : null;
    if (bar) {
      var b = cbe.make("button", "kx-tool", "?");
      b.type = "button";
      b.name = "kxhelp";
      b.title = "Keys and mouse (?)";
      b.addEventListener("click", function (ev) { ev.stopPropagation(); toggle(); });
      bar.appendChild(b);
    }
    document.addEventListener("keydown", onKey);
    document.addEventListener("keydown", function (ev) {
      if (ev.key === "Escape" && box && cbe.visible(box)) box.style.display = "none";
    }, true);
  }

  cbe.ready(init);

  return { toggle: toggle, tips: kTips };
})();
