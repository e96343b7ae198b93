// page_message.js: what the page message the editor handed over means.
//
// The editor writes the message (`msg`) and, as data, what kind of news it
// is (`msgkind`: saved, deleted, created, refused, conflict, failed or
// note). The
// script decides its state from the kind alone and never reads the
// message's words: they are cut at the page message's limit and may
// change. Free of the page (but the status bar that shows it) and tested
// under node.
"use strict";

var korvadexMessage = (function () {
  // The kinds the editor names.
  var kKinds = ["note", "saved", "deleted", "created", "refused", "conflict", "failed"];
  // The kinds that say a command did not happen (conflict: a save refused
  // because another save came first; merge.js takes it up).
  var kBadKinds = ["refused", "conflict", "failed"];

  // What the page should do with message `msg` of kind `kind`; `made` is
  // the map file name this tab asked to create ("" when none):
  //   text     what the status bar shows ("" for nothing)
  //   bad      shown as a refusal
  //   clean    the map file now holds what the page shows: nothing unsaved
  //   deleted  the map file is gone: the page cannot act on it any more
  //   open     the name of a map file just created, to offer opening it
  // An unknown kind counts as a note.
  function outcome(msg, kind, made) {
    var text = typeof msg === "string" ? msg : "";
    var k = kKinds.indexOf(kind) >= 0 ? kind : "note";
    var out = { text: text, bad: false, clean: false, deleted: false, open: "" };
    if (!text) return out;
    out.bad = kBadKinds.indexOf(k) >= 0;
    out.clean = k === "saved";
    out.deleted = k === "deleted";
    if (k === "created" && typeof made === "string") out.open = made;
    return out;
  }

  // The status bar: the page message, the unsaved mark, a menu button.
  // Builds it at the end of the page; `openMenu(left, top)` opens the
  // main menu. Gives its parts.
  function buildStatus(openMenu) {
    var bar = cbe.make("div", "kx-status");
    bar.id = "kx-status";
    var msgBox = cbe.make("span", "kx-msgbox");
    var msgText = cbe.make("span", "kx-msg");
    var link = cbe.make("a", "kx-link");
    var close = cbe.make("button", "kx-close", "\u00d7");
    close.type = "button";
    close.title = "Hide the message";
    close.addEventListener("click", function () { msgBox.style.display = "none"; });
    msgBox.appendChild(msgText);
    msgBox.appendChild(link);
    msgBox.appendChild(close);
    var dirty = cbe.make("span", "kx-dirty-mark", "Unsaved changes");
    dirty.title = "Save All (Ctrl+S) writes them to the map file";
    var menu = cbe.make("button", "kx-menu-button", "Menu");
    menu.type = "button";
    menu.title = "Main menu (also: right-click the page, or press M)";
    menu.addEventListener("click", function (ev) {
      ev.stopPropagation();
      var r = menu.getBoundingClientRect();
      openMenu(r.left + window.scrollX, r.bottom + window.scrollY + 2);
    });
    bar.appendChild(msgBox);
    bar.appendChild(dirty);
    bar.appendChild(menu);
    document.body.appendChild(bar);
    msgBox.style.display = "none";
    dirty.style.display = "none";
    return { bar: bar, msgBox: msgBox, msg: msgText, link: link, dirty: dirty };
  }

  return { outcome: outcome, kinds: kKinds, buildStatus: buildStatus };
})();

if (typeof module !== "undefined") module.exports = korvadexMessage;
