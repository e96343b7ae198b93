// map_menus.js: the main menu's commands of the editor: the HREF and SNMP
// test tables, the page's title, pages, map files and the map's history.
//
// Loaded by the page controller (korvadex.js), whose state and posting it
// uses; the page calls its entry points by name, as the controller's.
"use strict";

var korvadexMenus = (function () {
  // Most users of an HREF or SNMP test a deletion question lists by name.
  var kMaxUsesShown = 12;

  var g = null;
  var forms = null;
  var ed = null;
  var st = null;

  function bind(editor) {
    ed = editor;
    st = editor.st;
    g = korvadexGrammar;
    forms = korvadexForms;
  }
  function hrefValue(n) { return g.hrefValue(st.hrefs, n); }
  function testOf(n) { return g.testOf(st.tests, n); }
  function post(cmd, after) { ed.post(cmd, after); }
  function notify(text, bad) { ed.notify(text, bad); }
  function hideAll() { ed.hideAll(); }
  function mapUsable() { return ed.mapUsable(); }
  function noPage() { ed.noPage(); }
  function pageNames() { return ed.pageNames(); }
  function confirmDropPage(what) { return ed.confirmDropPage(what); }
  function openForm(id, title) { return ed.openForm(id, title); }

  // ---------------------------------------------------------------------
  // HREFs and SNMP tests.

  // The elements of every page of the map that use HREF (or SNMP test) n,
  // as [{page, v, name}]: this page's as they stand now, the others' as the
  // editor page lists them (`uses`).
  function usesOf(n, tests) {
    var list = [];
    (Array.isArray(window.uses) ? window.uses : []).forEach(function (u) {
      var f = g.splitFields(String(u), 5);
      if (f[0] !== (tests ? "s" : "h") || parseInt(f[1], 10) !== n || f[2] === st.page) return;
      list.push({ page: f[2], v: f[3], name: f[4] });
    });
    st.elements.forEach(function (e) {
      if (e.index !== "" && parseInt(e.index, 10) === n && g.usesTest(e.code) === tests && e.code >= 2) {
        list.unshift({ page: st.page, v: String(e.v), name: e.name });
      }
    });
    return list;
  }

  // What a deletion question adds about the elements that use HREF (or SNMP
  // test) n, on any page; "" when none does.
  function usesText(n, tests) {
    var list = usesOf(n, tests);
    if (!list.length) return "";
    var shown = list.slice(0, kMaxUsesShown).map(function (u) {
      return "- page '" + u.page + "': element " + u.v + (u.name ? " '" + u.name + "'" : "");
    });
    if (list.length > kMaxUsesShown) shown.push("- and " + (list.length - kMaxUsesShown) + " more");
    return "\n\nIt is in use by " + list.length + " element(s), which will " +
      (tests ? "show no test" : "link nowhere") + ":\n" + shown.join("\n");
  }

  // Carries out the HREF form's `word`: Hcopy, Hmod or Hdel (after asking).
  function doHref(word) {
    var h = forms.readHrefForm(word, st.hrefs);
    if (!h) return;
    var n = h.n;
    if (word === "Hcopy") {
      post("Hc," + n + "," + h.value, { tables: true });
      return;
    }
    if (word === "Hmod") {
      if (h.unchanged) { hideAll(); return; }
      post("Hm," + n + "," + h.value, { tables: true });
      return;
    }
    if (!window.confirm("Delete HREF " + n + " (" + hrefValue(n) + ")?" + usesText(n, false))) return;
    post("Hd," + n + ",", { tables: true });
  }

  // Carries out the SNMP test form's `word`: Scopy, Smod or Sdel (after
  // asking).
  function doSnmp(word) {
    var req = forms.readSnmpForm(word, st.tests);
    if (!req) return;
    var n = req.n;
    if (word === "Sdel") {
      if (!window.confirm("Delete SNMP test " + n + " (" + g.composeTest(testOf(n)) + ")?" +
        usesText(n, true))) return;
      post("Sd," + n + ",", { tables: true });
      return;
    }
    if (word === "Smod") {
      if (req.unchanged) { hideAll(); return; }
      post("Sm," + n + "," + req.text, { tables: true });
      return;
    }
    post("Sc," + n + "," + req.text, { tables: true });
  }

  // ---------------------------------------------------------------------
  // Pages and files.

  // The Pges form: a new page, or a copy of this one.
  function applyPageForm() {
    var p = forms.readPageForm(pageNames());
    if (!p) return;
    var name = p.name;
    var copy = st.pageMode === "Copy";
    if (!confirmDropPage(copy ? "Copying the page keeps them in the copy, but the page itself" : "Making a new page")) return;
    var r = st.results;
    r.elements.namedItem("pt").value = g.composeHeader(name, p.header);
    st.elements.forEach(function (rec) {
      if (copy) {
        rec.field.value = name + "," + rec.field.value.slice(rec.prefix.length);
      } else {
        rec.field.disabled = true;  // a new page starts without elements
      }
    });
    post(copy ? "Pc" : "Pa", { page: true });
  }

  // The Title form: the page's title, header text, refresh and background.
  function applyTitleForm() {
    var h = forms.readTitleForm();
    if (!h) return;
    if (!st.pageExists) { hideAll(); noPage(); return; }
    var pt = g.composeHeader(st.page, h);
    var field = st.results.elements.namedItem("pt");
    if (pt === field.value) { hideAll(); return; }
    field.value = pt;
    post("Fo", { page: true });
  }

  // The ACFile form: a new, empty map file or a copy of this one.
  function applyFileForm() {
    var name = forms.readFileForm();
    if (name === null) return;
    // The answer names the new map file by what was asked for (made=).
    post((st.fileMode === "Fcopy" ? "Fc," : "Fa,") + name, { made: name });
  }

  // Opens the HREF form, or shows the HREF chosen in its list.
  function showh() {
    if (!st.ready) return;
    if (!cbe.visible("mupdh")) openForm("mupdh", forms.hrefHeading);
    forms.fillHrefForm(st.hrefs);
  }

  // Opens the SNMP test form, or shows the test chosen in its list.
  function shows() {
    if (!st.ready) return;
    if (!cbe.visible("mupds")) openForm("mupds", "SNMP tests");
    forms.fillSnmpForm(st.tests);
  }

  // Opens the page title form.
  function seeform(id) {
    if (!st.ready) return;
    if (id === "menum2") forms.fillTitleForm(st.header);
    openForm(id, id === "menum2" ? "Page '" + st.page + "': title, header, refresh, background" : null);
  }

  // Opens the page chosen in the main menu's page list.
  function pgop() {
    if (!st.ready || !mapUsable()) return;
    var sel = cbe.field("MenumF", "page");
    if (!sel || sel.value === "") return;
    var name = sel.value;
    if (!confirmDropPage("Opening a page")) {
      sel.value = st.page;
      return;
    }
    st.results.elements.namedItem("pt").value = name;
    post("Po", { page: false });
  }

  // Opens the page form: "Add" a new page or "Copy" this one.
  function seePgfrm(mode) {
    if (!st.ready || !mapUsable()) return;
    st.pageMode = mode === "Copy" ? "Copy" : "Add";
    if (st.pageMode === "Copy") {
      if (!st.pageExists) { hideAll(); noPage(); return; }
      forms.fillPageForm(g.copyPageName(st.page, pageNames()), st.header);
    } else {
      forms.fillPageForm("", null);
    }
    korvadexFinding.relabel();
    openForm("menumPg", st.pageMode === "Copy" ? "Copy page '" + st.page + "' to a new page" : "New page");
  }

  // Deletes the current page, after asking.
  function chkdelp() {
    if (!st.ready || !mapUsable()) return;
    hideAll();
    if (!st.pageExists) { noPage(); return; }
    if (!window.confirm("Delete the page '" + st.page + "' with its " + st.elements.length +
      " element(s)? The map file is written at once.")) return;
    post("Pd");
  }

  // Opens the map file form: ("Fadd", "Add") new file, ("Fcopy", "Copy").
  function showf(word, label) {
    if (!st.ready || !mapUsable()) return;
    st.fileMode = word === "Fcopy" ? "Fcopy" : "Fadd";
    forms.clearFileForm();
    korvadexFinding.relabel();
    openForm("macf", st.fileMode === "Fcopy"
      ? "Copy map '" + st.map + "' (with unsaved changes) to a new map file"
      : (label === "Add" ? "New, empty map file" : "New map file"));
  }

  // Opens this page in the viewer, in a new window.
  function viewpg() {
    if (!st.ready) return;
    hideAll();
    // The page names the viewer's address (the installation's setting, else
    // the viewer beside the editor), as the live canvas uses it.
    var viewer = typeof window.kxviewer === "string" ? window.kxviewer : "";
    if (!viewer) { notify("The viewer's address is not known here.", true); return; }
    var q = st.action.indexOf("?");
    window.open(viewer + (q < 0 ? "" : st.action.slice(q)), "_blank");
    if (st.dirtyPage || st.dirtyTables) notify("The viewer shows the map as saved: your unsaved changes are not in it.");
  }

  // Opens the map's history.
  function seehist() {
    if (!st.ready || !mapUsable()) return;
    openForm("mhist", "Versions of map '" + st.map + "' kept before saves, restores and deletions");
  }

  // Restores the version chosen in the history form, after asking.
  function dohist() {
    if (!st.ready || !mapUsable()) return;
    var sel = cbe.field("History", "hver");
    var id = sel ? sel.value : "";
    if (!id) {
      notify(sel && sel.options.length > 1 ? "Choose a version first." : "The map has no kept versions yet.", true);
      return;
    }
    var when = sel.options[sel.selectedIndex].textContent;
    if (!window.confirm("Replace the map file '" + st.map + "' with its version of " + when + "? " +
      "The map as it is now is kept in the history" +
      (st.dirtyPage || st.dirtyTables ? "; your unsaved changes on this page are dropped." : ".")))
      return;
    post("Rs," + id, { page: false, tables: false });
  }

  // Deletes the map file, after asking.
  function chkdelf() {
    if (!st.ready || !mapUsable()) return;
    hideAll();
    if (!window.confirm("Delete the map file '" + st.map + "' with all its pages? " +
      "Unless the map history is turned off, the editor without a map name can restore it.")) return;
    post("Fd", { page: false, tables: false });
  }

  // Submit of the forms Title and Pges.
  function dopt() {
    if (!st.ready || !mapUsable()) return;
    if (cbe.visible("menumPg")) applyPageForm(); else applyTitleForm();
  }

  return {
    bind: bind,
    doHref: doHref,
    doSnmp: doSnmp,
    applyPageForm: applyPageForm,
    applyTitleForm: applyTitleForm,
    applyFileForm: applyFileForm,
    // The entry points the page calls by name.
    entries: {
      dopt: dopt, showh: showh, shows: shows, seeform: seeform, pgop: pgop,
      seePgfrm: seePgfrm, chkdelp: chkdelp, showf: showf, viewpg: viewpg,
      seehist: seehist, dohist: dohist, chkdelf: chkdelf
    }
  };
})();
