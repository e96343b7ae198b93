// picker.js: picture fields offer the installation's pictures, colour
// fields a colour picker.
//
// Every picture field of the overlay's forms (an image element's address,
// an SNMP test's pass and fail pictures, a summary's pass and fail
// pictures, a page's background) gets a "Pick" button that shows the
// pictures of the installation's picture folder as thumbnails, and a mark
// that shows the picture the field names, or says that it does not load.
// Typed addresses keep working. The folder's listing comes from the editor
// itself (the page names its address in `kxpictures`), once per page.
//
// Each colour field of the element form gets a colour picker beside it;
// the field stays the one that is posted, so names (navy) still work.
//
// A summary element keeps its two pictures in one field, "pass,fail"; the
// element form shows them as two fields as well, each with its picker, and
// keeps the one field (which is posted, in the map file's grammar) and the
// two in step whichever is typed into.
//
// The one global object `korvadexPicker`.
"use strict";

var korvadexPicker = (function () {
  // How long the listing may take before the picker says so.
  var kListTimeout = 10000;
  // The element form's type name of a summary and of an image, and the
  // picture fields of the forms: form name -> field names.
  var kSummary = "SNMP Tests Summary";
  var kImage = "Image";
  var kFields = {
    Updates: ["url", "kxpass", "kxfail"],
    UpdSnmp: ["mupdsimg", "mupdsimb"],
    Title: ["back"],
    Pges: ["back"]
  };
  var kNotFound = "Picture not found";
  // The colour fields of the element form.
  var kColourFields = ["fcol", "bcol"];
  // What a colour picker shows for an empty or unknown colour.
  var kNoColour = "#000000";

  var ed = null;
  // The listing, once asked for: a promise of {url, pictures, error}.
  var listing = null;

  // The listing of the picture folder.
  function pictures() {
    if (listing) return listing;
    var address = typeof window.kxpictures === "string" ? window.kxpictures : "";
    var abort = typeof AbortController === "function" ? new AbortController() : null;
    var timer = window.setTimeout(function () { if (abort) abort.abort(); }, kListTimeout);
    listing = window.fetch(address, { credentials: "same-origin", cache: "no-store",
      signal: abort ? abort.signal : undefined })
      .then(function (res) { return res.json(); })
      .then(function (list) {
        window.clearTimeout(timer);
        if (!list || !Array.isArray(list.pictures)) throw new Error("no listing");
        return list;
      })
      .catch(function () {
        window.clearTimeout(timer);
        listing = null;  // asked again next time
        return { url: "", pictures: [], error: "The list of pictures could not be had." };
      });
    return listing;
  }

  // ---------------------------------------------------------------------
  // The mark beside a field: a thumbnail, or the picture not found.

  // Checks the picture a field names and shows the outcome in its mark. A
  // picture of the picture folder is judged by the folder's listing, with
  // no request; any other address is loaded only when `typed` (the
  // operator typed or picked it): a browser reports every picture that
  // does not load on its console.
  function check(field, typed) {
    var mark = field.kxMark;
    if (!mark) return;
    var value = field.value.trim();
    var round = (mark.kxRound || 0) + 1;
    mark.kxRound = round;
    mark.textContent = "";
    mark.className = "kx-picmark";
    mark.removeAttribute("data-state");
    if (value === "" || !isPictureField(field)) return;
    pictures().then(function (list) {
      if (mark.kxRound !== round) return;
      var listed = inFolder(value, list);
      if (listed === true) {
        show(mark, value);
      } else if (listed === false) {
        flag(mark);
      } else if (typed) {
        var img = new Image();
        img.onload = function () { if (mark.kxRound === round) show(mark, value); };
        img.onerror = function () { if (mark.kxRound === round) flag(mark); };
        img.src = value;
      }
    });
  }

  // Whether the picture folder's listing holds the picture at `value`:
  // true or false, or null when the address is not in the folder (or the
  // listing cannot tell: it failed, or it leaves pictures out).
  function inFolder(value, list) {
    if (list.error || !list.url || list.cut) return null;
    var at;
    var folder;
    try {
      at = new URL(value, document.baseURI);
      folder = new URL(list.url, document.baseURI);
    } catch (e) { return null; }
    if (at.origin !== folder.origin || at.search || at.pathname.indexOf(folder.pathname) !== 0) return null;
    var rest = at.pathname.slice(folder.pathname.length);
    if (rest === "" || rest.indexOf("/") >= 0) return null;
    try { rest = decodeURIComponent(rest); } catch (e) { return null; }
    return list.pictures.indexOf(rest) >= 0;
  }

  // Shows a thumbnail of the picture in a field's mark.
  function show(mark, value) {
    var thumb = cbe.make("img", "kx-thumb");
    thumb.src = value;
    thumb.alt = "";
    mark.appendChild(thumb);
    mark.setAttribute("data-state", "ok");
  }

  // Flags a field's picture as not found.
  function flag(mark) {
    mark.textContent = kNotFound;
    mark.className = "kx-picmark kx-bad";
    mark.setAttribute("data-state", "missing");
  }

  // True when the field holds a picture now (the element form's address
  // field only for an image).
  function isPictureField(field) {
    if (field.name !== "url") return true;
    return document.forms.Updates.elements.namedItem("etype").value === kImage;
  }

  // ---------------------------------------------------------------------
  // The thumbnails.

  // Closes every open picker.
  function closePanels() {
    Array.prototype.forEach.call(document.querySelectorAll(".kx-picker"), function (p) { p.remove(); });
  }

  // Opens the picker under `field`'s line.
  function openPanel(field, after) {
    var open = after.nextSibling && after.nextSibling.classList &&
      after.nextSibling.classList.contains("kx-picker");
    closePanels();
    if (open) return;
    var panel = cbe.make("div", "kx-picker");
    panel.textContent = "Reading the picture folder...";
    after.parentNode.insertBefore(panel, after.nextSibling);
    pictures().then(function (list) {
      panel.textContent = "";
      if (list.error || list.pictures.length === 0) {
        panel.appendChild(cbe.make("div", "kx-hint", list.error ? "No pictures: " + list.error :
          "The picture folder holds no pictures."));
      }
      list.pictures.forEach(function (name) {
        var address = list.url + encodeURIComponent(name);
        var b = cbe.make("button", "kx-pic");
        b.type = "button";
        b.title = address;
        b.setAttribute("data-picture", address);
        var img = cbe.make("img");
        img.src = address;
        img.alt = "";
        b.appendChild(img);
        b.appendChild(cbe.make("span", "", name));
        b.addEventListener("click", function () {
          field.value = address;
          field.dispatchEvent(new Event("input", { bubbles: true }));
          closePanels();
          field.focus();
        });
        panel.appendChild(b);
      });
    });
  }

  // Gives a picture field its Pick button and mark.
  function equip(field) {
    if (!field || field.kxMark) return;
    var pick = cbe.make("button", "kx-pick", "Pick\u2026");
    pick.type = "button";
    pick.title = "Choose one of the installation's pictures";
    pick.name = field.name + "pick";
    var mark = cbe.make("span", "kx-picmark");
    field.kxMark = mark;
    field.kxPick = pick;
    field.parentNode.insertBefore(pick, field.nextSibling);
    pick.parentNode.insertBefore(mark, pick.nextSibling);
    pick.addEventListener("click", function () { openPanel(field, lineEnd(mark)); });
    field.addEventListener("input", function () { check(field, true); });
  }

  // The last node of the line a field stands on (its label and <br>).
  function lineEnd(node) {
    var n = node;
    while (n.nextSibling && n.nextSibling.nodeName !== "BR" && n.nextSibling.nodeName !== "DIV") {
      n = n.nextSibling;
    }
    return n.nextSibling && n.nextSibling.nodeName === "BR" ? n.nextSibling : n;
  }

  // ---------------------------------------------------------------------
  // Colours.

  // A colour text (#rrggbb, #rgb, a name, rgb(...)) as #rrggbb, or null
  // when the browser does not know it as an opaque colour.
  var paint = null;
  function hexOf(text) {
    var value = text.trim();
    if (value === "") return null;
    if (!paint) paint = document.createElement("canvas").getContext("2d");
    if (!paint) return null;
    // An unknown colour leaves the style as it was: try from two.
    paint.fillStyle = "#000000";
    paint.fillStyle = value;
    var one = paint.fillStyle;
    paint.fillStyle = "#ffffff";
    paint.fillStyle = value;
    return one === paint.fillStyle && /^#[0-9a-f]{6}$/.test(one) ? one : null;
  }

  // Shows a colour field's colour in its picker.
  function showColour(field) {
    var hex = hexOf(field.value);
    field.kxColour.value = hex || kNoColour;
    field.kxColour.classList.toggle("kx-unset", !hex);
  }

  // Gives a colour field its picker.
  function equipColour(field) {
    if (!field || field.kxColour) return;
    var picker = cbe.make("input", "kx-colour");
    picker.type = "color";
    picker.name = field.name + "pick";
    picker.title = "Choose a colour";
    field.kxColour = picker;
    field.parentNode.insertBefore(picker, field.nextSibling);
    picker.addEventListener("input", function () {
      field.value = picker.value;
      picker.classList.remove("kx-unset");
    });
    field.addEventListener("input", function () { showColour(field); });
  }

  // ---------------------------------------------------------------------
  // A summary's two pictures.

  // Adds the pass and fail fields of a summary to the element form.
  function addSummaryFields() {
    var form = document.forms.Updates;
    var url = form.elements.namedItem("url");
    var line = cbe.make("div", "kx-summary-pics");
    line.id = "kx-summary-pics";
    [["kxpass", "Pass picture"], ["kxfail", "Fail picture"]].forEach(function (p) {
      var input = cbe.make("input");
      input.type = "text";
      input.name = p[0];
      input.size = 21;
      line.appendChild(input);
      line.appendChild(document.createTextNode(" " + p[1]));
      line.appendChild(cbe.make("br"));
      input.addEventListener("input", function () {
        var el = form.elements;
        url.value = el.namedItem("kxpass").value.trim() + "," + el.namedItem("kxfail").value.trim();
      });
    });
    var urlabel = cbe.find("urlabel");
    urlabel.parentNode.insertBefore(line, urlabel.nextSibling);
    // The pair as one field stays too, and fills the two as it is typed.
    url.addEventListener("input", splitSummary);
  }

  // Fills a summary's two fields from the one that is posted.
  function splitSummary() {
    var el = document.forms.Updates.elements;
    if (el.namedItem("etype").value !== kSummary) return;
    var text = el.namedItem("url").value;
    var comma = text.indexOf(",");
    el.namedItem("kxpass").value = comma < 0 ? text : text.slice(0, comma);
    el.namedItem("kxfail").value = comma < 0 ? "" : text.slice(comma + 1);
    ["kxpass", "kxfail"].forEach(function (f) { check(el.namedItem(f)); });
  }

  // Shows the element form's fields for its type: a summary's two fields
  // in place of the one, and the marks.
  function fitElementForm() {
    var el = document.forms.Updates.elements;
    var summary = el.namedItem("etype").value === kSummary;
    var url = el.namedItem("url");
    cbe.find("kx-summary-pics").style.display = summary ? "" : "none";
    url.kxPick.style.display = isPictureField(url) ? "" : "none";
    splitSummary();
    closePanels();
    checkForm("Updates");
    kColourFields.forEach(function (name) { showColour(el.namedItem(name)); });
  }

  // Checks every picture field of a form.
  function checkForm(name) {
    var form = document.forms[name];
    if (!form) return;
    kFields[name].forEach(function (f) {
      var field = form.elements.namedItem(f);
      if (field) check(field);
    });
  }

  // ---------------------------------------------------------------------
  // Set-up.

  function init() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready || !document.forms.Updates) return;
    addSummaryFields();
    kColourFields.forEach(function (name) { equipColour(document.forms.Updates.elements.namedItem(name)); });
    Object.keys(kFields).forEach(function (name) {
      var form = document.forms[name];
      if (!form) return;
      kFields[name].forEach(function (f) { equip(form.elements.namedItem(f)); });
      // A form is filled by the controller as it opens: check its fields
      // then (and fit the element form to its type).
      var box = form.querySelector(".AltBox");
      if (!box) return;
      new MutationObserver(function () {
        if (!cbe.visible(box)) { closePanels(); return; }
        if (name === "Updates") fitElementForm(); else checkForm(name);
      }).observe(box, { attributes: true, attributeFilter: ["style"] });
    });
    var etype = document.forms.Updates.elements.namedItem("etype");
    etype.addEventListener("change", fitElementForm);
    // Another test chosen in the SNMP test form's list fills its fields.
    var tests = cbe.field("UpdSnmp", "mupdslst");
    if (tests) tests.addEventListener("change", function () { checkForm("UpdSnmp"); });
  }

  cbe.ready(init);

  return { pictures: pictures, check: check };
})();
