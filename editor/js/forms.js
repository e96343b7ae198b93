// forms.js: the editor overlay's forms, filled and read.
//
// The editor page carries six forms in hidden boxes: Updates (an element),
// UpdHref (the HREFs), UpdSnmp (the SNMP tests), Title (the page header),
// Pges (a new page or a copy) and ACFile (a new map file or a copy). This
// script fills them from what the page controller (korvadex.js) knows, and
// reads them back into records of the map file's grammar (map_grammar.js),
// refusing what the grammar cannot hold with a message to the operator. It
// never posts and keeps no state of its own: what to send is the
// controller's decision. It is the one global object `korvadexForms`.
"use strict";

var korvadexForms = (function () {
  var g = korvadexGrammar;

  // The overlay's forms (their divs), as the page names them.
  var kFormIds = ["menum2", "menumPg", "menu2", "mupdh", "mupds", "macf", "mhist"];
  // The heading of the HREF form, which opens from more than one place.
  var kHrefHeading = "HREFs (link targets)";
  // Where the copy of an element lands, relative to the original.
  var kCopyOffset = 20;
  // The element form's position and size fields: name and label.
  var kGeometry = [["kxtop", "Top"], ["kxleft", "Left"], ["kxwidth", "Width"], ["kxheight", "Height"]];
  // Longest entry text in the element form's link list, and how a longer
  // one is cut.
  var kMaxListText = 60;
  var kListCut = 57;
  var kEllipsis = "...";

  // Refuses what the operator entered: says why, beside the field too, and
  // keeps the form open.
  function refuse(text, field) {
    if (field) showFieldNote(field, text);
    window.alert(text);
    if (field && field.focus) field.focus();
  }

  // Shows why a field's value is refused on the field's line, after its
  // label, until the field is changed.
  function showFieldNote(field, text) {
    if (!field.parentNode || !field.classList) return;
    var note = field.kxNote;
    if (!note) {
      note = cbe.make("span", "kx-fielderr");
      var label = field.nextSibling;
      var after = label && label.nodeType === Node.TEXT_NODE ? label : field;
      field.parentNode.insertBefore(note, after.nextSibling);
      field.kxNote = note;
      field.addEventListener("input", function () { clearFieldNote(field); });
    }
    note.textContent = text;
    note.style.display = "";
    field.classList.add("kx-invalid");
    field.setAttribute("aria-invalid", "true");
  }

  // Takes a field's refusal note away.
  function clearFieldNote(field) {
    if (!field.kxNote) return;
    field.kxNote.style.display = "none";
    field.classList.remove("kx-invalid");
    field.removeAttribute("aria-invalid");
  }

  // Takes away the refusal notes of every field of a form.
  function clearNotes(form) {
    if (form) Array.prototype.forEach.call(form.elements, clearFieldNote);
  }

  // Refuses the value of `field` when `problem` (a value check of the
  // grammar's) is not empty; true when it was refused.
  function refused(problem, field) {
    if (!problem) return false;
    refuse(problem, field);
    return true;
  }

  // ---------------------------------------------------------------------
  // Set-up.

  // Adds a heading line to each of the overlay's forms.
  function addHeadings() {
    kFormIds.forEach(function (id) {
      var box = cbe.find(id);
      if (box && !box.querySelector(".kx-head")) box.insertBefore(cbe.make("div", "kx-head"), box.firstChild);
    });
    var h = cbe.find("mupdh");
    if (h) h.querySelector(".kx-head").textContent = kHrefHeading;
  }

  // The element form's own additions: position and size fields, which the
  // page's form does not have, and a line for hints.
  function extendElementForm() {
    var box = cbe.find("menu2");
    if (!box || box.querySelector(".kx-geom")) return;
    var geom = cbe.make("div", "kx-geom");
    kGeometry.forEach(function (p) {
      var label = cbe.make("label", "kx-num");
      var input = cbe.make("input");
      input.type = "text";
      input.name = p[0];
      input.size = 4;
      input.inputMode = "numeric";
      label.appendChild(input);
      label.appendChild(document.createTextNode(" " + p[1]));
      geom.appendChild(label);
    });
    var cols = cbe.find("cols");
    var at = cols ? cols.nextSibling : null;
    box.insertBefore(geom, at);
    var hint = cbe.make("div", "kx-hint");
    hint.id = "kx-elhint";
    box.insertBefore(hint, geom.nextSibling);
  }

  // The HREF and SNMP test lists show each entry as "N: " and its text in
  // the map file's grammar (the page shows SNMP tests in a display form);
  // `tests` is null when the page's tests could not be read.
  function relabelLists(hrefs, tests) {
    var hl = cbe.field("UpdHref", "mupdhlst");
    if (hl) {
      Array.prototype.forEach.call(hl.options, function (o) {
        var v = g.hrefValue(hrefs, parseInt(o.value, 10));
        if (v !== null) o.textContent = o.value + ": " + v;
      });
    }
    var sl = cbe.field("UpdSnmp", "mupdslst");
    if (sl && tests) {
      Array.prototype.forEach.call(sl.options, function (o) {
        var t = g.testOf(tests, parseInt(o.value, 10));
        if (t) o.textContent = o.value + ": " + g.composeTest(t);
      });
    }
  }

  // ---------------------------------------------------------------------
  // The element form (Updates).

  // The text node that labels a control (the text right after it).
  function labelAfter(control) {
    var n = control ? control.nextSibling : null;
    while (n && n.nodeType !== Node.TEXT_NODE) n = n.nextSibling;
    return n;
  }

  // Sets the label text after a control.
  function setLabel(control, text) {
    var n = labelAfter(control);
    if (n) n.nodeValue = " " + text;
  }

  // The element form's state for its type: the link list (HREFs or SNMP
  // tests), the labels of the name and URL/text fields, and which fields
  // apply. `keepIndex` is the index to select when it is offered (null: the
  // one selected now).
  function fitElementForm(keepIndex, hrefs, tests) {
    var f = document.forms.Updates;
    var letter = g.listLetter(f.elements.namedItem("etype").value);
    var usesTests = g.linksTest(letter);
    var needed = g.needsLink(letter);
    var aref = f.elements.namedItem("aref");
    var current = keepIndex != null ? String(keepIndex) : aref.value;
    while (aref.options.length) aref.remove(0);
    if (!needed) aref.add(new Option("no", "no"));
    var found = false;
    (usesTests ? tests : hrefs).forEach(function (x) {
      var text = usesTests ? x.n + ": " + g.composeTest(x) : x.n + ": " + x.value;
      aref.add(new Option(text.length > kMaxListText ? text.slice(0, kListCut) + kEllipsis : text, String(x.n)));
      if (String(x.n) === current) found = true;
    });
    if (!found && current !== "" && current !== "no" && /^\d+$/.test(current)) {
      // Keep a reference to a number that is missing, rather than change it.
      aref.add(new Option(current + ": (not defined)", current));
      found = true;
    }
    aref.value = found ? current : (aref.options.length ? aref.options[0].value : "");
    setLabel(aref, usesTests ? "SNMP Test" : needed ? "HREF (link target)" : "HREF (link target, or no link)");
    setLabel(f.elements.namedItem("nam"), {
      S: "SNMP agent address", V: "SNMP agent address", C: "Page to summarise"
    }[letter] || "Name of Element (alt text)");
    var url = f.elements.namedItem("url");
    var urlText = {
      b: "Button label", i: "Image URL", t: "Text (HTML)", S: "SNMP community",
      C: "Pass image,Fail image", V: "SNMP community"
    }[letter];
    var urlLabel = cbe.find("urlabel");
    if (urlLabel) {
      var n = labelAfter(url);
      if (n) n.nodeValue = " " + urlText;
    }
    var sized = g.takesSize(letter);
    var cols = cbe.find("cols");
    if (cols) cols.style.display = sized ? "" : "none";
    Array.prototype.forEach.call(document.querySelectorAll("#menu2 .kx-num"), function (l, i) {
      l.style.display = i < 2 || sized ? "" : "none";
    });
    var hint = cbe.find("kx-elhint");
    if (hint) {
      hint.textContent = needed && aref.options.length === 0
        ? (usesTests ? "Add an SNMP test first (main menu: Modify SNMPs)."
          : "Add an HREF first (main menu: Modify HREFs).")
        : "";
    }
  }

  // Fills the element form from an element record; for "Copy" the copy
  // lands beside the original.
  function fillElementForm(rec, mode, hrefs, tests) {
    clearNotes(document.forms.Updates);
    var el = document.forms.Updates.elements;
    el.namedItem("nam").value = rec.name;
    var code = rec.code < 0 ? 0 : rec.code;
    el.namedItem("etype").value = g.typeName(code);
    el.namedItem("url").value = rec.text;
    el.namedItem("fcol").value = rec.color;
    el.namedItem("bcol").value = rec.background;
    var pos = rec.div ? cbe.position(rec.div) : { left: 0, top: 0 };
    var top = rec.top !== "" ? rec.top : String(pos.top);
    var left = rec.left !== "" ? rec.left : String(pos.left);
    if (mode === "Copy") {
      top = String((parseInt(top, 10) || 0) + kCopyOffset);
      left = String((parseInt(left, 10) || 0) + kCopyOffset);
    }
    el.namedItem("kxtop").value = top;
    el.namedItem("kxleft").value = left;
    el.namedItem("kxwidth").value = rec.width;
    el.namedItem("kxheight").value = rec.height;
    fitElementForm(rec.index === "" ? "no" : rec.index, hrefs, tests);
  }

  // The element (its fields, as elementText() takes them) the element form
  // describes, or null after telling the operator what is wrong. `hrefs`
  // are the page's HREFs: a link that puts the element's name into its
  // target (%s) needs a name; any other element may go without one (its
  // name is then only an empty alt text).
  function readElementForm(hrefs) {
    var el = document.forms.Updates.elements;
    var letter = g.listLetter(el.namedItem("etype").value);
    var aref = el.namedItem("aref").value;
    var index = aref === "no" || aref === "" ? "" : aref;
    if (index === "" && g.needsLink(letter)) {
      refuse(g.linksTest(letter) ? "This element needs an SNMP test. Add one first (main menu: Modify SNMPs)."
        : "This element needs an HREF. Add one first (main menu: Modify HREFs).", el.namedItem("aref"));
      return null;
    }
    var name = el.namedItem("nam").value.trim();
    if (name.indexOf(",") >= 0) {
      refuse("The name cannot hold a comma.", el.namedItem("nam"));
      return null;
    }
    if ((letter === "S" || letter === "V" || letter === "C") && name === "") {
      refuse(letter === "C" ? "Enter the name of the page to summarise." : "Enter the SNMP agent's address.",
        el.namedItem("nam"));
      return null;
    }
    if ((letter === "S" || letter === "V") && refused(g.agentProblem(name), el.namedItem("nam"))) return null;
    var target = !g.linksTest(letter) && index !== "" && hrefs ? g.hrefValue(hrefs, parseInt(index, 10)) : null;
    if (name === "" && target !== null && target.indexOf("%s") >= 0) {
      refuse("HREF " + index + " (" + target + ") puts the element's name in place of %s: enter a name.",
        el.namedItem("nam"));
      return null;
    }
    var nums = {};
    for (var i = 0; i < kGeometry.length; i++) {
      var v = el.namedItem(kGeometry[i][0]).value.trim();
      if (refused(g.sizeProblem(v, kGeometry[i][1]), el.namedItem(kGeometry[i][0]))) return null;
      nums[kGeometry[i][0]] = v;
    }
    // Buttons, SNMP tests and summaries are drawn without size and colours:
    // their line keeps those fields empty.
    var sized = g.takesSize(letter);
    var fcol = sized ? el.namedItem("fcol").value.trim() : "";
    var bcol = sized ? el.namedItem("bcol").value.trim() : "";
    if (refused(g.colourProblem(fcol), el.namedItem("fcol")) ||
      refused(g.colourProblem(bcol), el.namedItem("bcol"))) return null;
    return {
      name: name, type: g.typeLetter(letter, index), index: index, top: nums.kxtop, left: nums.kxleft,
      width: sized ? nums.kxwidth : "", height: sized ? nums.kxheight : "",
      color: fcol, background: bcol, text: el.namedItem("url").value
    };
  }

  // ---------------------------------------------------------------------
  // The HREF form (UpdHref) and the SNMP test form (UpdSnmp).

  // The fields of the HREF form.
  function hrefFields() { return document.forms.UpdHref.elements; }
  // The fields of the SNMP test form.
  function snmpFields() { return document.forms.UpdSnmp.elements; }

  // Shows the HREF chosen in the form's list (none: empty fields).
  function fillHrefForm(hrefs) {
    clearNotes(document.forms.UpdHref);
    var f = hrefFields();
    var list = f.namedItem("mupdhlst");
    var n = list && list.value !== "" ? parseInt(list.value, 10) : NaN;
    var value = isNaN(n) ? null : g.hrefValue(hrefs, n);
    f.namedItem("mupdhind").value = value === null ? "" : String(n);
    f.namedItem("mupdhval").value = value === null ? "" : value;
  }

  // What the HREF form asks for with `word` (Hcopy, Hmod, Hdel) as
  // {n, value, unchanged}, or null after refusing it. Hcopy takes the next
  // free number when the index is empty.
  function readHrefForm(word, hrefs) {
    var f = hrefFields();
    var ind = f.namedItem("mupdhind");
    var val = f.namedItem("mupdhval");
    var n = g.slotNumber(ind.value);
    var used = hrefs.map(function (h) { return h.n; });
    var value = val.value;
    if (word === "Hcopy") {
      if (n === "") n = g.freeNumber(used);
      if (n === -1) return refuse("All 99 HREF numbers are in use."), null;
      if (isNaN(n)) return refuse("The index must be a number from 0 to 98 (or empty for the next free one).", ind), null;
      if (used.indexOf(n) >= 0) {
        return refuse("HREF " + n + " exists already. Use Update to change it, or leave the index empty " +
          "for the next free number (" + g.freeNumber(used) + ").", ind), null;
      }
      if (value.trim() === "") return refuse("Enter the HREF value (a link target).", val), null;
      return { n: n, value: value, unchanged: false };
    }
    if (n === "" || isNaN(n) || used.indexOf(n) < 0) {
      return refuse("Choose an existing HREF from the list (or enter its index).", ind), null;
    }
    if (word === "Hmod") {
      if (value === g.hrefValue(hrefs, n)) return { n: n, value: value, unchanged: true };
      if (value.trim() === "") return refuse("Enter the HREF value (a link target).", val), null;
    }
    return { n: n, value: value, unchanged: false };
  }

  // Shows the SNMP test chosen in the form's list (none: empty fields).
  function fillSnmpForm(tests) {
    clearNotes(document.forms.UpdSnmp);
    var f = snmpFields();
    var list = f.namedItem("mupdslst");
    var n = list && list.value !== "" ? parseInt(list.value, 10) : NaN;
    var t = isNaN(n) ? null : g.testOf(tests, n);
    f.namedItem("mupdsind").value = t ? String(n) : "";
    f.namedItem("mupdsval").value = t ? t.link : "";
    f.namedItem("mupdstst").value = t ? t.cond : "";
    f.namedItem("mupdsoid").value = t ? t.oid : "";
    f.namedItem("mupdsimg").value = t ? t.pass : "";
    f.namedItem("mupdsimb").value = t ? t.fail : "";
  }

  // The SNMP test the form's fields describe, or null after refusing it.
  function testFromFields() {
    var f = snmpFields();
    var t = {
      link: f.namedItem("mupdsval").value.trim(),
      cond: g.formatCondition(f.namedItem("mupdstst").value),
      oid: f.namedItem("mupdsoid").value.trim(),
      pass: f.namedItem("mupdsimg").value.trim(),
      fail: f.namedItem("mupdsimb").value.trim()
    };
    if (t.link.indexOf(",") >= 0) return refuse("The link (HREF) cannot hold a comma.", f.namedItem("mupdsval")), null;
    var bad = g.checkCondition(f.namedItem("mupdstst").value);
    if (bad) return refuse("Expected: " + bad + ". Write it as value and operator, e.g. 0 < 100 > " +
      "or \"up\" eq.", f.namedItem("mupdstst")), null;
    if (refused(g.oidProblem(t.oid), f.namedItem("mupdsoid"))) return null;
    if (t.pass.indexOf(",") >= 0) return refuse("The pass image cannot hold a comma.", f.namedItem("mupdsimg")), null;
    return t;
  }

  // What the SNMP test form asks for with `word` (Scopy, Smod, Sdel) as
  // {n, text, unchanged}, `text` the test in the map file's grammar (none
  // for Sdel), or null after refusing it. Scopy takes the next free number
  // when the index is empty.
  function readSnmpForm(word, tests) {
    var ind = snmpFields().namedItem("mupdsind");
    var n = g.slotNumber(ind.value);
    var used = tests.map(function (t) { return t.n; });
    if (word === "Sdel") {
      if (n === "" || isNaN(n) || used.indexOf(n) < 0) {
        return refuse("Choose an existing SNMP test from the list (or enter its index).", ind), null;
      }
      return { n: n, text: "", unchanged: false };
    }
    if (word === "Scopy") {
      if (n === "") n = g.freeNumber(used);
      if (n === -1) return refuse("All 99 SNMP test numbers are in use."), null;
      if (isNaN(n)) return refuse("The index must be a number from 0 to 98 (or empty for the next free one).", ind), null;
      if (used.indexOf(n) >= 0) {
        return refuse("SNMP test " + n + " exists already. Use Update to change it, or leave the index " +
          "empty for the next free number (" + g.freeNumber(used) + ").", ind), null;
      }
    } else if (n === "" || isNaN(n) || used.indexOf(n) < 0) {
      return refuse("Choose an existing SNMP test from the list (or enter its index).", ind), null;
    }
    var t = testFromFields();
    if (!t) return null;
    var text = g.composeTest(t);
    return { n: n, text: text, unchanged: word === "Smod" && text === g.composeTest(g.testOf(tests, n)) };
  }

  // ---------------------------------------------------------------------
  // The page forms (Title, Pges) and the map file form (ACFile).

  // Fills a Title or Pges form's fields with a page's header fields (null:
  // empty).
  function fillHeaderFields(el, h) {
    Array.prototype.forEach.call(el, clearFieldNote);
    el.namedItem("titl").value = h ? h.title : "";
    el.namedItem("head").value = h ? h.header : "";
    el.namedItem("refr").value = h ? h.refresh : "";
    el.namedItem("back").value = h ? h.background : "";
  }

  // The four header fields of a Title or Pges form, or null after refusing.
  // A comma would end its field in the header line, so in the title and
  // header text (both HTML) it is written as its character reference.
  function headerFromFields(el) {
    var refresh = el.namedItem("refr").value.trim();
    if (refused(g.refreshProblem(refresh), el.namedItem("refr"))) return null;
    return {
      title: g.headerText(el.namedItem("titl").value),
      header: g.headerText(el.namedItem("head").value),
      refresh: refresh,
      background: el.namedItem("back").value.trim()
    };
  }

  // Fills the Title form with the page's header fields.
  function fillTitleForm(h) {
    fillHeaderFields(document.forms.Title.elements, h);
  }

  // The header fields the Title form describes, or null after refusing.
  function readTitleForm() {
    return headerFromFields(document.forms.Title.elements);
  }

  // Fills the Pges form with a page name and header fields (null: empty).
  function fillPageForm(name, h) {
    var el = document.forms.Pges.elements;
    el.namedItem("page").value = name;
    fillHeaderFields(el, h);
  }

  // The new page the Pges form describes as {name, header}, or null after
  // refusing it; `pageNames` are the pages the map has.
  function readPageForm(pageNames) {
    var el = document.forms.Pges.elements;
    var field = el.namedItem("page");
    var name = field.value.trim();
    if (refused(g.pageNameProblem(name), field)) return null;
    if (pageNames.indexOf(name) >= 0) return refuse("The page '" + name + "' exists already.", field), null;
    var h = headerFromFields(el);
    if (!h) return null;
    return { name: name, header: h };
  }

  // Empties the ACFile form.
  function clearFileForm() {
    clearNotes(document.forms.ACFile);
    document.forms.ACFile.elements.namedItem("macfile").value = "";
  }

  // The map file name the ACFile form holds, or null after refusing it.
  function readFileForm() {
    var field = document.forms.ACFile.elements.namedItem("macfile");
    var name = field.value.trim();
    if (refused(g.mapNameProblem(name), field)) return null;
    return name;
  }

  return {
    ids: kFormIds,
    hrefHeading: kHrefHeading,
    addHeadings: addHeadings,
    extendElementForm: extendElementForm,
    relabelLists: relabelLists,
    fitElementForm: fitElementForm,
    fillElementForm: fillElementForm,
    readElementForm: readElementForm,
    fillHrefForm: fillHrefForm,
    readHrefForm: readHrefForm,
    fillSnmpForm: fillSnmpForm,
    readSnmpForm: readSnmpForm,
    fillTitleForm: fillTitleForm,
    readTitleForm: readTitleForm,
    fillPageForm: fillPageForm,
    readPageForm: readPageForm,
    clearFileForm: clearFileForm,
    readFileForm: readFileForm
  };
})();
