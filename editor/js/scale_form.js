// scale_form.js: the links' colour scale of the map, edited in the editor.
//
// The map's table line "scale,0 #7fb3d5,1 #2e9d4a,...,over #9b1fd1,down
// #303030,unknown #a0a0a0" gives the bands of a link's load (each by its
// lowest per cent, ascending, at most 16) and the colours of a link above
// its speed, of a down one and of one whose figures cannot be had; without
// the line the default scale applies. The editor page carries the line's
// text in the hidden field `linkscale` of Results when the map has one;
// this form sets that field (adding it when the map has none, emptying it
// for the default), and the change travels with the next post and reaches
// the file on Save like any HREF or SNMP test change (undo and redo too).
//
// The reader and writer below take and give what the map file module's
// reader (mapfile/link_line.cc) takes, so the editor never writes a scale
// the viewer would skip; they are free of the page and tested under node
// (tests/js/scale_form.test.js). The one global object is `korvadexScale`.
"use strict";

var korvadexScale = (function () {
  // The words of the colours that are no band.
  var kStateWords = ["over", "down", "unknown"];
  // A scale has at most this many bands: more are no longer told apart.
  var kMaxBands = 16;
  // A band's lowest per cent: digits with at most one point, up to 100.
  var kPlainNumber = /^(\d+\.?\d*|\.\d+)$/;
  var kMaxPercent = 100;
  // A colour: #rgb, #rrggbb, or a colour name (letters only, so that
  // nothing can leave the style attribute it is written into).
  var kHexColour = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;
  var kColourName = /^[A-Za-z]{1,24}$/;
  // The default scale, as the viewer has it: light blue when idle, green,
  // yellow, orange and red as the link fills, purple above its speed.
  var kDefaultText = "0 #7fb3d5,1 #2e9d4a,40 #c8c82a,70 #f0a020,90 #e02020," +
    "over #9b1fd1,down #303030,unknown #a0a0a0";
  // The viewer reads table lines in pieces of this many characters; the
  // editor takes no longer scale line.
  var kMaxLine = 1023;
  var kLinePrefix = "scale,";
  // The hidden field of Results that carries the line's text.
  var kField = "linkscale";
  // The messages of a malformed scale, as the editor's warnings word them.
  var kBadBand = "a scale band is not \"PERCENT COLOUR\" in ascending order";
  var kBadColour = "a colour is not #rgb, #rrggbb or a colour name";
  var kTooManyBands = "a scale has at most 16 bands";

  function isColour(text) {
    return kHexColour.test(text) || kColourName.test(text);
  }

  // The per cent of a band's text, or NaN when it is no plain number from
  // 0 to 100.
  function percentOf(text) {
    if (!kPlainNumber.test(text)) return NaN;
    var value = parseFloat(text);
    return value <= kMaxPercent ? value : NaN;
  }

  // A band's per cent as the form writes it: "12.50" as 12.5, "007" as 7;
  // a number JavaScript would write with an exponent stays as typed.
  function percentText(text) {
    var shown = String(parseFloat(text));
    return kPlainNumber.test(shown) ? shown : text;
  }

  // Reads the text after "scale," into {scale} ({bands: [{from, text,
  // colour}], over, down, unknown}) or {error}. As the viewer reads it: a
  // missing over, down or unknown colour is the default's, a scale without
  // bands has the default's, and a trailing comma ends the line.
  function parseScale(text) {
    var defaults = defaultScale();
    var out = { bands: [], over: defaults.over, down: defaults.down, unknown: defaults.unknown };
    var rest = String(text);
    while (rest !== "") {
      var comma = rest.indexOf(",");
      var item = comma < 0 ? rest : rest.slice(0, comma);
      rest = comma < 0 ? "" : rest.slice(comma + 1);
      var blank = item.indexOf(" ");
      if (blank < 0) return { error: kBadBand };
      var key = item.slice(0, blank);
      var colour = item.slice(blank + 1);
      if (!isColour(colour)) return { error: kBadColour };
      if (kStateWords.indexOf(key) >= 0) {
        out[key] = colour;
        continue;
      }
      var from = percentOf(key);
      if (isNaN(from)) return { error: kBadBand };
      var last = out.bands[out.bands.length - 1];
      if (last && from <= last.from) return { error: kBadBand };
      if (out.bands.length === kMaxBands) return { error: kTooManyBands };
      out.bands.push({ from: from, text: key, colour: colour });
    }
    if (out.bands.length === 0) out.bands = defaults.bands;
    return { scale: out };
  }

  // The text after "scale," of `scale`.
  function formatScale(scale) {
    var items = scale.bands.map(function (b) { return (b.text || String(b.from)) + " " + b.colour; });
    kStateWords.forEach(function (w) { items.push(w + " " + scale[w]); });
    return items.join(",");
  }

  // The default scale (a fresh copy).
  function defaultScale() {
    var out = { bands: [], over: "", down: "", unknown: "" };
    kDefaultText.split(",").forEach(function (item) {
      var p = item.split(" ");
      if (kStateWords.indexOf(p[0]) >= 0) out[p[0]] = p[1];
      else out.bands.push({ from: parseFloat(p[0]), text: p[0], colour: p[1] });
    });
    return out;
  }

  // Checks a scale as the form gives it: bands [{text, colour}] as typed
  // (trimmed), and the over, down and unknown colours. Returns {text} (the
  // text after "scale,") or {error, at} with a sentence for the operator
  // and the field it is about ("band-from-N", "band-colour-N", "over"...).
  function checkForm(form) {
    var bands = form.bands || [];
    if (bands.length === 0) return { error: "A scale needs at least one band (the default has five).", at: "add" };
    if (bands.length > kMaxBands) {
      return { error: "A scale has at most " + kMaxBands + " bands: remove " + (bands.length - kMaxBands) + ".",
        at: "band-from-" + kMaxBands };
    }
    var scale = { bands: [] };
    for (var i = 0; i < bands.length; i++) {
      var b = bands[i];
      var n = i + 1;
      var from = percentOf(b.text);
      if (isNaN(from)) {
        return { error: "Band " + n + ": its lowest per cent is a number from 0 to 100, such as 40 or 12.5" +
          (b.text === "" ? "." : " ('" + b.text + "' is not)."), at: "band-from-" + i };
      }
      var last = scale.bands[i - 1];
      if (last && from <= last.from) {
        return { error: "Band " + n + " starts at " + b.text + " %, which is not above band " + i + " (" +
          last.text + " %): the bands go up from the lowest.", at: "band-from-" + i };
      }
      if (!isColour(b.colour)) {
        return { error: "Band " + n + ": " + colourWords(b.colour), at: "band-colour-" + i };
      }
      scale.bands.push({ from: from, text: percentText(b.text), colour: b.colour });
    }
    var words = { over: "Above 100 %", down: "Down", unknown: "Unknown" };
    for (var k = 0; k < kStateWords.length; k++) {
      var w = kStateWords[k];
      if (!isColour(form[w] || "")) return { error: words[w] + ": " + colourWords(form[w] || ""), at: w };
      scale[w] = form[w];
    }
    var text = formatScale(scale);
    if (kLinePrefix.length + text.length > kMaxLine) {
      return { error: "The scale line would be longer than the viewer reads (" + kMaxLine + " characters): " +
        "use fewer bands or shorter colours.", at: "" };
    }
    // The writer's own line must read back; anything else is this script's
    // fault, and nothing is changed.
    var read = parseScale(text);
    if (read.error) return { error: "The scale cannot be written: " + read.error + ".", at: "" };
    return { text: text };
  }

  function colourWords(text) {
    return (text === "" ? "a colour is missing" : "'" + text + "' is no colour") +
      ": write #rgb, #rrggbb or a colour name (letters only, such as red).";
  }

  var api = {
    parseScale: parseScale, formatScale: formatScale, defaultScale: defaultScale,
    checkForm: checkForm, isColour: isColour, kMaxBands: kMaxBands, kDefaultText: kDefaultText,
    kField: kField
  };
  if (typeof module !== "undefined" && module.exports) module.exports = api;
  if (typeof window === "undefined" || typeof document === "undefined") return api;

  // -------------------------------------------------------------------
  // The form.

  var kFormId = "kx-scaleform";
  var kHint = "The colours of the links' load: each band from its lowest per cent of the link's speed " +
    "(ascending, at most 16), and the colours above 100 %, of a link that is down and of one whose " +
    "figures cannot be had. Colours: #rgb, #rrggbb or a colour name. Save writes the scale into the map; " +
    "the canvas and the legends show it once saved.";
  var ed = null;
  var box = null;
  var rows = null;
  var states = {};
  var note = null;
  var addButton = null;

  // Closes the form; the keys go back to the page (Ctrl+Z undoes there).
  function close() {
    if (box.contains(document.activeElement)) document.activeElement.blur();
    cbe.hide(box);
  }

  // A colour field with its swatch, which follows what is typed.
  function colourInput(name, value) {
    var wrap = cbe.make("span", "kx-colour");
    var input = cbe.make("input");
    input.type = "text";
    input.name = name;
    input.size = 9;
    input.value = value;
    input.title = "#rgb, #rrggbb or a colour name";
    var swatch = cbe.make("span", "kx-swatch");
    var paint = function () { swatch.style.background = isColour(input.value.trim()) ? input.value.trim() : ""; };
    input.addEventListener("input", paint);
    paint();
    wrap.appendChild(input);
    wrap.appendChild(swatch);
    return wrap;
  }

  // Numbers the band rows' fields again after a row came or went.
  function renumber() {
    Array.prototype.forEach.call(rows.children, function (row, i) {
      row.querySelector("input[data-part=from]").name = "kxband-from-" + i;
      row.querySelector(".kx-colour input").name = "kxband-colour-" + i;
      row.querySelector("button").name = "kxband-remove-" + i;
    });
    addButton.disabled = rows.children.length >= kMaxBands;
  }

  function addRow(text, colour) {
    var row = cbe.make("div", "kx-scaleband");
    var from = cbe.make("input");
    from.type = "text";
    from.size = 5;
    from.value = text;
    from.setAttribute("data-part", "from");
    from.title = "The lowest per cent of the link's speed that takes this colour";
    row.appendChild(document.createTextNode("from "));
    row.appendChild(from);
    row.appendChild(document.createTextNode(" % "));
    row.appendChild(colourInput("", colour));
    row.appendChild(cbe.button("\u00d7", "", "Remove this band", function () {
      row.parentNode.removeChild(row);
      renumber();
    }));
    rows.appendChild(row);
    renumber();
  }

  // A new band above the last one: halfway to 100, in the last one's colour.
  function addBand() {
    var list = readForm().bands;
    var last = list[list.length - 1];
    var from = last ? percentOf(last.text) : NaN;
    var next = isNaN(from) ? 0 : Math.min(kMaxPercent, Math.round((from + kMaxPercent) / 2));
    addRow(String(next), last ? last.colour : "#808080");
  }

  function build() {
    box = cbe.make("div", "AltBox kx-scaleform");
    box.id = kFormId;
    box.style.display = "none";
    box.appendChild(cbe.make("div", "kx-head", "Link colour scale"));
    box.appendChild(cbe.make("div", "kx-scalehint", kHint));
    rows = cbe.make("div", "kx-scalebands");
    box.appendChild(rows);
    addButton = cbe.button("Add band", "kxbandadd", "A band above the last one (at most 16)", addBand);
    box.appendChild(addButton);
    [["over", "Above 100 %"], ["down", "Down (drawn dashed)"], ["unknown", "Unknown"]].forEach(function (s) {
      var row = cbe.make("div", "kx-scaleband");
      row.appendChild(document.createTextNode(s[1] + " "));
      var c = colourInput("kxscale-" + s[0], "");
      states[s[0]] = c.querySelector("input");
      row.appendChild(c);
      box.appendChild(row);
    });
    note = cbe.make("div", "kx-testresult");
    note.setAttribute("aria-live", "polite");
    box.appendChild(note);
    var buttons = cbe.make("div", "kx-buttons");
    buttons.appendChild(cbe.button("Update", "kxscaleok", "Change the map's scale (Save writes it)", apply));
    buttons.appendChild(cbe.button("Default", "kxscaledefault",
      "Remove the map's scale line: the default scale applies", toDefault));
    buttons.appendChild(cbe.button("Cancel", "kxscalecancel", "Close without changing anything", close));
    box.appendChild(buttons);
    box.addEventListener("keydown", function (ev) {
      if (ev.key === "Enter" && ev.target.tagName === "INPUT") { ev.preventDefault(); apply(); }
    });
    document.body.appendChild(box);
    korvadexForms.ids.push(kFormId);
  }

  // The field that carries the scale, or null when the page has none.
  function field() {
    var f = ed.st.results.elements.namedItem(kField);
    return f instanceof Element ? f : null;
  }

  // The map's scale as the page carries it: its text ("" for none).
  function current() {
    var f = field();
    return f ? f.value : "";
  }

  function readForm() {
    return {
      bands: Array.prototype.map.call(rows.children, function (row) {
        return { text: row.querySelector("input[data-part=from]").value.trim(),
          colour: row.querySelector(".kx-colour input").value.trim() };
      }),
      over: states.over.value.trim(),
      down: states.down.value.trim(),
      unknown: states.unknown.value.trim()
    };
  }

  function say(text, bad) {
    note.textContent = text;
    note.className = "kx-testresult" + (bad ? " kx-bad" : "");
  }

  function fill(scale) {
    rows.textContent = "";
    scale.bands.forEach(function (b) { addRow(b.text, b.colour); });
    kStateWords.forEach(function (w) {
      states[w].value = scale[w];
      states[w].dispatchEvent(new Event("input"));
    });
  }

  function open() {
    if (!box || !ed.mapUsable()) return;
    var text = current();
    var read = parseScale(text);
    fill(read.scale || defaultScale());
    ed.openForm(kFormId, text === "" ? "Link colour scale (the default: the map has no scale line)"
      : "Link colour scale of the map");
    say(read.error ? "The map's scale line is not valid (" + read.error + "): the form shows the default." : "",
      !!read.error);
    var first = rows.querySelector("input");
    if (first) first.focus();
  }

  // Puts `text` into the page's state as the map's scale ("" for none).
  function setScale(text) {
    var f = field();
    if (!f) {
      if (text === "") return false;
      f = document.createElement("input");
      f.type = "hidden";
      f.name = kField;
      // Where the editor writes it, before the element lines: the answer's
      // state is then the same as this one (undo compares them in order).
      var r = ed.st.results;
      var first = Array.prototype.filter.call(r.elements, function (e) { return /^v\d+$/.test(e.name); })[0];
      if (first) first.parentNode.insertBefore(f, first); else r.appendChild(f);
    }
    if (f.value === text) return false;
    f.value = text;
    ed.markDirty("tables");
    return true;
  }

  function apply() {
    var checked = checkForm(readForm());
    if (checked.error) {
      say(checked.error, true);
      var name = /^band/.test(checked.at) ? "kx" + checked.at : "kxscale-" + checked.at;
      var at = checked.at ? box.querySelector("[name='" + name + "']") : null;
      if (at) at.focus();
      return;
    }
    close();
    if (setScale(checked.text)) ed.notify("The link colour scale is changed: Save writes it into the map.");
  }

  function toDefault() {
    close();
    if (setScale("")) ed.notify("The map's scale line goes on Save: the default scale applies.");
    else ed.notify("The map has no scale line: the default scale applies.");
  }

  // The tools bar's button and the main menu's entry.
  function addEntries() {
    var tools = window.korvadexTools && window.korvadexTools.bar();
    if (tools) {
      var b = cbe.button("Scale", "kxscale", "Edit the links' colour scale: the bands of their load and the colours " +
        "above 100 %, down and unknown (Default: the viewer's own)", open);
      tools.appendChild(b);
    }
    // After the menu's "Modify SNMPs": built here, so the page stays as
    // the server wrote it.
    var menu = cbe.find("menum");
    var snmps = menu ? menu.querySelector("a[href=\"javascript:shows()\"]") : null;
    if (snmps) {
      var a = cbe.make("a", "m", "Link colour scale");
      a.href = "#";
      a.title = kHint;
      a.addEventListener("click", function (ev) {
        ev.preventDefault();
        ed.hideMenus();
        open();
      });
      var br = snmps.nextSibling;
      snmps.parentNode.insertBefore(document.createElement("br"), br);
      snmps.parentNode.insertBefore(a, br);
    }
  }

  function start() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready || ed.st.dataBroken) return;
    build();
    addEntries();
  }

  cbe.ready(start);
  api.open = open;
  return api;
})();
