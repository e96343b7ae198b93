// merge.js: merge instead of choose, when another save came first.
//
// A save is refused when the map changed since this tab read it (the
// page's message kind is "conflict"). The tab then reads the newer map
// (the editor page of the same page, as the file now holds it), and
// re-applies its own changes to it: each element line this tab changed,
// added or deleted since its last read (the undo history's base) is
// changed, added or deleted there too, and each HREF, SNMP test and the
// page header as this tab changed them. When nothing this tab changed was
// changed there as well, the merged map is saved at once; otherwise the
// conflicting elements are shown side by side to pick from, then saved.
//
// The merge itself (mergeStates, resolve) is free of the page and tested
// under node. A state is a list of [field name, value] as the undo history
// keeps it (SNMP tests in the map file's grammar).
"use strict";

var korvadexMerge = (function () {
  // The element fields, and the fields merged by name.
  var kElementField = /^v(\d+)$/;
  // The page's header line.
  var kHeaderField = "pt";
  // The commands the editor checks against the map's revision: a save, a
  // page deletion and a map copy ("Fc,NAME").
  var kSaveCommand = "Sa";
  var kDeletePageCommand = "Pd";
  var kCopyMapCommand = "Fc,";
  // The revision a page holds while its merge is not saved: none a map
  // file has (those are 16 hexadecimal digits, or "none").
  var kMergePending = "merging";
  // The HREF and SNMP test fields.
  var kTableField = /^(href|snmp)(\d+)$/;

  // The element lines of a state, in order, and its other fields by name
  // (with their order).
  function split(state) {
    var lines = [];
    var named = {};
    var order = [];
    (state || []).forEach(function (f) {
      var m = kElementField.exec(f[0]);
      if (m) { lines.push({ n: parseInt(m[1], 10), value: f[1] }); return; }
      if (!(f[0] in named)) order.push(f[0]);
      named[f[0]] = f[1];
    });
    lines.sort(function (a, b) { return a.n - b.n; });
    return { lines: lines.map(function (l) { return l.value; }), named: named, order: order };
  }

  // The pairs [i, j] of a longest common subsequence of a and b.
  function common(a, b) {
    var n = a.length;
    var m = b.length;
    var t = [];
    for (var i = 0; i <= n; i++) { t.push(new Array(m + 1).fill(0)); }
    for (i = n - 1; i >= 0; i--) {
      for (var j = m - 1; j >= 0; j--) {
        t[i][j] = a[i] === b[j] ? t[i + 1][j + 1] + 1 : Math.max(t[i + 1][j], t[i][j + 1]);
      }
    }
    var pairs = [];
    i = 0;
    j = 0;
    while (i < n && j < m) {
      if (a[i] === b[j]) { pairs.push([i, j]); i++; j++; } else if (t[i + 1][j] >= t[i][j + 1]) i++; else j++;
    }
    return pairs;
  }

  // The element an element line is: its page, name and kind (the first
  // three fields), which a move, a resize or a new text leaves as they are.
  function elementKey(line) {
    return line.split(",").slice(0, 3).join(",");
  }

  // How many fields lines `x` and `y` have alike, place by place.
  function sameFields(x, y) {
    var f = x.split(",");
    var g = y.split(",");
    var n = 0;
    for (var i = 0; i < f.length && i < g.length; i++) if (f[i] === g[i]) n++;
    return n;
  }

  // The element line without its name: an agent change renames an SNMP
  // element (its name is its agent) and leaves the rest as it was.
  function renamedKey(line) {
    var f = line.split(",");
    f.splice(1, 1);
    return f.join(",");
  }

  // What changed from lines `a` to `b`, per line of a: {kept: bool, to:
  // the line that took its place (a change) or undefined (deleted)}, and
  // the lines of b added after line i of a (-1: before the first).
  function changes(a, b) {
    var pairs = common(a, b);
    var fate = a.map(function () { return { kept: false, to: undefined }; });
    var added = {};
    var ai = 0;
    var bi = 0;
    pairs.concat([[a.length, b.length]]).forEach(function (p) {
      // The run a[ai..p0) was replaced by b[bi..p1). A line of it is
      // changed into the line of the same element there (the same page,
      // name and kind; else the same line but for the name), the likest
      // first, for elements without a name share their key; the rest is
      // deleted or added. Pairing by place instead would take an element
      // deleted beside one that moved for the moved one, and a merge would
      // then duplicate the one or drop the other.
      var taken = [];
      [elementKey, renamedKey].forEach(function (keyOf) {
        // The lines left on each side, by key.
        var groups = {};
        function group(key) { return groups[key] || (groups[key] = { from: [], to: [] }); }
        for (var k = ai; k < p[0]; k++) if (fate[k].to === undefined) group(keyOf(a[k])).from.push(k);
        for (var i = bi; i < p[1]; i++) if (!taken[i - bi]) group(keyOf(b[i])).to.push(i);
        Object.keys(groups).forEach(function (key) {
          var gr = groups[key];
          var pairs = [];
          if (gr.from.length === gr.to.length) {
            // As many on each side: in order (all moved, say).
            gr.from.forEach(function (x, n) { pairs.push({ k: x, j: gr.to[n] }); });
          } else {
            gr.from.forEach(function (x) {
              gr.to.forEach(function (y) { pairs.push({ k: x, j: y, same: sameFields(a[x], b[y]) }); });
            });
            pairs.sort(function (x, y) { return y.same - x.same || x.k - y.k || x.j - y.j; });
          }
          pairs.forEach(function (c) {
            if (fate[c.k].to !== undefined || taken[c.j - bi]) return;
            fate[c.k].to = b[c.j];
            taken[c.j - bi] = true;
          });
        });
      });
      var rest = [];
      var j;
      for (j = bi; j < p[1]; j++) if (!taken[j - bi]) rest.push(b[j]);
      if (rest.length) added[p[0] - 1] = rest;
      if (p[0] < a.length) fate[p[0]].kept = true;
      ai = p[0] + 1;
      bi = p[1] + 1;
    });
    return { fate: fate, added: added };
  }

  // Gives this tab's HREFs and SNMP tests that the other save added under
  // the same number with another text a free number in `M` (split), and
  // points this tab's new and changed element lines at it. Both new
  // entries are kept so: picking either one would point the other side's
  // elements at a test or HREF they never had. One without a free number
  // stays a conflict.
  function renumberClashes(B, M, T) {
    var g = korvadexGrammar;
    var baseLines = {};
    B.lines.forEach(function (l) { baseLines[l] = true; });
    M.order.slice().forEach(function (k) {
      var m = kTableField.exec(k);
      if (!m || k in B.named || !(k in T.named) || T.named[k] === M.named[k]) return;
      var kind = m[1];
      var free = -1;
      for (var n = 0; n <= g.kMaxSlot && free < 0; n++) {
        var key = kind + n;
        if (!(key in B.named) && !(key in M.named) && !(key in T.named)) free = n;
      }
      if (free < 0) return;
      var to = kind + free;
      M.named[to] = M.named[k];
      delete M.named[k];
      M.order[M.order.indexOf(k)] = to;
      var old = m[2];
      M.lines = M.lines.map(function (line) {
        if (baseLines[line]) return line;
        var e = g.parseElement(line);
        if (e.code < 0 || e.index !== old || g.usesTest(e.code) !== (kind === "snmp")) return line;
        e.index = String(free);
        return e.prefix + g.elementText(e);
      });
    });
  }

  // Merges `mine` into `theirs`, both changed from `base`. Gives {state,
  // conflicts: [{what, base, mine, theirs}]}; state holds, for each
  // conflict, theirs (resolve() puts in the picks).
  function mergeStates(base, mine, theirs) {
    var B = split(base);
    var M = split(mine);
    var T = split(theirs);
    renumberClashes(B, M, T);
    var conflicts = [];
    // Fields by name: whoever changed it, else the same on both sides.
    var named = {};
    var order = T.order.concat(M.order.filter(function (k) { return T.order.indexOf(k) < 0; }));
    order.forEach(function (k) {
      var b = B.named[k];
      var m = M.named[k];
      var t = T.named[k];
      if (m === b || m === t) { if (t !== undefined) named[k] = t; return; }
      if (t === b) { if (m !== undefined) named[k] = m; return; }
      conflicts.push({ what: k, base: b, mine: m, theirs: t });
      if (t !== undefined) named[k] = t;
    });
    // The newer map lacks the page this tab changed (another save deleted
    // or renamed it): the page is one conflict, this tab's whole page
    // against none, never this tab's lines under no header, which a save
    // would drop.
    if (B.named[kHeaderField] && !T.named[kHeaderField] && !T.lines.length &&
        (!sameLines(B.lines, M.lines) || M.named[kHeaderField] !== B.named[kHeaderField])) {
      conflicts = conflicts.filter(function (c) { return c.what !== kHeaderField; });
      conflicts.push({ what: "page", base: B.named[kHeaderField], mine: M.named[kHeaderField],
        theirs: undefined, lines: M.lines });
      return { state: compose(named, order, []), conflicts: conflicts, named: named, order: order, lines: [] };
    }
    // Element lines: this tab's changes applied to theirs.
    var mc = changes(B.lines, M.lines);
    var tc = changes(B.lines, T.lines);
    // Where each base line stands in theirs (kept lines only).
    var pairs = common(B.lines, T.lines);
    var at = {};
    pairs.forEach(function (p) { at[p[0]] = p[1]; });
    var out = T.lines.map(function (l) { return [l]; });  // lines at each place of theirs
    var head = [];
    var tail = [];
    B.lines.forEach(function (line, i) {
      var f = mc.fate[i];
      if (f.kept) return;
      if (at[i] !== undefined) {
        out[at[i]] = f.to === undefined ? [] : [f.to];
        return;
      }
      // They changed or deleted this line too.
      var theirsTo = tc.fate[i].to;
      if (theirsTo === f.to) return;
      conflicts.push({ what: "element", base: line, mine: f.to, theirs: theirsTo });
    });
    Object.keys(mc.added).forEach(function (k) {
      var i = parseInt(k, 10);
      var lines = mc.added[k];
      // After the base line it followed, where that line stands in theirs;
      // else at the end.
      if (i < 0) head = head.concat(lines);
      else if (at[i] !== undefined) out[at[i]] = out[at[i]].concat(lines);
      else tail = tail.concat(lines);
    });
    var lines = head.concat([].concat.apply([], out)).concat(tail);
    return { state: compose(named, order, lines), conflicts: conflicts, named: named, order: order, lines: lines };
  }

  function sameLines(a, b) {
    return a.length === b.length && a.every(function (l, i) { return l === b[i]; });
  }

  function compose(named, order, lines) {
    var state = [];
    order.forEach(function (k) { if (k in named) state.push([k, named[k]]); });
    lines.forEach(function (l, i) { state.push(["v" + (i + 1), l]); });
    return state;
  }

  // The merged state with `picks` ("mine" or "theirs", one per conflict).
  function resolve(merged, picks) {
    var named = Object.assign({}, merged.named);
    var lines = merged.lines.slice();
    merged.conflicts.forEach(function (c, i) {
      if (picks[i] !== "mine") return;
      if (c.what === "page") {
        // The page comes back as this tab has it.
        named[kHeaderField] = c.mine;
        lines = c.lines.slice();
        return;
      }
      if (c.what !== "element") {
        if (c.mine === undefined) delete named[c.what]; else named[c.what] = c.mine;
        return;
      }
      var k = c.theirs === undefined ? -1 : lines.indexOf(c.theirs);
      if (k >= 0) {
        if (c.mine === undefined) lines.splice(k, 1); else lines[k] = c.mine;
      } else if (c.mine !== undefined) {
        lines.push(c.mine);
      }
    });
    return compose(named, merged.order, lines);
  }

  // The state of the page in an editor page's HTML `html` (fetched), with
  // its revision: {state, rev}, or {error}.
  function readPage(html, parse) {
    var doc = parse(html);
    var form = doc.forms && doc.forms.Results;
    if (!form) return { error: "the newer map could not be read (is it still a valid map file?)" };
    var m = /var snmps = new Array\(([\s\S]*?)\);\nvar uses/.exec(html);
    var tests = null;
    try { tests = korvadexGrammar.testsFromScript(JSON.parse("[" + (m ? m[1] : "") + "]")); } catch (e) { tests = null; }
    if (!tests) return { error: "the newer map's SNMP tests could not be read" };
    var state = [];
    var rev = "";
    Array.prototype.forEach.call(form.elements, function (f) {
      if (!f.name || f.name === "cmd") return;
      if (f.name === "rev") { rev = f.value; return; }
      var v = f.value;
      var t = /^snmp(\d+)$/.exec(f.name);
      if (t) {
        var test = korvadexGrammar.testOf(tests, parseInt(t[1], 10));
        if (test) v = korvadexGrammar.composeTest(test);
      }
      state.push([f.name, v]);
    });
    return { state: state, rev: rev };
  }

  // -------------------------------------------------------------------
  // In the page.

  var ed = null;

  // What the merged state is posted with, after command `cmd` was refused
  // for another save's sake: {cmd, made}. A page deletion or a map copy is
  // carried out on the merged state, as it was asked (saving instead would
  // say "saved" and leave the page, or make no copy); anything else saves.
  function repeated(cmd) {
    cmd = String(cmd || "");
    if (cmd === kDeletePageCommand) return { cmd: cmd, made: "" };
    if (cmd.indexOf(kCopyMapCommand) === 0) return { cmd: cmd, made: cmd.slice(kCopyMapCommand.length) };
    return { cmd: kSaveCommand, made: "" };
  }

  // Moves the undo steps `h` ({undo, redo, base}) onto the map `onto` that
  // this tab's changes were merged into as `merged`: each step becomes the
  // newer map with this tab's changes up to that step, so that undo takes
  // back this tab's changes, not the other save's; where a step and the
  // other save changed the same, the other save's stands (the page as
  // picked, when the other save deleted it). `onto` becomes the base.
  function rebaseSteps(h, onto, merged) {
    var from = h.base;
    var pageKept = !!split(merged).named[kHeaderField];
    function rebase(step) {
      var m = mergeStates(from, step, onto);
      return resolve(m, m.conflicts.map(function (c) {
        return c.what === "page" && pageKept ? "mine" : "theirs";
      }));
    }
    if (from) {
      h.undo = h.undo.map(rebase);
      h.redo = h.redo.map(rebase);
    }
    h.base = onto;
  }

  // Puts `state` into Results with revision `rev` and saves it. The map
  // it was merged onto (`onto`) is now this tab's last read: should this
  // save meet yet another save, the next merge takes from there, so that
  // the other save's changes are not taken for this tab's and put back
  // over the newer ones. The merge itself is no step to undo.
  function save(state, rev, onto) {
    rebaseSteps(ed.st.history, onto, state);
    ed.st.current = state;
    korvadexHistory.saveHistory();
    korvadexHistory.writeState(state);
    var field = ed.st.results.elements.namedItem("rev");
    if (field) field.value = rev;
    var again = repeated(ed.st.postedCommand);
    ed.post(again.cmd, again.made ? { raw: true, made: again.made } : { raw: true });
  }

  // Shows the conflicts side by side; saves once each is picked.
  function choose(merged, rev, onto) {
    var box = cbe.make("div", "AltBox kx-merge");
    box.id = "kx-merge";
    box.appendChild(cbe.make("div", "kx-head", "Changed here and in the other save: pick which to keep"));
    var picks = merged.conflicts.map(function () { return ""; });
    var done = cbe.make("button", "kx-tool", "Save with these picks");
    done.type = "button";
    done.name = "kxmergesave";
    done.disabled = true;
    merged.conflicts.forEach(function (c, i) {
      var row = cbe.make("div", "kx-merge-row");
      row.appendChild(cbe.make("div", "kx-merge-what", c.what === "element" ? "Element " +
        (c.base || "").split(",").slice(1, 2).join("") + " (was: " + c.base + ")" : c.what === "page"
        ? "Page '" + ed.st.page + "': the other save deleted or renamed it" : c.what));
      [["mine", "This tab: ", c.what === "page" ? "keep the page, with its " + c.lines.length + " element(s) as here" : c.mine],
        ["theirs", "The other save: ", c.theirs]].forEach(function (s) {
        var b = cbe.make("button", "kx-tool kx-merge-pick", s[1] + (s[2] === undefined ? "(deleted)" : s[2]));
        b.type = "button";
        b.name = "kxpick-" + s[0] + "-" + i;
        b.addEventListener("click", function () {
          picks[i] = s[0];
          row.querySelectorAll(".kx-merge-pick").forEach(function (x) { x.classList.remove("kx-armed"); });
          b.classList.add("kx-armed");
          done.disabled = picks.some(function (p) { return !p; });
        });
        row.appendChild(b);
      });
      box.appendChild(row);
    });
    done.addEventListener("click", function () { save(resolve(merged, picks), rev, onto); });
    box.appendChild(done);
    document.body.appendChild(box);
    korvadexForms.ids.push(box.id);
    cbe.show(box);
  }

  // After a refused save: reads the newer map and merges this tab into it.
  function mergeNow() {
    var st = ed.st;
    var base = st.history && st.history.base;
    if (!base) { ed.notify("Not saved: another save came first, and this tab's starting point is not known: save again to replace it.", true); return; }
    // Until the merge is saved, the page stands on no revision the map can
    // have: a plain save (the picks closed with Escape), an undo or an
    // agent change is refused again and merges again, rather than writing
    // this tab's unmerged state over the other save.
    var field = st.results.elements.namedItem("rev");
    if (field) field.value = kMergePending;
    ed.notify("Another save came first: merging your changes into it ...");
    fetch(st.action, { credentials: "same-origin", cache: "no-store" })
      .then(function (r) { return r.text(); })
      .then(function (html) {
        var theirs = readPage(html, function (t) { return new DOMParser().parseFromString(t, "text/html"); });
        if (theirs.error) throw new Error(theirs.error);
        var merged = mergeStates(base, korvadexHistory.snapshot(), theirs.state);
        if (!merged.conflicts.length) { save(merged.state, theirs.rev, theirs.state); return; }
        ed.notify(merged.conflicts.length + " change(s) of this tab touch what the other save changed: pick below.", true);
        choose(merged, theirs.rev, theirs.state);
      })
      .catch(function (e) {
        ed.notify("Not merged: " + e.message + ". Your changes are still here; Save tries again (it never writes over a map file it cannot read).", true);
      });
  }

  function start() {
    ed = window.korvadexEditor;
    if (!ed || !ed.st.ready || ed.st.dataBroken) return;
    if (window.msgkind === "conflict" && !ed.st.mapDeleted) mergeNow();
  }

  if (typeof document !== "undefined") cbe.ready(function () { window.setTimeout(start, 0); });

  return { mergeStates: mergeStates, resolve: resolve, rebaseSteps: rebaseSteps, repeated: repeated,
    readPage: readPage };
})();

if (typeof module !== "undefined") module.exports = korvadexMerge;
