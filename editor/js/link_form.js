// link_form.js: the forms of a link and of a legend of the link colours.
//
// A click on a link of the canvas (links.js) opens the link's form, and so
// does the answer to the link tool's new link: its name, its width, its
// labels, its bandwidth (empty: the interface's speed; one for both
// directions or FROM_TO/TO_FROM), its interface (picked again from the
// agent's list, or its ifIndex typed), its agent and community, and
// Delete. The palette's "Legend" puts a legend line where the page is
// clicked and opens its form: the caption (the map author's HTML), its
// place and size and its colours; a click on a legend opens it again.
// Each form writes its line in the map file's grammar with "Mo" (or "De",
// or "Fo" with the new line for a new legend), so undo, redo and save
// treat it as any element change; what the map file could not hold gets a
// sentence and changes nothing.
//
// The checks (checkLink, checkLegend) are free of the page and tested
// under node; they build on links.js's grammar. The one global object is
// `korvadexLinkForm`.
"use strict";

var korvadexLinkForm = (function () {
  var links = typeof korvadexLinks !== "undefined" ? korvadexLinks : require("./links.js");
  var grammar = typeof korvadexGrammar !== "undefined" ? korvadexGrammar : require("./map_grammar.js");
  // A line's width: whole pixels from 1 to the widest (a wider line covers
  // the devices it joins); empty takes the viewer's default.
  var kWidth = /^\d{1,2}$/;
  var kMaxWidth = 40;
  // An ifIndex: a positive Integer32.
  var kIfIndex = /^\d{1,10}$/;
  var kMaxIfIndex = 2147483647;
  // Whole pixels of a legend's place.
  var kWholeNumber = /^\d{1,6}$/;
  // The label words, as the form's boxes name them.
  var kLabelWords = ["rate", "percent", "middle"];
  // What a new legend starts with.
  var kLegendName = "legend";
  var kLegendCaption = "<b>Link load</b>";
  var kLegendBackground = "#ffffff";
  var kBandwidthHelp = "The bandwidth is bits per second with an optional k, M, G or T: one value for " +
    "both directions (such as 1G) or FROM_TO/TO_FROM (such as 100M/20M); empty takes the interface's speed.";

  // Why `text` cannot be a bandwidth field, or "".
  function bandwidthProblem(text) {
    if (text === "") return "";
    var parts = text.split("/");
    if (parts.length > 2) return kBandwidthHelp + " '" + text + "' has more than two.";
    for (var i = 0; i < parts.length; i++) {
      if (isNaN(links.parseBits(parts[i]))) {
        return kBandwidthHelp + " '" + (parts[i] === "" ? text : parts[i]) + "' is not bits per second.";
      }
    }
    return "";
  }

  // Checks the link form's values ({name, width, rate, percent, middle,
  // bandwidth, ifIndex, ifName, agent, community}, texts trimmed, the
  // label words true or false) for the link `link` (its ends stay).
  // Returns {text} (the text after "P," of its line) or {error, at} with a
  // sentence and the value it is about.
  function checkLink(link, v) {
    var lineBreak = ["name", "bandwidth", "ifIndex", "agent", "community"].filter(function (k) {
      return /[\r\n]/.test(v[k] || "");
    })[0];
    if (lineBreak) return { error: "A link's fields are one line each.", at: lineBreak };
    if (/,/.test(v.name)) return { error: "A link's name cannot hold a comma.", at: "name" };
    if (v.width !== "" && !(kWidth.test(v.width) && +v.width >= 1 && +v.width <= kMaxWidth)) {
      return { error: "The width is a whole number of pixels from 1 to 40 (empty: 6).", at: "width" };
    }
    var problem = bandwidthProblem(v.bandwidth);
    if (problem) return { error: problem, at: "bandwidth" };
    if (v.ifIndex !== "" && !(kIfIndex.test(v.ifIndex) && +v.ifIndex >= 1 && +v.ifIndex <= kMaxIfIndex)) {
      return { error: "The interface is its ifIndex, a whole number from 1 (or pick it from the agent's list); " +
        "empty draws the link unknown.", at: "ifIndex" };
    }
    if (/,/.test(v.agent)) return { error: "An agent cannot hold a comma.", at: "agent" };
    if (v.agent !== "") {
      problem = grammar.agentProblem(v.agent);
      if (problem) return { error: problem, at: "agent" };
    } else if (v.ifIndex !== "") {
      return { error: "A link with an interface needs the agent that has it.", at: "agent" };
    }
    var label = {};
    kLabelWords.forEach(function (w) { label[w] = !!v[w]; });
    var text = links.formatLink({
      name: v.name, from: link.from, to: link.to, ifIndex: v.ifIndex,
      ifName: links.heldName(v.ifName), width: v.width, label: label,
      bandwidth: v.bandwidth, agent: v.agent, community: v.community
    });
    var read = links.parseLink(text);
    if (read.error) return { error: "The link cannot be written: " + read.error + ".", at: "" };
    return { text: text };
  }

  // Checks the legend form's values ({caption, top, left, width, height,
  // color, background}, trimmed) for the legend record `rec` (its name
  // stays). Returns {text} (the text after "P,") or {error, at}.
  function checkLegend(rec, v) {
    if (/[\r\n]/.test(v.caption)) return { error: "The caption is one line (HTML: <br> breaks it).", at: "caption" };
    var places = [["top", "The top"], ["left", "The left"]];
    for (var i = 0; i < places.length; i++) {
      if (!kWholeNumber.test(v[places[i][0]])) {
        return { error: places[i][1] + " is a whole number of pixels.", at: places[i][0] };
      }
    }
    var sizes = [["width", "The width"], ["height", "The height"]];
    for (i = 0; i < sizes.length; i++) {
      var p = grammar.sizeProblem(v[sizes[i][0]], sizes[i][1]);
      if (p) return { error: p, at: sizes[i][0] };
    }
    var colours = [["color", "Text colour"], ["background", "Background"]];
    for (i = 0; i < colours.length; i++) {
      p = grammar.colourProblem(v[colours[i][0]]);
      if (p) return { error: colours[i][1] + ": " + p, at: colours[i][0] };
    }
    return { text: grammar.elementText({
      name: rec.name, type: rec.type || kLegendName, index: "", top: v.top, left: v.left, width: v.width,
      height: v.height, color: v.color, background: v.background, text: v.caption
    }) };
  }

  // The text after "P," of a new legend at (top, left).
  function newLegend(top, left) {
    return grammar.elementText({ name: kLegendName, type: kLegendName, index: "", top: String(top),
      left: String(left), width: "", height: "", color: "", background: kLegendBackground,
      text: kLegendCaption });
  }

  var api = { checkLink: checkLink, checkLegend: checkLegend, newLegend: newLegend,
    bandwidthProblem: bandwidthProblem };
  if (typeof module !== "undefined" && module.exports) module.exports = api;
  if (typeof window === "undefined" || typeof document === "undefined") return api;

  // -------------------------------------------------------------------
  // The forms.

  var kLinkFormId = "kx-linkform";
  var kLegendFormId = "kx-legendform";
  var ed = null;
  // The link form: its box, fields, record and line.
  var lf = { box: null, fields: {}, rec: null, link: null, note: null, ifName: "", shown: null };
  // The legend form.
  var gf = { box: null, fields: {}, rec: null, note: null };

  // A labelled text field of `form` (lf or gf) in `parent`.
  function row(form, parent, label, key, hint, size) {
    var p = cbe.make("label", "kx-row");
    p.appendChild(document.createTextNode(label + " "));
    var input = cbe.make("input");
    input.type = "text";
    input.name = (form === lf ? "kxlink-" : "kxlegend-") + key.toLowerCase();
    input.title = hint;
    if (size) input.size = size;
    p.appendChild(input);
    form.fields[key] = input;
    parent.appendChild(p);
    return p;
  }

  function box(id, title, form, ok) {
    var b = cbe.make("div", "AltBox kx-linkforms");
    b.id = id;
    b.style.display = "none";
    b.appendChild(cbe.make("div", "kx-head", title));
    b.addEventListener("keydown", function (ev) {
      if (ev.key === "Enter" && ev.target.tagName === "INPUT" && ev.target.type === "text") {
        ev.preventDefault();
        ok();
      }
    });
    form.box = b;
    form.note = cbe.make("div", "kx-testresult");
    form.note.setAttribute("aria-live", "polite");
    return b;
  }

  // Closes a form; the keys go back to the page (Ctrl+Z undoes there).
  function close(form) {
    if (form.box.contains(document.activeElement)) document.activeElement.blur();
    cbe.hide(form.box);
  }

  function say(form, text, bad) {
    form.note.textContent = text;
    form.note.className = "kx-testresult" + (bad ? " kx-bad" : "");
  }

  function buildLinkForm() {
    var b = box(kLinkFormId, "Link", lf, applyLink);
    row(lf, b, "Name", "name", "The link's name: tooltips and the monitoring check name it by it", 24);
    row(lf, b, "Width", "width", "The line's width in pixels, 1 to 40 (empty: 6)", 4);
    var labels = cbe.make("div", "kx-row kx-labels");
    labels.appendChild(document.createTextNode("Labels "));
    [["rate", "rate (bits per second)"], ["percent", "per cent of the speed"],
      ["middle", "one label in the middle"]].forEach(function (w) {
      var l = cbe.make("label", "kx-check");
      var c = cbe.make("input");
      c.type = "checkbox";
      c.name = "kxlink-" + w[0];
      lf.fields[w[0]] = c;
      l.appendChild(c);
      l.appendChild(document.createTextNode(" " + w[1] + " "));
      labels.appendChild(l);
    });
    b.appendChild(labels);
    row(lf, b, "Bandwidth", "bandwidth", "Empty: the interface's speed. One value for both directions (1G) " +
      "or FROM_TO/TO_FROM (100M/20M), in bits per second with k, M, G or T", 14);
    var ifRow = row(lf, b, "Interface (ifIndex)", "ifIndex",
      "The interface of the FROM device on the agent: pick it from the agent's list, or type its ifIndex", 8);
    lf.shown = cbe.make("span", "kx-ifname");
    ifRow.appendChild(lf.shown);
    ifRow.appendChild(cbe.button("Pick\u2026", "kxlinkpick", "Pick the interface from the agent's list", pick));
    lf.fields.ifIndex.addEventListener("input", function () {
      // A typed ifIndex names no interface: the viewer then checks no name.
      lf.ifName = "";
      lf.shown.textContent = "";
    });
    row(lf, b, "Agent", "agent", "The agent of the interface, as SNMP elements name it (host or host:port)", 24);
    row(lf, b, "Community", "community", "The agent's SNMP community (never shown on a page)", 16);
    b.appendChild(lf.note);
    var buttons = cbe.make("div", "kx-buttons");
    buttons.appendChild(cbe.button("Update", "kxlinkok", "Change the link (Save writes the map)", applyLink));
    buttons.appendChild(cbe.button("Delete", "kxlinkdelete", "Delete the link", function () { remove(lf); }));
    buttons.appendChild(cbe.button("Cancel", "kxlinkcancel", "Close without changing anything", function () { close(lf); }));
    b.appendChild(buttons);
    document.body.appendChild(b);
    korvadexForms.ids.push(kLinkFormId);
  }

  function buildLegendForm() {
    var b = box(kLegendFormId, "Legend of the link colours", gf, applyLegend);
    row(gf, b, "Caption (HTML)", "caption", "Written above the scale, as it stands (HTML allowed)", 40);
    var place = cbe.make("div", "kx-geom");
    row(gf, place, "Top", "top", "Pixels from the page's top", 5);
    row(gf, place, "Left", "left", "Pixels from the page's left", 5);
    row(gf, place, "Width", "width", "Pixels (empty: as wide as its rows)", 5);
    row(gf, place, "Height", "height", "Pixels (empty: as high as its rows)", 5);
    b.appendChild(place);
    row(gf, b, "Text colour", "color", "A colour name, #rgb or #rrggbb (empty: the page's)", 10);
    row(gf, b, "Background", "background", "A colour name, #rgb or #rrggbb (empty: none)", 10);
    b.appendChild(gf.note);
    var buttons = cbe.make("div", "kx-buttons");
    buttons.appendChild(cbe.button("Update", "kxlegendok", "Change the legend (Save writes the map)", applyLegend));
    buttons.appendChild(cbe.button("Delete", "kxlegenddelete", "Delete the legend", function () { remove(gf); }));
    buttons.appendChild(cbe.button("Cancel", "kxlegendcancel", "Close without changing anything", function () { close(gf); }));
    b.appendChild(buttons);
    document.body.appendChild(b);
    korvadexForms.ids.push(kLegendFormId);
  }

  // The text after "P," of a record's line.
  function lineText(rec) {
    var v = rec.field.value;
    return v.slice(v.indexOf(",") + 1);
  }

  // Opens the link form for the link record `rec`.
  function openLink(rec) {
    if (!lf.box || !ed.mapUsable()) return;
    var read = links.parseLink(lineText(rec));
    if (!read.link) { ed.notify("This link line cannot be read: " + read.error + ".", true); return; }
    var l = read.link;
    lf.rec = rec;
    lf.link = l;
    lf.ifName = l.ifName;
    var f = lf.fields;
    f.name.value = l.name;
    f.width.value = l.width;
    kLabelWords.forEach(function (w) { f[w].checked = !!l.label[w]; });
    f.bandwidth.value = l.bandwidth;
    f.ifIndex.value = l.ifIndex;
    lf.shown.textContent = l.ifName;
    f.agent.value = l.agent;
    f.community.value = l.community;
    var end = function (e) { return e.point ? "@" + e.left + ":" + e.top : e.element; };
    ed.openForm(kLinkFormId, "Link " + (l.name ? "'" + l.name + "' " : "") + "from " + end(l.from) +
      " to " + end(l.to));
    say(lf, "", false);
    f.name.focus();
  }

  function linkValues() {
    var f = lf.fields;
    var v = { ifName: lf.ifName };
    ["name", "width", "bandwidth", "ifIndex", "agent", "community"].forEach(function (k) {
      v[k] = f[k].value.trim();
    });
    kLabelWords.forEach(function (w) { v[w] = f[w].checked; });
    return v;
  }

  // Changes the link's line, or says what is wrong and changes nothing.
  function applyLink() {
    var checked = checkLink(lf.link, linkValues());
    if (checked.error) {
      say(lf, checked.error, true);
      if (lf.fields[checked.at]) lf.fields[checked.at].focus();
      return;
    }
    if (checked.text === lineText(lf.rec)) { close(lf); return; }
    ed.post("Mo," + lf.rec.v + "," + checked.text, { page: true });
  }

  // Picks the interface again from the agent's list (links.js's picker).
  function pick() {
    var agent = lf.fields.agent.value.trim();
    var problem = agent === "" ? "Name the agent first: the list comes from it." : grammar.agentProblem(agent);
    if (problem) { say(lf, problem, true); lf.fields.agent.focus(); return; }
    var from = lf.link.from.point ? { name: "the link's start" } : { name: lf.link.from.element };
    links.pickInterface(from, { agent: agent, community: lf.fields.community.value.trim() },
      function (ifIndex, ifName) {
        lf.fields.ifIndex.value = ifIndex;
        lf.ifName = links.heldName(ifName);
        lf.shown.textContent = lf.ifName;
        say(lf, "", false);
      });
  }

  function remove(form) {
    var what = form === lf ? "link" : "legend";
    var name = form.rec.name;
    if (!window.confirm("Delete the " + what + (name ? " '" + name + "'" : "") + "?")) return;
    ed.post("De," + form.rec.v, { page: true });
  }

  // Opens the legend form for the legend record `rec`.
  function openLegend(rec) {
    if (!gf.box || !ed.mapUsable()) return;
    gf.rec = rec;
    var f = gf.fields;
    f.caption.value = rec.text;
    ["top", "left", "width", "height", "color", "background"].forEach(function (k) { f[k].value = rec[k]; });
    ed.openForm(kLegendFormId, "Legend of the link colours" + (rec.name ? " '" + rec.name + "'" : ""));
    say(gf, "", false);
    f.caption.focus();
  }

  function applyLegend() {
    var v = {};
    Object.keys(gf.fields).forEach(function (k) { v[k] = gf.fields[k].value.trim(); });
    var checked = checkLegend(gf.rec, v);
    if (checked.error) {
      say(gf, checked.error, true);
      if (gf.fields[checked.at]) gf.fields[checked.at].focus();
      return;
    }
    if (checked.text === lineText(gf.rec)) { close(gf); return; }
    ed.post("Mo," + gf.rec.v + "," + checked.text, { page: true });
  }

  // The palette's "Legend": a legend line where the page was clicked,
  // whose form opens on the answer.
  function placeLegend(top, left) {
    var st = ed.st;
    var next = 1;
    Array.prototype.forEach.call(st.results.elements, function (f) {
      var m = /^v(\d+)$/.exec(f.name);
      if (m) next = Math.max(next, +m[1] + 1);
    });
    var input = document.createElement("input");
    input.type = "hidden";
    input.name = "v" + next;
    input.value = st.page + "," + newLegend(Math.max(0, Math.round(top)), Math.max(0, Math.round(left)));
    st.results.appendChild(input);
    ed.post("Fo", { page: true, open: "legend:" + next });
  }

  // The form the answer to a new link or legend asks for ("link:N" or
  // "legend:N", N its element number).
  function openAsked() {
    var m = /^(link|legend):(\d+)$/.exec(ed.st.openForm || "");
    if (!m || ed.st.mapDeleted) return;
    ed.st.elements.forEach(function (rec) {
      if (rec.v !== +m[2] || rec.code >= 0) return;
      if (m[1] === "link" && links.isLinkType(rec.type)) openLink(rec);
      if (m[1] === "legend" && links.isLegendType(rec.type)) openLegend(rec);
    });
  }

  function start() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready || ed.st.dataBroken) return;
    buildLinkForm();
    buildLegendForm();
    if (window.korvadexPalette) window.korvadexPalette.addKind("legend", placeLegend);
    openAsked();
  }

  cbe.ready(start);
  api.openLink = openLink;
  api.openLegend = openLegend;
  return api;
})();
