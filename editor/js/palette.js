// palette.js: the editor's palette: add an element by choosing what it is.
//
// The tools bar's Add button shows the palette. Choosing a kind (text, picture,
// device, SNMP test, value, summary, button, page link; "link" and
// "legend" are places the link tool and link_form.js fill) arms it; the next click on the page puts it there
// (dropping the kind's button on the page does the same, and Enter on the
// button puts it where the page was last pressed). The new element lines,
// and the SNMP tests and HREFs they need, are added to Results as fields
// and posted with "Fo", which carries out nothing and shows what was
// posted; the answer selects the first new element and opens its form.
//
// What each kind makes (makeElements) is free of the page and tested under
// node; the rest is the palette's buttons and placing.
"use strict";

var korvadexPalette = (function () {
  // The pictures the kinds start with (the installation's picture folder
  // holds them; the form changes them).
  var kPictureFolder = "/images/";
  var kDevicePicture = kPictureFolder + "router.svg";
  var kPassPicture = kPictureFolder + "pass.svg";
  var kFailPicture = kPictureFolder + "fail.svg";
  // A device's picture size, and where its label and test stand from it.
  var kDeviceSize = 64;
  var kLabelGap = 4;
  var kTestGap = 8;
  // What a new SNMP test asks at first: the agent's uptime, above 0 (every
  // agent answers it, so a new test passes once agent and community are
  // right).
  var kFirstOid = ".1.3.6.1.2.1.1.3.0";
  var kFirstCondition = "0 <";
  // The agent and community of a first SNMP element, when the page has no
  // SNMP element to take them from.
  var kDefaultAgent = "127.0.0.1";
  var kDefaultCommunity = "public";
  // The viewer's address for a page of the map, "%s" standing for the
  // linking element's name (a page name).
  var kViewerPageLink = "korvadex?%m+%s";
  // The kinds, in the palette's order: [kind, label, hint].
  var kKinds = [
    ["text", "Text", "A text (HTML allowed)"],
    ["picture", "Picture", "A picture"],
    ["device", "Device", "A device: a picture, its name below it and an SNMP test beside it"],
    ["snmp", "SNMP test", "A picture that shows whether an SNMP test passes"],
    ["value", "Value", "A value read by SNMP, shown as text"],
    ["summary", "Summary", "A picture that shows whether every test of a page passes"],
    ["link", "Link", "A line between two elements (comes with the link tool)"],
    ["legend", "Legend", "Legend of link colours: the links' colour scale under a caption"],
    ["button", "Button", "A button that opens a page"],
    ["pagelink", "Page link", "A text that opens another page of the map"]
  ];

  // The picture of a device by the words of its name: a switch, a server
  // (or host), else a router.
  function pictureFor(name) {
    if (/switch/i.test(name)) return kPictureFolder + "switch.svg";
    if (/server|host/i.test(name)) return kPictureFolder + "server.svg";
    return kDevicePicture;
  }

  // An element record of the grammar's shape.
  function element(name, type, index, top, left, width, height, text) {
    return { name: name, type: type, index: index === "" ? "" : String(index), top: String(top),
      left: String(left), width: width === "" ? "" : String(width),
      height: height === "" ? "" : String(height), color: "", background: "", text: text };
  }

  // The lowest number from 0 not in `used` (numbers), or -1 past `max`.
  function freeNumber(used, max) {
    for (var n = 0; n <= max; n++) if (used.indexOf(n) < 0) return n;
    return -1;
  }

  // What placing `kind` at (top, left) adds to the page. `ctx` holds
  // {map, page, pages, tests: [{n,...}], hrefs: [{n, value}], agent,
  // community, maxSlot, name (a device's)}. Returns {elements: [records], tests: [new test
  // records], hrefs: [new {n, value}]}, or {error} when no slot is free.
  function makeElements(kind, ctx, top, left) {
    var out = { elements: [], tests: [], hrefs: [] };
    var max = ctx.maxSlot === undefined ? 98 : ctx.maxSlot;
    // A new SNMP test on the page's agent.
    function newTest() {
      var used = ctx.tests.map(function (t) { return t.n; })
        .concat(out.tests.map(function (t) { return t.n; }));
      var n = freeNumber(used, max);
      if (n < 0) return -1;
      out.tests.push({ n: n, link: "korvadex?" + ctx.map + "+" + ctx.page, cond: kFirstCondition,
        oid: kFirstOid, pass: kPassPicture, fail: kFailPicture });
      return n;
    }
    // The HREF that opens a page of the map by the element's name.
    function pageHref() {
      var value = kViewerPageLink.replace("%m", ctx.map);
      for (var i = 0; i < ctx.hrefs.length; i++) if (ctx.hrefs[i].value === value) return ctx.hrefs[i].n;
      var n = freeNumber(ctx.hrefs.map(function (h) { return h.n; }), max);
      if (n >= 0) out.hrefs.push({ n: n, value: value });
      return n;
    }
    // Another page of the map to link to, else this one.
    var other = (ctx.pages || []).filter(function (p) { return p !== ctx.page; })[0] || ctx.page;
    var agent = ctx.agent || kDefaultAgent;
    var community = ctx.community || kDefaultCommunity;
    var n;
    switch (kind) {
      case "text":
        out.elements.push(element("", "t", "", top, left, "", "", "Text"));
        break;
      case "picture":
        out.elements.push(element("picture", "i", "", top, left, kDeviceSize, kDeviceSize, kDevicePicture));
        break;
      case "device":
        n = newTest();
        if (n < 0) return { error: "No SNMP test number is free (0 to " + max + ")." };
        var label = ctx.name || "Device";
        out.elements.push(element(label.replace(/,/g, " "), "i", "", top, left, kDeviceSize, kDeviceSize,
          pictureFor(label)));
        out.elements.push(element("", "t", "", top + kDeviceSize + kLabelGap, left, "", "", label));
        out.elements.push(element(agent, "S", n, top, left + kDeviceSize + kTestGap, "", "", community));
        break;
      case "snmp":
      case "value":
        n = newTest();
        if (n < 0) return { error: "No SNMP test number is free (0 to " + max + ")." };
        if (kind === "value") out.tests[out.tests.length - 1].cond = "";
        out.elements.push(element(agent, kind === "snmp" ? "S" : "V", n, top, left, "", "", community));
        break;
      case "summary":
      case "button":
      case "pagelink":
        n = pageHref();
        if (n < 0) return { error: "No HREF number is free (0 to " + max + ")." };
        if (kind === "summary") {
          out.elements.push(element(other, "C", n, top, left, "", "", kPassPicture + "," + kFailPicture));
        } else if (kind === "button") {
          out.elements.push(element(other, "B", n, top, left, "", "", "Open " + other));
        } else {
          out.elements.push(element(other, "T", n, top, left, "", "", other));
        }
        break;
      default:
        return { error: "The palette has no '" + kind + "'." };
    }
    return out;
  }

  // The agent and community most elements of the page use, or "".
  function commonAgent(elements) {
    var count = {};
    var best = null;
    elements.forEach(function (e) {
      if (e.code !== 5 && e.code !== 7) return;
      var key = e.name + "\u0000" + e.text;
      count[key] = (count[key] || 0) + 1;
      if (!best || count[key] > count[best]) best = key;
    });
    if (!best) return { agent: "", community: "" };
    var parts = best.split("\u0000");
    return { agent: parts[0], community: parts[1] };
  }

  // -------------------------------------------------------------------
  // In the page.

  // Where this tab remembers that the palette is shown.
  var kOpenKey = "korvadex-palette";

  var ed = null;
  var armed = "";
  var buttons = {};
  // Kinds another module made: kind -> function(top, left) that places it.
  var extra = {};
  // The kinds whose button acts at once (addKind's `now`).
  var immediate = {};

  // Adds `fields` ([[name, value]]) to Results and posts them with "Fo";
  // `select` is the element number to select on the answer, and its form
  // opens there when `openForm`.
  function postFields(fields, select, tables, openForm) {
    var r = ed.st.results;
    fields.forEach(function (f) {
      var input = document.createElement("input");
      input.type = "hidden";
      input.name = f[0];
      input.value = f[1];
      r.appendChild(input);
    });
    ed.post("Fo", { page: true, tables: tables || ed.st.dirtyTables, select: select,
      open: openForm ? "el" : "" });
  }

  // Places `kind` at (top, left) on the page.
  function place(kind, top, left) {
    disarm();
    if (!ed.mapUsable()) return;
    if (!ed.st.pageExists) { ed.noPage(); return; }
    if (extra[kind]) { extra[kind](top, left); return; }
    var g = korvadexGrammar;
    var st = ed.st;
    var a = commonAgent(st.elements);
    // A device asks only for its name: the label, and the picture by it.
    var name = "";
    if (kind === "device") {
      name = window.prompt("The device's name (its label; 'switch' or 'server' in it picks that picture):", "");
      if (name === null) return;
      name = name.trim();
      if (/[\r\n]/.test(name)) { ed.notify("A device name is one line.", true); return; }
    }
    var made = makeElements(kind, { map: st.map, page: st.page, pages: ed.pageNames(),
      tests: st.tests, hrefs: st.hrefs, agent: a.agent, community: a.community, name: name },
    Math.max(0, Math.round(top)), Math.max(0, Math.round(left)));
    if (made.error) { ed.notify(made.error, true); return; }
    var fields = [];
    made.tests.forEach(function (t) { fields.push(["snmp" + t.n, g.composeTest(t)]); });
    made.hrefs.forEach(function (h) { fields.push(["href" + h.n, h.value]); });
    var next = (typeof window.nels === "number" ? window.nels : 0) + 1;
    made.elements.forEach(function (e, i) {
      fields.push(["v" + (next + i), st.page + "," + g.elementText(e)]);
    });
    // The new tests join the page's list, so that the post writes them back.
    made.tests.forEach(function (t) { st.tests.push(t); });
    postFields(fields, next, made.tests.length > 0 || made.hrefs.length > 0, kind !== "device");
  }

  function arm(kind) {
    disarm();
    armed = kind;
    if (buttons[kind]) buttons[kind].classList.add("kx-armed");
    document.documentElement.classList.add("kx-placing");
    ed.notify("Click the page where the " + kind + " goes (Escape: do not add it).");
  }

  function disarm() {
    if (armed && buttons[armed]) buttons[armed].classList.remove("kx-armed");
    armed = "";
    document.documentElement.classList.remove("kx-placing");
  }

  // Lets another module (the link tool) fill the palette's place for
  // `kind`: `onPlace(top, left)` places it; with `now` true the palette's
  // button calls onPlace() at once instead of waiting for a click on the
  // page (a link is placed by clicking its two ends).
  function addKind(kind, onPlace, now) {
    extra[kind] = onPlace;
    if (now) immediate[kind] = true;
    if (buttons[kind]) {
      buttons[kind].disabled = false;
      buttons[kind].hidden = false;
    }
  }

  // The palette: a box above the tools bar, shown and hidden by the bar's
  // Add button (it stays as it was left in this tab, across posts).
  function buildPalette(bar) {
    var box = cbe.make("div", "kx-status kx-palette");
    box.id = "kx-palette";
    box.title = "Add an element: choose what it is, then click the page";
    kKinds.forEach(function (k) {
      var b = cbe.make("button", "kx-tool kx-kind", k[1]);
      b.type = "button";
      b.name = "add-" + k[0];
      b.title = k[2] + ". Click here, then on the page; or drag it onto the page.";
      b.draggable = true;
      b.setAttribute("data-kind", k[0]);
      b.addEventListener("click", function (ev) {
        ev.stopPropagation();
        if (immediate[k[0]]) { disarm(); extra[k[0]](); return; }
        if (ev.detail === 0) {
          // From the keyboard: where the page was last pressed.
          var p = ed.newElementPlace().split(",");
          place(k[0], +p[0], +p[1]);
          return;
        }
        if (armed === k[0]) disarm(); else arm(k[0]);
      });
      b.addEventListener("dragstart", function (ev) {
        ev.dataTransfer.setData("text/x-korvadex-kind", k[0]);
        ev.dataTransfer.effectAllowed = "copy";
      });
      // The link tool and the link forms fill these places; until then
      // they are not offered.
      if ((k[0] === "link" || k[0] === "legend") && !extra[k[0]]) { b.disabled = true; b.hidden = true; }
      buttons[k[0]] = b;
      box.appendChild(b);
    });
    document.body.appendChild(box);
    var toggle = cbe.make("button", "kx-tool", "Add");
    toggle.type = "button";
    toggle.name = "kxpalette";
    toggle.title = "Show or hide the palette: add a text, picture, device, SNMP test, value, summary, " +
      "button or page link where you click";
    var show = function (on) {
      box.style.display = on ? "" : "none";
      toggle.classList.toggle("kx-armed", on);
      try { window.sessionStorage.setItem(kOpenKey, on ? "1" : ""); } catch (e) { /* no storage */ }
      if (!on) disarm();
    };
    toggle.addEventListener("click", function (ev) {
      ev.stopPropagation();
      show(box.style.display === "none");
    });
    bar.insertBefore(toggle, bar.firstChild);
    var open = false;
    try { open = window.sessionStorage.getItem(kOpenKey) === "1"; } catch (e) { open = false; }
    show(open);
  }

  function start() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready || ed.st.dataBroken) return;
    var bar = window.korvadexTools && window.korvadexTools.bar();
    if (bar) buildPalette(bar);
    // A click on the page places the armed kind.
    // (On the window, so that it comes before the drawing tools' press.)
    window.addEventListener("pointerdown", function (ev) {
      if (!armed || ev.button !== 0 || ed.inOverlay(ev.target)) return;
      if (ev.target.closest && ev.target.closest(".kx-help")) return;
      ev.preventDefault();
      ev.stopPropagation();
      place(armed, ev.pageY / cbe.zoom(), ev.pageX / cbe.zoom());
    }, true);
    document.addEventListener("keydown", function (ev) {
      if (ev.key === "Escape" && armed) { disarm(); ed.notify(""); }
    }, true);
    document.addEventListener("dragover", function (ev) {
      if (ev.dataTransfer && ev.dataTransfer.types.indexOf("text/x-korvadex-kind") >= 0) ev.preventDefault();
    });
    document.addEventListener("drop", function (ev) {
      var kind = ev.dataTransfer ? ev.dataTransfer.getData("text/x-korvadex-kind") : "";
      if (!kind) return;
      ev.preventDefault();
      place(kind, ev.pageY / cbe.zoom(), ev.pageX / cbe.zoom());
    });
    // The answer to a placing: the new element's form opens.
    if (ed.st.openForm === "el" && ed.st.selected && !ed.st.mapDeleted) {
      if (window.korvadexSnmpForm && window.korvadexSnmpForm.opens(ed.st.selected)) {
        window.korvadexSnmpForm.open(ed.st.selected);
      } else {
        window.seefrm("Modify");
      }
    }
  }

  // After the tools (loaded after this module) have built their bar.
  if (typeof document !== "undefined") cbe.ready(function () { window.setTimeout(start, 0); });

  return {
    kinds: kKinds,
    makeElements: makeElements,
    commonAgent: commonAgent,
    addKind: addKind,
    place: place
  };
})();

if (typeof module !== "undefined") module.exports = korvadexPalette;
