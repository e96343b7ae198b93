// links.js: links between devices on the editor's canvas.
//
// A link line of the page ("P,NAME,link,FROM,TO,IFINDEX,IFNAME,WIDTH,LABEL,
// BANDWIDTH,AGENT,COMMUNITY") is drawn as the viewer draws it: a line from
// the middle of one element to the middle of the other, split at its middle
// into one half per direction with an arrowhead. Its ends follow the
// elements while they move. The canvas shows the viewer's colours, rates
// and tooltips for the links saved as they are (fetched from the viewer in
// the background); a new or changed link stays grey until it is saved.
//
// The tools bar's "Link" button starts the link tool: click one element,
// then another; the agent and community are taken from an SNMP element
// among the two when there is one (else asked for), and the interface is
// picked from the list the editor reads from the agent (names, aliases,
// speeds, states; korvadexed?list=interfaces), or its ifIndex typed.
// The new line goes into the page as a copied element does ("Co"), so save,
// undo and redo treat it as any element, and the answer opens its form; a
// click on a link or a legend opens its form (link_form.js).
//
// The grammar part is DOM-free and runs under node's test runner
// (tests/js/links.test.js). The one global object is `korvadexLinks`.
"use strict";

var korvadexLinks = (function () {
  // The type words of link and legend lines; element types are one letter.
  var kLinkWord = "link";
  var kLegendWord = "legend";
  // A point end "@LEFT:TOP".  Numbers are digits of any count, leading
  // zeros included, as the viewer reads them (their values are bounded).
  var kPointPattern = /^@(\d+):(\d+)$/;
  var kDigits = /^\d+$/;
  // Label words, joined by "+".
  var kLabelWords = ["rate", "percent", "middle"];
  // A line's width when its field is empty, and the widest.
  var kDefaultWidth = 6;
  var kMaxWidth = 40;
  // The largest ifIndex (a positive Integer32).
  var kMaxIfIndex = 2147483647;
  // Bits per second with an optional k, M, G or T.
  var kBitsPattern = /^(\d+(\.\d*)?|\.\d+)[kKMGT]?$/;
  // The fields of a link line after "P,", the last taking the rest.
  var kLinkFields = 11;
  // The default scale's unknown colour: a link not shown live.
  var kUnknownColour = "#a0a0a0";
  // What the tool asks and says.
  var kAskIfIndex = "The interface of %s on agent %s:";
  var kPickIt = "Link: pick the interface, or type its ifIndex";
  var kAskAgent = "Agent of the link's interface (as SNMP elements name it)";
  var kAskCommunity = "Community of agent %s";
  var kFirstEnd = "Link: click the element the link starts at (its interface's device)";
  var kSecondEnd = "Link: click the element the link goes to (Esc stops)";
  var kDeleteLink = "Delete the link %s?";
  // The Results field of an agent's SNMP version: this prefix and the agent.
  var kVersionField = "agent:";
  // Element type codes of SNMP Test and SNMP Value elements.
  var kSnmpCodes = [5, 7];

  // -------------------------------------------------------------------
  // Grammar (no DOM).

  // The fields of `text`, the last taking the rest.
  function splitFields(text, count) {
    var out = [];
    var rest = text;
    for (var i = 0; i < count - 1; i++) {
      var comma = rest.indexOf(",");
      if (comma < 0) { out.push(rest); rest = ""; continue; }
      out.push(rest.slice(0, comma));
      rest = rest.slice(comma + 1);
    }
    out.push(rest);
    return out;
  }

  function isLinkType(type) { return String(type).toLowerCase() === kLinkWord; }
  function isLegendType(type) { return String(type).toLowerCase() === kLegendWord; }

  function parseEnd(text) {
    if (text === "") return null;
    var m = kPointPattern.exec(text);
    if (text.charAt(0) === "@") {
      return m && +m[1] <= 100000 && +m[2] <= 100000 ? { point: true, left: +m[1], top: +m[2] } : null;
    }
    return { point: false, element: text };
  }

  function formatEnd(end) {
    return end.point ? "@" + end.left + ":" + end.top : end.element;
  }

  // The bits per second of a bandwidth text, or NaN.
  function parseBits(text) {
    if (!kBitsPattern.test(text)) return NaN;
    var factors = { k: 1e3, K: 1e3, M: 1e6, G: 1e9, T: 1e12 };
    var last = text.charAt(text.length - 1);
    var value = factors[last] ? parseFloat(text.slice(0, -1)) * factors[last] : parseFloat(text);
    return value > 0 && value <= 1e16 ? value : NaN;
  }

  // Reads the text after "P," of a link line: {link} or {error}.
  function parseLink(text) {
    var f = splitFields(text, kLinkFields);
    var from = parseEnd(f[2]);
    var to = parseEnd(f[3]);
    if (f[2] === "" || f[3] === "") return { error: "a link needs two ends" };
    if (!from || !to) return { error: "a point end is written @LEFT:TOP" };
    if (f[4] !== "" && !(kDigits.test(f[4]) && +f[4] >= 1 && +f[4] <= kMaxIfIndex)) {
      return { error: "the interface is not an ifIndex number" };
    }
    if (f[6] !== "" && !(kDigits.test(f[6]) && +f[6] >= 1 && +f[6] <= kMaxWidth)) {
      return { error: "the width is not a number of pixels from 1 to 40" };
    }
    var label = { rate: false, percent: false, middle: false };
    if (f[7] !== "") {
      var words = f[7].split("+");
      for (var i = 0; i < words.length; i++) {
        var w = words[i].toLowerCase();
        if (kLabelWords.indexOf(w) < 0) return { error: "a label word is not rate, percent or middle" };
        label[w] = true;
      }
    }
    if (f[8] !== "") {
      var parts = f[8].split("/");
      if (parts.length > 2 || parts.some(function (p) { return isNaN(parseBits(p)); })) {
        return { error: "a bandwidth is not bits per second (with k, M, G or T)" };
      }
    }
    if (f[4] !== "" && f[9] === "") return { error: "a link with an interface needs its agent" };
    return { link: {
      name: f[0], from: from, to: to, ifIndex: f[4], ifName: f[5], width: f[6],
      label: label, bandwidth: f[8], agent: f[9], community: f[10]
    } };
  }

  // The text after "P," of a link line.
  function formatLink(l) {
    var words = kLabelWords.filter(function (w) { return l.label && l.label[w]; });
    return [l.name, kLinkWord, formatEnd(l.from), formatEnd(l.to), l.ifIndex || "",
      l.ifName || "", l.width || "", words.join("+"), l.bandwidth || "", l.agent || "",
      l.community || ""].join(",");
  }

  // The line's width in pixels.
  function widthOf(l) {
    return l.width === "" ? kDefaultWidth : +l.width;
  }

  // The place of `end` among `elements` ({name, code, top, left, width,
  // height}, numbers or texts): a point, the first element of that name
  // with a size, else the first of that name; null when there is none.
  function placeOf(end, elements) {
    if (end.point) return { x: end.left, y: end.top };
    var first = null;
    for (var i = 0; i < elements.length; i++) {
      var e = elements[i];
      if (e.code < 0 || e.name !== end.element) continue;
      var sized = +e.width > 0 && +e.height > 0;
      if (sized) return centre(e);
      if (!first) first = e;
    }
    return first && first.left !== "" && first.top !== "" ? centre(first) : null;
  }

  function centre(e) {
    return {
      x: (+e.left || 0) + (+e.width > 0 ? +e.width / 2 : 0),
      y: (+e.top || 0) + (+e.height > 0 ? +e.height / 2 : 0)
    };
  }

  // The interface name `name` as a link line can hold it: the viewer
  // compares it with the name the agent gives, so a name the line cannot
  // hold as it is (a comma would split its line, a line break or NUL would
  // end it) is left out, and the link is drawn without that check rather
  // than unknown for a name that never matches.
  function heldName(name) {
    var text = String(name || "");
    return /[,\r\n\0]/.test(text) ? "" : text;
  }

  // The name of listed interface `f` ({name, descr, ...}) that the viewer
  // compares a link's interface name with: ifName when the map asks the
  // agent in SNMP `version` "2c", ifDescr otherwise.
  function comparedName(f, version) {
    return (version === "2c" ? f.name : f.descr) || "";
  }

  // A link's new line text for the ends `a` and `b` (element records) and
  // the interface `ifIndex` (named `ifName`, left out when the line cannot
  // hold it) on `agent` with `community`.
  function newLink(a, b, ifIndex, agent, community, ifName) {
    return formatLink({
      name: a.name + "-" + b.name, from: { point: false, element: a.name },
      to: { point: false, element: b.name }, ifIndex: ifIndex, ifName: heldName(ifName),
      width: "",
      label: { rate: true, percent: false, middle: true }, bandwidth: "",
      agent: agent, community: community
    });
  }

  var api = {
    splitFields: splitFields, parseLink: parseLink, formatLink: formatLink,
    parseBits: parseBits, placeOf: placeOf, widthOf: widthOf, newLink: newLink, heldName: heldName,
    comparedName: comparedName,
    isLinkType: isLinkType, isLegendType: isLegendType
  };
  if (typeof module !== "undefined" && module.exports) module.exports = api;
  if (typeof window === "undefined" || typeof document === "undefined") return api;

  // -------------------------------------------------------------------
  // The canvas.

  var ed = null;
  var layer = null;
  // What the viewer showed for the saved links: line text -> block.
  var live = {};
  var tool = { on: false, first: null, button: null, swallow: false };
  var redrawDue = false;

  function fill(text, value) { return text.replace("%s", value); }

  // The page's link records: {rec, link} for each well-formed link line.
  function linkRecords() {
    var out = [];
    ed.st.elements.forEach(function (rec) {
      if (rec.code >= 0 || !isLinkType(rec.type) || !rec.field || rec.field.value === "") return;
      var read = parseLink(lineText(rec));
      if (read.link) out.push({ rec: rec, link: read.link });
    });
    return out;
  }

  // The text after "P," of a record's line.
  function lineText(rec) {
    var v = rec.field.value;
    return v.slice(v.indexOf(",") + 1);
  }

  // The elements where they stand now (their blocks' places).
  function placedElements() {
    return ed.st.elements.map(function (rec) {
      var d = rec.div;
      return {
        name: rec.name, code: rec.code,
        top: d && d.style.top !== "" ? parseFloat(d.style.top) : rec.top,
        left: d && d.style.left !== "" ? parseFloat(d.style.left) : rec.left,
        width: d && d.style.width !== "" ? parseFloat(d.style.width) : rec.width,
        height: d && d.style.height !== "" ? parseFloat(d.style.height) : rec.height
      };
    });
  }

  function bar(x, y, mx, my, width, colour, dashed, title) {
    var dx = mx - x;
    var dy = my - y;
    var length = Math.sqrt(dx * dx + dy * dy);
    var arrow = 2 * width + 4;
    var half = Math.floor(width / 2) + 4;
    var shaft = Math.max(0, length - arrow);
    var angle = Math.atan2(dy, dx) * 180 / Math.PI;
    var rotate = "rotate(" + angle.toFixed(2) + "deg)";
    var s = cbe.make("div", "kx-link-half");
    s.title = title;
    s.style.cssText = "position:absolute;left:" + x + "px;top:" + (y - width / 2) + "px;width:" +
      shaft + "px;transform-origin:0 50%;transform:" + rotate + ";" + (dashed
      ? "height:0;border-top:" + width + "px dashed " + colour
      : "height:" + width + "px;background:" + colour);
    var ex = length > 0 ? x + dx * shaft / length : x;
    var ey = length > 0 ? y + dy * shaft / length : y;
    var a = cbe.make("div", "kx-link-arrow");
    a.title = title;
    a.style.cssText = "position:absolute;left:" + ex + "px;top:" + (ey - half) +
      "px;width:0;height:0;border-left:" + arrow + "px solid " + colour + ";border-top:" + half +
      "px solid transparent;border-bottom:" + half + "px solid transparent;transform-origin:0 50%;transform:" + rotate;
    return [s, a];
  }

  // The colour, dash and tooltip of one half as the viewer drew it: the
  // tooltip stands once on the link's block, the colour on the half's shaft.
  function liveHalf(block, which) {
    if (!block) return null;
    var halves = block.querySelectorAll("div");
    var shaft = halves[which * 2];
    if (!shaft) return null;
    var dashed = shaft.style.borderTopStyle === "dashed";
    return { colour: dashed ? shaft.style.borderTopColor : shaft.style.backgroundColor,
      dashed: dashed, title: block.title };
  }

  // Draws every link again from where its ends stand.
  function redraw() {
    redrawDue = false;
    if (!layer) return;
    layer.textContent = "";
    var elements = placedElements();
    linkRecords().forEach(function (lr) {
      var a = placeOf(lr.link.from, elements);
      var b = placeOf(lr.link.to, elements);
      var group = cbe.make("div", "kx-link");
      group.setAttribute("data-v", String(lr.rec.v));
      if (!a || !b) {
        group.setAttribute("data-missing", "1");
        layer.appendChild(group);
        return;
      }
      var mx = (a.x + b.x) / 2;
      var my = (a.y + b.y) / 2;
      var block = live[lineText(lr.rec)] || null;
      var w = widthOf(lr.link);
      [[a, 0], [b, 1]].forEach(function (end) {
        var shown = liveHalf(block, end[1]);
        var title = shown ? shown.title : (lr.link.name || "link") + " (not shown live: save the page)";
        bar(end[0].x, end[0].y, mx, my, w, shown ? shown.colour : kUnknownColour,
          shown ? shown.dashed : false, title).forEach(function (d) { group.appendChild(d); });
      });
      // The viewer's labels, where the halves' middles (or the middle) now are.
      var labels = block ? Array.prototype.slice.call(block.querySelectorAll("div"), 4) : [];
      var spots = lr.link.label.middle ? [[mx, my]] :
        [[(a.x + mx) / 2, (a.y + my) / 2], [(b.x + mx) / 2, (b.y + my) / 2]];
      labels.slice(0, spots.length).forEach(function (shown, i) {
        var label = cbe.make("div", "kx-link-label", shown.textContent);
        label.style.cssText = shown.style.cssText;
        label.style.left = spots[i][0] + "px";
        label.style.top = spots[i][1] + "px";
        group.appendChild(label);
      });
      group.title = "Click to change or delete the link";
      group.addEventListener("click", function (ev) {
        if (tool.on) return;
        ev.stopPropagation();
        // Its form (link_form.js), or at least its deletion.
        if (window.korvadexLinkForm) window.korvadexLinkForm.openLink(lr.rec);
        else if (window.confirm(fill(kDeleteLink, lr.link.name))) ed.post("De," + lr.rec.v, { page: true });
      });
      layer.appendChild(group);
    });
    legendRecords().forEach(function (rec) {
      var box = cbe.make("div", "kx-legend");
      box.setAttribute("data-v", String(rec.v));
      var block = live[lineText(rec)];
      box.style.cssText = "position:absolute;top:" + (+rec.top || 0) + "px;left:" + (+rec.left || 0) +
        "px;font:11px sans-serif;padding:4px;border:1px dashed #808080;background:" + (rec.background || "#ffffff");
      // Its size and text colour as the viewer gives them.
      if (+rec.width > 0) box.style.width = +rec.width + "px";
      if (+rec.height > 0) box.style.height = +rec.height + "px";
      if (rec.color) box.style.color = rec.color;
      // The viewer's legend (the map's caption and the scale in use), or
      // the caption alone until the page is saved.
      box.innerHTML = block ? block.innerHTML : rec.text + "<div>(legend of the link colours)</div>";
      box.title = "Click to change or delete the legend";
      box.addEventListener("click", function (ev) {
        if (tool.on || !window.korvadexLinkForm) return;
        ev.stopPropagation();
        window.korvadexLinkForm.openLegend(rec);
      });
      layer.appendChild(box);
    });
    document.body.setAttribute("data-links", String(layer.querySelectorAll(".kx-link").length));
  }

  // The page's legend records.
  function legendRecords() {
    return ed.st.elements.filter(function (rec) {
      return rec.code < 0 && isLegendType(rec.type) && rec.field && rec.field.value !== "";
    });
  }

  function scheduleRedraw() {
    if (redrawDue) return;
    redrawDue = true;
    window.requestAnimationFrame(redraw);
  }

  // Keeps the link and legend blocks of the viewer's page `doc` (read by
  // live_canvas.js, which asks the viewer once for both) by the saved line
  // they draw; `state` is "shown", "failed" or "off" (no doc).
  function takeLive(doc, saved, state) {
    live = {};
    if (doc && saved && Array.isArray(saved.lines)) {
      // The viewer numbers link and legend blocks together, in page order,
      // and draws no block for a malformed link line.
      var n = 0;
      saved.lines.forEach(function (line) {
        var type = splitFields(line, 4)[2];
        var text = line.slice(line.indexOf(",") + 1);
        var id = null;
        if (isLegendType(type)) id = "legend" + (++n);
        else if (isLinkType(type) && parseLink(text).link) id = "link" + (++n);
        var block = id ? doc.getElementById(id) : null;
        if (block) live[text] = block;
      });
    }
    redraw();
    document.body.setAttribute("data-links-live", state);
  }

  // The element record whose block holds `node`.
  function recordOf(node) {
    var found = null;
    ed.st.elements.forEach(function (rec) {
      if (rec.div && (rec.div === node || rec.div.contains(node))) found = rec;
    });
    return found;
  }

  function setTool(on) {
    tool.on = on;
    tool.first = null;
    if (tool.button) tool.button.classList.toggle("kx-on", on);
    document.documentElement.classList.toggle("kx-linking", on);
    if (on) ed.notify(kFirstEnd, false);
  }

  // The agent and community of an SNMP element among the ends, or asked.
  function agentOf(a, b) {
    var snmp = [a, b].filter(function (r) { return kSnmpCodes.indexOf(r.code) >= 0; })[0];
    if (snmp) return { agent: snmp.name, community: snmp.text };
    var agent = window.prompt(kAskAgent, "");
    if (agent === null || agent === "") return null;
    // The line could not hold it as typed (a comma would make the rest of
    // it the community).
    var problem = window.korvadexGrammar ? window.korvadexGrammar.agentProblem(agent.trim()) : "";
    if (problem) { ed.notify(problem, true); return null; }
    agent = agent.trim();
    var community = window.prompt(fill(kAskCommunity, agent), "public");
    if (community === null) return null;
    return { agent: agent, community: community };
  }

  // A press while the tool is on: the first end, then the second.
  function onPress(ev) {
    if (!tool.on) return;
    var rec = recordOf(ev.target);
    if (!rec) return;
    ev.preventDefault();
    ev.stopPropagation();
    // The click that follows this press is the tool's too, even once the
    // tool has ended: it must not open the element's menu.
    tool.swallow = true;
    if (!tool.first) {
      tool.first = rec;
      rec.div.classList.add("kx-link-first");
      ed.notify(kSecondEnd, false);
      return;
    }
    var a = tool.first;
    a.div.classList.remove("kx-link-first");
    if (rec === a) return;
    var where = agentOf(a, rec);
    if (!where) { setTool(false); return; }
    var b = rec;
    setTool(false);
    pickInterface(a, where, function (ifIndex, ifName) {
      var text = newLink(a, b, ifIndex, where.agent, where.community, ifName);
      var read = parseLink(text);
      if (read.error) { ed.notify(read.error, true); return; }
      // The answer opens the new link's form (link_form.js).
      ed.post("Co," + a.v + "," + text, { page: true, open: "link:" + (a.v + 1) });
    });
  }

  // The words of an interface in the picker: its name, alias, speed and
  // status, never only its number.
  function interfaceLabel(f) {
    var speed = +f.speed >= 1000 ? (+f.speed / 1000) + " Gb/s" : +f.speed > 0 ? f.speed + " Mb/s" : "";
    var status = f.status === "1" ? "up" : f.status === "" ? "" : "down";
    return [f.name || f.descr || ("ifIndex " + f.index), f.alias ? "\u201c" + f.alias + "\u201d" : "",
      speed, status].filter(function (w) { return w !== ""; }).join("  ");
  }

  // Asks the editor for the agent's interfaces (a logged-in, same-origin
  // POST) and lets the operator pick one, or type an ifIndex; calls
  // done(ifIndex, ifName) unless cancelled.
  function pickInterface(a, where, done) {
    var box = cbe.make("div", "kx-link-picker");
    box.id = "kx-link-picker";
    var title = cbe.make("div", "kx-link-picker-title", fill(fill(kAskIfIndex, a.name), where.agent));
    var list = cbe.make("select");
    list.name = "kxifpick";
    list.size = 8;
    var note = cbe.make("div", "kx-link-picker-note", "Asking the agent for its interfaces...");
    var typed = cbe.make("input");
    typed.type = "text";
    typed.name = "kxiftyped";
    typed.placeholder = "or type an ifIndex";
    var ok = cbe.make("button", "kx-tool", "OK");
    ok.type = "button";
    ok.name = "kxifok";
    var cancel = cbe.make("button", "kx-tool", "Cancel");
    cancel.type = "button";
    cancel.name = "kxifcancel";
    [title, list, note, typed, ok, cancel].forEach(function (n) { box.appendChild(n); });
    document.body.appendChild(box);
    ed.notify(kPickIt, false);
    var names = {};
    // The map's SNMP version of the agent, as the page carries it.
    var chosen = ed.st.results.elements.namedItem(kVersionField + where.agent);
    var version = chosen ? chosen.value : "";
    function close() { if (box.parentNode) box.parentNode.removeChild(box); }
    ok.addEventListener("click", function () {
      var index = typed.value.trim() !== "" ? typed.value.trim() : list.value;
      close();
      if (index) done(index, typed.value.trim() !== "" ? "" : (names[index] || ""));
    });
    cancel.addEventListener("click", close);
    var body = "agent=" + encodeURIComponent(where.agent) + "&community=" + encodeURIComponent(where.community) +
      "&version=" + encodeURIComponent(version);
    window.fetch(ed.st.base + "?list=interfaces", {
      method: "POST", credentials: "same-origin", cache: "no-store",
      headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: body
    }).then(function (res) { return res.json(); }).then(function (answer) {
      (answer.interfaces || []).forEach(function (f) {
        var option = document.createElement("option");
        option.value = f.index;
        option.textContent = interfaceLabel(f);
        names[f.index] = comparedName(f, version);
        list.appendChild(option);
      });
      note.textContent = answer.error ? "The interfaces: " + answer.error : "";
      if (list.options.length > 0) list.selectedIndex = 0;
      box.setAttribute("data-listed", String(list.options.length));
    }).catch(function () {
      note.textContent = "The interfaces could not be read: type an ifIndex";
      box.setAttribute("data-listed", "0");
    });
  }

  function init() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready || ed.st.dataBroken) return;
    layer = cbe.make("div", "kx-links");
    layer.id = "kx-links";
    document.body.insertBefore(layer, document.body.firstChild);
    redraw();
    // Ends follow their elements: a move changes a block's style.
    if (typeof MutationObserver === "function") {
      var watch = new MutationObserver(scheduleRedraw);
      ed.st.elements.forEach(function (rec) {
        if (rec.div) watch.observe(rec.div, { attributes: true, attributeFilter: ["style"] });
      });
    }
    var tools = window.korvadexTools && window.korvadexTools.bar();
    if (tools) {
      tool.button = cbe.make("button", "kx-tool", "\u2194 Link");
      tool.button.type = "button";
      tool.button.name = "kxlink";
      tool.button.title = "Draw a link: click one element, then another";
      tool.button.addEventListener("click", function () { setTool(!tool.on); });
      tools.appendChild(tool.button);
    }
    // The palette's "Link" starts the same tool.
    if (window.korvadexPalette) window.korvadexPalette.addKind("link", function () { setTool(true); }, true);
    // On the window, so the tool sees a press before the drawing tools
    // and the element's own handlers do (they would select or open a menu).
    window.addEventListener("pointerdown", onPress, true);
    ["pointerup", "mousedown", "mouseup"].forEach(function (type) {
      window.addEventListener(type, function (ev) {
        if (tool.swallow) { ev.preventDefault(); ev.stopPropagation(); }
      }, true);
    });
    window.addEventListener("click", function (ev) {
      if (!tool.swallow) return;
      tool.swallow = false;
      ev.preventDefault();
      ev.stopPropagation();
    }, true);
    document.addEventListener("keydown", function (ev) {
      if (tool.on && ev.key === "Escape") setTool(false);
    }, true);
    if (window.korvadexLive) window.korvadexLive.onViewerPage(takeLive);
  }

  cbe.ready(init);
  api.pickInterface = pickInterface;
  return api;
})();
