// The editor's DOM-free modules under node: what a page message's kind
// means (page_message.js) and how the undo steps are kept in a tab's
// storage (undo_history.js).
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");
const { describe, test } = require("node:test");
const js = path.join(__dirname, "..", "..", "editor", "js");
global.korvadexGrammar = require(path.join(js, "map_grammar.js"));
const message = require(path.join(js, "page_message.js"));
const history = require(path.join(js, "undo_history.js"));

describe("page message kinds", () => {
  const longName = "m".repeat(120);
  // The editor cuts the message at 127 bytes: the words "saved" are gone.
  const cut = ("'" + longName + "' saved").slice(0, 127);
  const cases = [
    // [msg, kind, made, {bad, clean, deleted, open}]
    ["'plan' saved", "saved", "", { bad: false, clean: true, deleted: false, open: "" }],
    [cut, "saved", "", { bad: false, clean: true, deleted: false, open: "" }],
    ["Page 'x' deleted", "saved", "", { bad: false, clean: true, deleted: false, open: "" }],
    ["'plan' deleted", "deleted", "", { bad: false, clean: false, deleted: true, open: "" }],
    ["'new' created", "created", "new", { bad: false, clean: false, deleted: false, open: "new" }],
    ["Not saved: the map was changed", "refused", "", { bad: true, clean: false, deleted: false, open: "" }],
    ["Could not open file", "failed", "", { bad: true, clean: false, deleted: false, open: "" }],
    // The words say saved, the kind does not: the words do not count.
    ["'plan' saved", "note", "", { bad: false, clean: false, deleted: false, open: "" }],
    ["'plan' saved", "refused", "", { bad: true, clean: false, deleted: false, open: "" }],
    // An unknown or missing kind is a note.
    ["Something", "weird", "", { bad: false, clean: false, deleted: false, open: "" }],
    ["Something", undefined, "", { bad: false, clean: false, deleted: false, open: "" }],
    // No message: nothing to do, whatever the kind.
    ["", "saved", "", { bad: false, clean: false, deleted: false, open: "" }],
    [undefined, "deleted", "", { bad: false, clean: false, deleted: false, open: "" }]
  ];
  for (const [msg, kind, made, want] of cases) {
    test(JSON.stringify([msg && msg.slice(0, 30), kind]), () => {
      const got = message.outcome(msg, kind, made);
      assert.deepEqual(
        { bad: got.bad, clean: got.clean, deleted: got.deleted, open: got.open }, want);
      assert.equal(got.text, typeof msg === "string" ? msg : "");
    });
  }
});

// A Storage holding at most `limit` characters of values.
function storage(limit) {
  const items = new Map();
  return {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => {
      if (v.length > limit) throw new Error("QuotaExceededError");
      items.set(k, String(v));
    },
    items
  };
}

describe("undo steps in storage", () => {
  const step = (n) => [["v1", "Home,A,t,,10," + n + ",,,,,x"]];
  test("kept steps read back", () => {
    const s = storage(1e6);
    const h = { undo: [step(1), step(2)], redo: [step(3)], base: step(0), pending: null };
    assert.equal(history.keepSteps(s, "k", h), true);
    assert.deepEqual(history.loadSteps(s, "k"), h);
  });
  const broken = [
    // [stored text, why]
    [null, "nothing kept"],
    ["not json", "not JSON"],
    ["{\"undo\":1,\"redo\":[]}", "undo not a list"],
    ["null", "null"]
  ];
  for (const [text, why] of broken) {
    test("fresh steps when " + why, () => {
      const s = storage(1e6);
      if (text !== null) s.items.set("k", text);
      assert.deepEqual(history.loadSteps(s, "k"),
        { undo: [], redo: [], base: null, pending: null });
    });
  }
  test("a full storage drops the oldest undo steps first, then redo", () => {
    const h = { undo: [step(1), step(2), step(3)], redo: [step(4)], base: null, pending: null };
    const one = JSON.stringify({ undo: [step(3)], redo: [step(4)], base: null, pending: null });
    const s = storage(one.length);
    assert.equal(history.keepSteps(s, "k", h), true);
    assert.deepEqual(h.undo, [step(3)]);
    assert.deepEqual(h.redo, [step(4)]);
    const tiny = storage(10);
    const g = { undo: [step(1)], redo: [step(2)], base: null, pending: null };
    assert.equal(history.keepSteps(tiny, "k", g), false);
    assert.deepEqual([g.undo.length, g.redo.length], [0, 0]);
  });
});

const palette = require(path.join(js, "palette.js"));
global.cbe = undefined;

describe("palette kinds", () => {
  const ctx = {
    map: "plan", page: "Home", pages: ["Home", "Lab"],
    tests: [{ n: 0 }, { n: 1 }], hrefs: [{ n: 0, value: "index.html" }],
    agent: "10.0.0.1:1161", community: "demo"
  };
  const line = (e) => korvadexGrammar.elementText(e);
  const cases = [
    // [kind, element texts, new tests (n, cond, oid), new hrefs]
    ["text", [",t,,100,200,,,,,Text"], [], []],
    ["picture", ["picture,i,,100,200,64,64,,,/images/router.svg"], [], []],
    ["device", ["Device,i,,100,200,64,64,,,/images/router.svg", ",t,,168,200,,,,,Device",
      "10.0.0.1:1161,S,2,100,272,,,,,demo"], [[2, "0 <", ".1.3.6.1.2.1.1.3.0"]], []],
    ["snmp", ["10.0.0.1:1161,S,2,100,200,,,,,demo"], [[2, "0 <", ".1.3.6.1.2.1.1.3.0"]], []],
    ["value", ["10.0.0.1:1161,V,2,100,200,,,,,demo"], [[2, "", ".1.3.6.1.2.1.1.3.0"]], []],
    ["summary", ["Lab,C,1,100,200,,,,,/images/pass.svg,/images/fail.svg"], [], [[1, "korvadex?plan+%s"]]],
    ["button", ["Lab,B,1,100,200,,,,,Open Lab"], [], [[1, "korvadex?plan+%s"]]],
    ["pagelink", ["Lab,T,1,100,200,,,,,Lab"], [], [[1, "korvadex?plan+%s"]]]
  ];
  for (const [kind, elements, tests, hrefs] of cases) {
    test(kind, () => {
      const made = palette.makeElements(kind, ctx, 100, 200);
      assert.deepEqual(made.elements.map(line), elements);
      assert.deepEqual(made.tests.map((t) => [t.n, t.cond, t.oid]), tests);
      assert.deepEqual(made.hrefs.map((h) => [h.n, h.value]), hrefs);
    });
  }
  test("a device's name is its label, its picture's name, and picks its picture", () => {
    const pictures = [["core switch", "switch.svg"], ["Web server", "server.svg"], ["db host", "server.svg"],
      ["edge", "router.svg"], ["", "router.svg"]];
    for (const [name, picture] of pictures) {
      const made = palette.makeElements("device", { ...ctx, name }, 0, 0);
      assert.equal(made.elements[0].text, "/images/" + picture, name);
      assert.equal(made.elements[1].text, name || "Device");
    }
    assert.equal(palette.makeElements("device", { ...ctx, name: "a,b" }, 0, 0).elements[0].name, "a b");
  });
  test("an HREF to the map's pages that exists is used again", () => {
    const made = palette.makeElements("button", { ...ctx, hrefs: [{ n: 4, value: "korvadex?plan+%s" }] }, 0, 0);
    assert.deepEqual(made.hrefs, []);
    assert.equal(made.elements[0].index, "4");
  });
  test("a full test table is an error, not a broken element", () => {
    const full = Array.from({ length: 99 }, (_, n) => ({ n }));
    assert.match(palette.makeElements("device", { ...ctx, tests: full }, 0, 0).error, /No SNMP test number/);
    assert.match(palette.makeElements("nothing", ctx, 0, 0).error, /no 'nothing'/);
  });
  test("first SNMP elements take the page's most used agent", () => {
    const els = [{ code: 5, name: "a", text: "c1" }, { code: 7, name: "b", text: "c2" },
      { code: 7, name: "b", text: "c2" }, { code: 0, name: "x", text: "y" }];
    assert.deepEqual(palette.commonAgent(els), { agent: "b", community: "c2" });
    assert.deepEqual(palette.commonAgent([]), { agent: "", community: "" });
  });
});

const clipboard = require(path.join(js, "clipboard.js"));

describe("clipboard", () => {
  const el = (line) => korvadexGrammar.parseElement("Home," + line);
  const source = {
    els: [el("a,S,3,10,20,,,,,demo"), el("b,T,1,30,40,,,,,go"), el("c,t,,50,60,,,,,plain")],
    hrefs: [{ n: 1, value: "korvadex?m+%s" }, { n: 2, value: "unused" }],
    tests: [{ n: 3, text: "l,0 < .1.3.6.1.2.1.1.3.0,p,f" }, { n: 4, text: "other" }]
  };
  const text = clipboard.copyText(source.els, "m", "Home", source.hrefs, source.tests);
  test("a copy holds its elements and only the entries they use", () => {
    const clip = clipboard.readClip(text);
    assert.deepEqual(clip.elements, ["a,S,3,10,20,,,,,demo", "b,T,1,30,40,,,,,go", "c,t,,50,60,,,,,plain"]);
    assert.deepEqual(clip.hrefs, [{ n: 1, value: "korvadex?m+%s" }]);
    assert.deepEqual(clip.tests, [{ n: 3, text: "l,0 < .1.3.6.1.2.1.1.3.0,p,f" }]);
  });
  const plans = [
    // [why, target hrefs, target tests, fields wanted]
    ["same map: the entries are there, only offset lines", source.hrefs, source.tests,
      [["v8", "P,a,S,3,30,40,,,,,demo"], ["v9", "P,b,T,1,50,60,,,,,go"], ["v10", "P,c,t,,70,80,,,,,plain"]]],
    ["empty map: the entries come along with their numbers", [], [],
      [["href1", "korvadex?m+%s"], ["snmp3", "l,0 < .1.3.6.1.2.1.1.3.0,p,f"],
        ["v8", "P,a,S,3,30,40,,,,,demo"], ["v9", "P,b,T,1,50,60,,,,,go"], ["v10", "P,c,t,,70,80,,,,,plain"]]],
    ["clashing numbers: renumbered to the lowest free", [{ n: 0, value: "x" }, { n: 1, value: "y" }],
      [{ n: 3, text: "theirs" }, { n: 0, text: "z" }],
      [["href2", "korvadex?m+%s"], ["snmp1", "l,0 < .1.3.6.1.2.1.1.3.0,p,f"],
        ["v8", "P,a,S,1,30,40,,,,,demo"], ["v9", "P,b,T,2,50,60,,,,,go"], ["v10", "P,c,t,,70,80,,,,,plain"]]],
    ["the same entry under another number is used as it is", [{ n: 7, value: "korvadex?m+%s" }],
      [{ n: 5, text: "l,0 < .1.3.6.1.2.1.1.3.0,p,f" }],
      [["v8", "P,a,S,5,30,40,,,,,demo"], ["v9", "P,b,T,7,50,60,,,,,go"], ["v10", "P,c,t,,70,80,,,,,plain"]]]
  ];
  for (const [why, hrefs, tests, fields] of plans) {
    test(why, () => {
      const plan = clipboard.pastePlan(clipboard.readClip(text), "P", hrefs, tests, 8, 20);
      assert.deepEqual(plan.fields, fields);
      assert.equal(plan.count, 3);
    });
  }
  test("a full table pastes nothing", () => {
    const full = Array.from({ length: 99 }, (_, n) => ({ n, text: "t" + n }));
    assert.match(clipboard.pastePlan(clipboard.readClip(text), "P", [], full, 1, 20).error,
      /No SNMP test number is free/);
  });
  const foreign = [
    ["plain text", "hello"],
    ["our mark, not JSON", "korvadex-elements {"],
    ["another version", "korvadex-elements {\"v\":2,\"elements\":[],\"hrefs\":[],\"tests\":[]}"],
    ["a line break in an element", "korvadex-elements {\"v\":1,\"elements\":[\"a\\r\\nb\"],\"hrefs\":[],\"tests\":[]}"],
    ["a number out of range", "korvadex-elements {\"v\":1,\"elements\":[],\"hrefs\":[{\"n\":99,\"value\":\"x\"}],\"tests\":[]}"],
    ["nothing", undefined]
  ];
  for (const [why, t] of foreign) {
    test("not ours: " + why, () => {
      assert.match(clipboard.readClip(t).error, /no elements of this editor/);
    });
  }
});

const snmpForm = require(path.join(js, "snmp_form.js"));

describe("SNMP form: conditions in natural order", () => {
  const cases = [
    // [natural, classic]
    ["> 0", "0 <"],
    ["=up", "\"up\" eq"],
    ["= up", "\"up\" eq"],
    ["!= 2", "2 !="],
    [">= 10 and < 90", "10 <= 90 >"],
    ["<= 5, != 3", "5 >= 3 !="],
    ["== \"a \"b\"\"", "\"a \"\"b\"\"\" eq"],
    ["= \"5\"", "\"5\" eq"],
    ["!= \" x, y \"", "\" x, y \" neq"],
    ["= \"\"", "\"\" eq"],
    ["!= down", "\"down\" neq"],
    ["= -1.5", "-1.5 ="],
    ["", ""]
  ];
  for (const [natural, classic] of cases) {
    test(JSON.stringify(natural), () => {
      assert.deepEqual(snmpForm.classicCondition(natural), { cond: classic });
      // Back to the form: the classic grammar reads it, the form shows it
      // in natural order again.
      if (classic) assert.equal(korvadexGrammar.checkCondition(classic), "");
      assert.deepEqual(snmpForm.classicCondition(snmpForm.naturalCondition(classic)), { cond: classic });
    });
  }
  const bad = [
    ["0 <", /operator and a value/],
    ["> ", /needs a value/],
    ["> up", /can only be compared with = or !=/],
    ["around 5", /operator and a value/]
  ];
  for (const [text, why] of bad) {
    test("refused: " + JSON.stringify(text), () => {
      assert.match(snmpForm.classicCondition(text).error, why);
    });
  }
  test("a classic condition the grammar cannot read is shown as it is", () => {
    assert.equal(snmpForm.naturalCondition("5 6"), "5 6");
  });
});

describe("SNMP form: objects by name", () => {
  const cases = [
    // [typed, OID, shown again]
    ["sysUpTime", ".1.3.6.1.2.1.1.3.0", "sysUpTime"],
    ["sysname", ".1.3.6.1.2.1.1.5.0", "sysName"],
    ["ifOperStatus.3", ".1.3.6.1.2.1.2.2.1.8.3", "ifOperStatus.3"],
    ["ifHCInOctets 12", ".1.3.6.1.2.1.31.1.1.1.6.12", "ifHCInOctets.12"],
    [".1.3.6.1.4.1.8072.1", ".1.3.6.1.4.1.8072.1", ".1.3.6.1.4.1.8072.1"],
    ["1.3.6.1.2.1.1.3.0", ".1.3.6.1.2.1.1.3.0", "sysUpTime"]
  ];
  for (const [typed, oid, shown] of cases) {
    test(typed, () => {
      assert.deepEqual(snmpForm.oidOf(typed), { oid });
      assert.equal(snmpForm.nameOf(oid), shown);
    });
  }
  const bad = [["ifOperStatus", /needs an instance/], ["sysUpTime.1", /takes no instance/],
    ["noSuchThing", /a number .* or a name/], ["", /a number/]];
  for (const [typed, why] of bad) {
    test("refused: " + JSON.stringify(typed), () => assert.match(snmpForm.oidOf(typed).error, why));
  }
});

describe("SNMP form: an agent change on links and in words", () => {
  const cases = [
    // [line, new community or null, line after or null]
    ["P,up,link,a,b,3,ge-0/0/1,6,rate,1G,h:161,public", "demo", "P,up,link,a,b,3,ge-0/0/1,6,rate,1G,h2,demo"],
    ["P,up,LINK,a,b,3,,6,,,h:161,pub,lic", null, "P,up,LINK,a,b,3,,6,,,h2,pub,lic"],
    ["P,up,link,a,b,3,,6,,,other,public", "demo", null],
    ["P,h:161,S,0,10,10,,,,,public", "demo", null],
    ["P,up,link,a,b", "demo", null]
  ];
  for (const [line, community, out] of cases) {
    test(line, () => assert.equal(snmpForm.linkOnAgent(line, "h:161", "h2", community), out));
  }
  test("what changed elsewhere, without the community", () => {
    assert.equal(snmpForm.changedWords({ changed: [] }), "");
    assert.equal(snmpForm.changedWords({ changed: [{ page: "Lab", number: 3, kind: "link", name: "up" },
      { page: "Far", number: 1, kind: "SNMP value", name: "" }] }),
    "Agent changed in the map file on 2 element(s) of other pages: Lab 3 (link up), Far 1 (SNMP value).");
  });
});

const merge = require(path.join(js, "merge.js"));

describe("merge of two tabs' changes", () => {
  // A state: the header, the tables given and element lines v1.. in order.
  const state = (named, lines) => Object.entries(named).concat(lines.map((l, i) => ["v" + (i + 1), l]));
  const base = state({ pt: "P,P,t,,0,", href0: "a", snmp0: "x" }, ["P,A,t,,10,10,,,,,A", "P,B,t,,20,20,,,,,B", "P,C,t,,30,30,,,,,C"]);
  const cases = [
    // [why, mine, theirs, merged (or null), conflicts]
    ["different elements moved",
      state({ pt: "P,P,t,,0,", href0: "a", snmp0: "x" }, ["P,A,t,,11,10,,,,,A", "P,B,t,,20,20,,,,,B", "P,C,t,,30,30,,,,,C"]),
      state({ pt: "P,P,t,,0,", href0: "a", snmp0: "x" }, ["P,A,t,,10,10,,,,,A", "P,B,t,,20,20,,,,,B", "P,C,t,,33,30,,,,,C"]),
      state({ pt: "P,P,t,,0,", href0: "a", snmp0: "x" }, ["P,A,t,,11,10,,,,,A", "P,B,t,,20,20,,,,,B", "P,C,t,,33,30,,,,,C"]), 0],
    ["one added here, one deleted there, a table entry each",
      state({ pt: "P,P,t,,0,", href0: "a", snmp0: "x", href1: "new" }, ["P,A,t,,10,10,,,,,A", "P,B,t,,20,20,,,,,B", "P,C,t,,30,30,,,,,C", "P,D,t,,1,1,,,,,D"]),
      state({ pt: "P,P,T,,0,", href0: "a", snmp0: "y" }, ["P,A,t,,10,10,,,,,A", "P,C,t,,30,30,,,,,C"]),
      state({ pt: "P,P,T,,0,", href0: "a", snmp0: "y", href1: "new" }, ["P,A,t,,10,10,,,,,A", "P,C,t,,30,30,,,,,C", "P,D,t,,1,1,,,,,D"]), 0],
    ["the same change on both sides is no conflict",
      state({ pt: "P,P,t,,0,", href0: "a", snmp0: "x" }, ["P,A,t,,10,10,,,,,A", "P,B,t,,21,20,,,,,B", "P,C,t,,30,30,,,,,C"]),
      state({ pt: "P,P,t,,0,", href0: "a", snmp0: "x" }, ["P,A,t,,10,10,,,,,A", "P,B,t,,21,20,,,,,B", "P,C,t,,30,30,,,,,C"]),
      state({ pt: "P,P,t,,0,", href0: "a", snmp0: "x" }, ["P,A,t,,10,10,,,,,A", "P,B,t,,21,20,,,,,B", "P,C,t,,30,30,,,,,C"]), 0],
    ["the same element moved both ways, and a test changed both ways",
      state({ pt: "P,P,t,,0,", href0: "a", snmp0: "mine" }, ["P,A,t,,10,10,,,,,A", "P,B,t,,25,20,,,,,B", "P,C,t,,30,30,,,,,C"]),
      state({ pt: "P,P,t,,0,", href0: "a", snmp0: "theirs" }, ["P,A,t,,10,10,,,,,A", "P,B,t,,29,20,,,,,B", "P,C,t,,30,30,,,,,C"]),
      null, 2]
  ];
  for (const [why, mine, theirs, merged, conflicts] of cases) {
    test(why, () => {
      const m = merge.mergeStates(base, mine, theirs);
      assert.equal(m.conflicts.length, conflicts);
      if (merged) assert.deepEqual(m.state, merged);
    });
  }
  test("conflicts are resolved by the picks", () => {
    const m = merge.mergeStates(base, cases[3][1], cases[3][2]);
    const elementFirst = m.conflicts[0].what === "element" ? 0 : 1;
    const picks = [];
    picks[elementFirst] = "mine";
    picks[1 - elementFirst] = "theirs";
    const s = Object.fromEntries(merge.resolve(m, picks));
    assert.equal(s.v2, "P,B,t,,25,20,,,,,B");
    assert.equal(s.snmp0, "theirs");
    const t = Object.fromEntries(merge.resolve(m, m.conflicts.map(() => "theirs")));
    assert.equal(t.v2, "P,B,t,,29,20,,,,,B");
  });
  // An element deleted beside one that moved, here or there: each line
  // keeps its own element, none is duplicated or dropped unasked.
  const lines3 = ["P,A,t,,10,10,,,,,A", "P,B,t,,20,20,,,,,B", "P,C,t,,30,30,,,,,C"];
  const deletedBeside = [
    // [why, mine lines, theirs lines, merged lines, conflicts [what, mine, theirs]]
    ["deleted here beside one moved here and there",
      [lines3[0], "P,C,t,,39,30,,,,,C"], [lines3[0], lines3[1], "P,C,t,,33,30,,,,,C"],
      [lines3[0], "P,C,t,,33,30,,,,,C"], [["element", "P,C,t,,39,30,,,,,C", "P,C,t,,33,30,,,,,C"]]],
    ["deleted here beside one moved here, the deleted one moved there",
      [lines3[0], "P,C,t,,39,30,,,,,C"], [lines3[0], "P,B,t,,22,20,,,,,B", lines3[2]],
      [lines3[0], "P,B,t,,22,20,,,,,B", "P,C,t,,39,30,,,,,C"], [["element", undefined, "P,B,t,,22,20,,,,,B"]]],
    ["added here before one moved here",
      [lines3[0], lines3[1], "P,D,t,,1,1,,,,,D", "P,C,t,,39,30,,,,,C"], lines3,
      [lines3[0], lines3[1], "P,C,t,,39,30,,,,,C", "P,D,t,,1,1,,,,,D"], []]
  ];
  for (const [why, mine, theirs, merged, conflicts] of deletedBeside) {
    test(why, () => {
      const named = { pt: "P,P,t,,0," };
      const m = merge.mergeStates(state(named, lines3), state(named, mine), state(named, theirs));
      assert.deepEqual(m.lines, merged);
      assert.deepEqual(m.conflicts.map((c) => [c.what, c.mine, c.theirs]), conflicts);
    });
  }
  test("elements without a name pair with the likest line: one deleted beside one moved", () => {
    const named = { pt: "P,P,t,,0," };
    const base = state(named, ["P,,t,,10,10,,,,,x", "P,,t,,30,30,,,,,y", lines3[0]]);
    const m = merge.mergeStates(base, state(named, ["P,,t,,31,30,,,,,y", lines3[0]]),
      state(named, ["P,,t,,10,10,,,,,x", "P,,t,,35,30,,,,,y", lines3[0]]));
    assert.deepEqual(m.conflicts.map((c) => [c.base, c.mine, c.theirs]),
      [["P,,t,,30,30,,,,,y", "P,,t,,31,30,,,,,y", "P,,t,,35,30,,,,,y"]]);
    assert.deepEqual(m.lines, ["P,,t,,35,30,,,,,y", lines3[0]]);
  });
  test("an agent change there (an SNMP element's name) and a move here are one element", () => {
    const named = { pt: "P,P,t,,0," };
    const base = state(named, ["P,1.1.1.1:161,S,0,10,10,,,,,demo", lines3[0]]);
    const theirs = state(named, ["P,2.2.2.2:161,S,0,10,10,,,,,demo", lines3[0]]);
    const moved = merge.mergeStates(base, state(named, ["P,1.1.1.1:161,S,0,11,10,,,,,demo", lines3[0]]), theirs);
    assert.deepEqual(moved.conflicts.map((c) => [c.mine, c.theirs]),
      [["P,1.1.1.1:161,S,0,11,10,,,,,demo", "P,2.2.2.2:161,S,0,10,10,,,,,demo"]]);
    assert.deepEqual(Object.fromEntries(merge.resolve(moved, ["mine"])).v1, "P,1.1.1.1:161,S,0,11,10,,,,,demo");
    assert.equal(merge.resolve(moved, ["mine"]).length, 3);
    // Left alone here, it takes the new agent.
    const other = merge.mergeStates(base, state(named, ["P,1.1.1.1:161,S,0,10,10,,,,,demo", "P,A,t,,1,1,,,,,A"]), theirs);
    assert.deepEqual(other.lines, ["P,2.2.2.2:161,S,0,10,10,,,,,demo", "P,A,t,,1,1,,,,,A"]);
  });
  test("a page the other save deleted is one pick: this tab's whole page, or none", () => {
    const named = { pt: "P,P,t,,0,", href0: "a" };
    const mine = state(named, lines3.concat(["P,D,t,,1,1,,,,,D"]));
    const theirs = state({ pt: "", href0: "b" }, []);
    const m = merge.mergeStates(state(named, lines3), mine, theirs);
    assert.deepEqual(m.conflicts.map((c) => c.what), ["page"]);
    // Nothing is saved unasked under no header (a save would drop it).
    assert.deepEqual(m.lines, []);
    assert.deepEqual(Object.fromEntries(merge.resolve(m, ["mine"])),
      Object.fromEntries(state({ pt: "P,P,t,,0,", href0: "b" }, lines3.concat(["P,D,t,,1,1,,,,,D"]))));
    assert.deepEqual(merge.resolve(m, ["theirs"]), [["pt", ""], ["href0", "b"]]);
    // A page this tab left as it was stays deleted, with no question.
    const untouched = merge.mergeStates(state(named, lines3), state({ pt: "P,P,t,,0,", href0: "c" }, lines3), theirs);
    assert.deepEqual(untouched.conflicts.map((c) => c.what), ["href0"]);
    assert.deepEqual(untouched.lines, []);
  });
  test("an HREF or SNMP test both sides added under one number: this tab's moves to a free one", () => {
    const named = { pt: "P,P,t,,0,", href0: "a", snmp0: "x" };
    const mine = state(Object.assign({}, named, { snmp1: "mine", href1: "h-mine" }),
      lines3.concat(["P,D,S,1,1,1,,,,,", "P,E,T,1,2,2,,,,,e", "P,F,V,1,3,3,,,,,"]));
    const theirs = state(Object.assign({}, named, { snmp1: "theirs", href1: "h-mine" }),
      lines3.concat(["P,G,S,1,5,5,,,,,"]));
    const m = merge.mergeStates(state(named, lines3), mine, theirs);
    assert.deepEqual(m.conflicts, []);
    const s = Object.fromEntries(m.state);
    // The same text under the same number is one entry.
    assert.equal(s.href1, "h-mine");
    assert.equal(s.snmp1, "theirs");
    assert.equal(s.snmp2, "mine");
    assert.deepEqual(m.lines, lines3.concat(["P,D,S,2,1,1,,,,,", "P,E,T,1,2,2,,,,,e", "P,F,V,2,3,3,,,,,",
      "P,G,S,1,5,5,,,,,"]));
    // No number free: the clash stays a conflict.
    const full = {};
    for (let n = 0; n <= 98; n++) full["snmp" + n] = "t" + n;
    const fullButOne = Object.assign({}, full);
    delete fullButOne.snmp1;
    const crowded = merge.mergeStates(state(fullButOne, lines3),
      state(Object.assign({}, full, { snmp1: "mine" }), lines3), state(Object.assign({}, full, { snmp1: "theirs" }), lines3));
    assert.deepEqual(crowded.conflicts.map((c) => c.what), ["snmp1"]);
  });
  test("after a merge the undo steps stand on the newer map: undo takes back this tab's changes only", () => {
    const named = { pt: "P,P,t,,0," };
    const base = state(named, lines3);
    const step1 = state(named, ["P,A,t,,11,10,,,,,A", lines3[1], lines3[2]]);
    const mine = state(named, ["P,A,t,,12,10,,,,,A", lines3[1], lines3[2]]);
    const theirs = state(named, lines3.concat(["P,N,t,,1,1,,,,,N"]));
    const h = { undo: [base, step1], redo: [state(named, ["P,A,t,,13,10,,,,,A", lines3[1], lines3[2]])], base: base };
    const merged = merge.mergeStates(base, mine, theirs);
    merge.rebaseSteps(h, theirs, merged.state);
    assert.equal(h.base, theirs);
    assert.deepEqual(h.undo, [theirs, state(named, ["P,A,t,,11,10,,,,,A", lines3[1], lines3[2], "P,N,t,,1,1,,,,,N"])]);
    assert.deepEqual(h.redo, [state(named, ["P,A,t,,13,10,,,,,A", lines3[1], lines3[2], "P,N,t,,1,1,,,,,N"])]);
  });
  test("after the merge the refused command is carried out: a page deletion or map copy, else a save", () => {
    for (const [cmd, want] of [["Pd", { cmd: "Pd", made: "" }], ["Fc,copy", { cmd: "Fc,copy", made: "copy" }],
      ["Sa", { cmd: "Sa", made: "" }], ["Fo", { cmd: "Sa", made: "" }], ["", { cmd: "Sa", made: "" }],
      [undefined, { cmd: "Sa", made: "" }]]) {
      assert.deepEqual(merge.repeated(cmd), want, String(cmd));
    }
  });
  test("a newer page that is not an editor page is an error", () => {
    const r = merge.readPage("<html>error</html>", () => ({ forms: {} }));
    assert.match(r.error, /could not be read/);
  });
});
