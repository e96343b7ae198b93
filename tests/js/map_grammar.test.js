// The editor script's map file grammar (editor/js/map_grammar.js), tested
// under node without a browser. Each table holds inputs as they come from a
// map file, the editor page or the operator, and what the grammar must make
// of them; the edges are where fields, quotes and limits end.
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");
const { describe, test } = require("node:test");
const g = require(path.join(__dirname, "..", "..", "editor", "js", "map_grammar.js"));

// A name made of `n` times the letter a.
function letters(n) {
  return "a".repeat(n);
}

describe("fields", () => {
  const cases = [
    // [text, count, fields]
    ["a,b,c", 3, ["a", "b", "c"]],
    ["a,b,c,d", 3, ["a", "b", "c,d"]],
    ["a", 3, ["a", "", ""]],
    ["", 2, ["", ""]],
    ["a,", 2, ["a", ""]],
    [",,", 2, ["", ","]],
    ["a,b", 1, ["a,b"]]
  ];
  for (const [text, count, fields] of cases) {
    test(JSON.stringify(text) + " in " + count + " fields", () => {
      assert.deepEqual(g.splitFields(text, count), fields);
    });
  }
});

describe("element lines", () => {
  const cases = [
    // [line, fields expected (others empty), type code, line written back]
    ["Home,hello,t,,10,10,,,,,Hello",
      { prefix: "Home,", name: "hello", type: "t", top: "10", left: "10", text: "Hello" }, 0, null],
    ["Home,North,C,0,180,400,,,,,/images/pass.svg,/images/fail.svg",
      { prefix: "Home,", name: "North", type: "C", index: "0", top: "180", left: "400",
        text: "/images/pass.svg,/images/fail.svg" }, 6, null],
    ["Q,label,t,,10,10,,,,,<b style=\"font-family:sans-serif\">Core, north</b>",
      { prefix: "Q,", name: "label", type: "t", top: "10", left: "10",
        text: "<b style=\"font-family:sans-serif\">Core, north</b>" }, 0, null],
    ["P,v,V,1,240,300,40,,#1f3b5a,,a,,b,",
      { prefix: "P,", name: "v", type: "V", index: "1", top: "240", left: "300", width: "40",
        color: "#1f3b5a", text: "a,,b," }, 7, null],
    ["P,img,i,,1,2,64,64,red,#fff,",
      { prefix: "P,", name: "img", type: "i", top: "1", left: "2", width: "64", height: "64",
        color: "red", background: "#fff" }, 1, null],
    // Missing fields read as empty and are written back in full.
    ["P,x,t", { prefix: "P,", name: "x", type: "t" }, 0, "P,x,t,,,,,,,,"],
    ["lonely", { prefix: "", name: "lonely" }, 0, "lonely,,,,,,,,,"],
    [",x,T,3,1,1,,,,,y", { prefix: ",", name: "x", type: "T", index: "3", top: "1", left: "1", text: "y" }, 2, null],
    ["P,bad,X,,1,1,,,,,y", { prefix: "P,", name: "bad", type: "X", top: "1", left: "1", text: "y" }, -1, null]
  ];
  const empty = { prefix: "", name: "", type: "", index: "", top: "", left: "", width: "", height: "",
    color: "", background: "", text: "" };
  for (const [line, fields, code, back] of cases) {
    test(line, () => {
      const el = g.parseElement(line);
      assert.deepEqual(el, Object.assign({}, empty, fields, { code: code }));
      assert.equal(el.prefix + g.elementText(el), back === null ? line : back);
    });
  }
});

describe("type codes and letter case", () => {
  const cases = [
    // [type, index, code]: the index decides the case of the letter.
    ["t", "", 0], ["T", "", 0], ["t", "3", 2], ["T", "3", 2],
    ["i", "", 1], ["I", "", 1], ["i", "0", 3], ["I", "0", 3],
    ["B", "1", 4], ["b", "1", 4], ["B", "", -1],
    ["S", "0", 5], ["s", "0", 5], ["S", "", -1],
    ["C", "2", 6], ["c", "2", 6], ["C", "", -1],
    ["V", "1", 7], ["v", "1", 7], ["V", "", -1],
    ["x", "", -1], ["X", "1", -1], ["tt", "", -1],
    // The folded type is looked up whole, as the map reader does, so that
    // the blocks x1, x2, ... of the page are numbered alike.
    ["", "", 0], ["Ti", "", 0], ["tix", "", -1]
  ];
  for (const [type, index, code] of cases) {
    test(JSON.stringify(type) + " with index " + JSON.stringify(index), () => {
      assert.equal(g.typeCode(type, index), code);
    });
  }

  test("names of type codes", () => {
    assert.deepEqual([-1, 0, 1, 2, 3, 4, 5, 6, 7, 8].map(g.typeName), ["Text", "Text", "Image", "Text", "Image",
      "Button", "SNMP Test", "SNMP Tests Summary", "SNMP Value", "Text"]);
    assert.deepEqual([0, 1, 2, 3, 4, 5, 6, 7].filter(g.usesTest), [5, 7]);
  });

  // [type list name, letter, needs a link, links an SNMP test, takes size]
  const kinds = [
    ["Button", "b", true, false, false],
    ["Image", "i", false, false, true],
    ["Text", "t", false, false, true],
    ["SNMP Test", "S", true, true, false],
    ["SNMP Tests Summary", "C", true, false, false],
    ["SNMP Value", "V", true, true, true],
    ["no such type", "t", false, false, true]
  ];
  for (const [name, letter, link, tests, size] of kinds) {
    test("type list entry " + name, () => {
      assert.equal(g.listLetter(name), letter);
      assert.deepEqual([g.needsLink(letter), g.linksTest(letter), g.takesSize(letter)], [link, tests, size]);
      // The other case of the letter is the same kind.
      const other = letter === letter.toLowerCase() ? letter.toUpperCase() : letter.toLowerCase();
      assert.deepEqual([g.needsLink(other), g.linksTest(other), g.takesSize(other)], [link, tests, size]);
      // What the element form writes reads back as the entry it came from.
      const indexes = link ? ["3"] : ["", "3"];
      if (name !== "no such type") {
        for (const index of indexes) {
          const type = g.typeLetter(letter, index);
          assert.equal(type, index === "" ? letter.toLowerCase() : letter.toUpperCase());
          assert.equal(g.typeName(g.typeCode(type, index)), name, type + " " + index);
        }
      }
    });
  }

  test("no letter is no kind", () => {
    assert.deepEqual([g.needsLink(""), g.linksTest(""), g.takesSize("")], [false, false, false]);
    assert.deepEqual([g.needsLink("BS"), g.linksTest("SV"), g.takesSize("ti")], [false, false, false]);
  });
});

describe("page header lines", () => {
  const cases = [
    // [line, page, fields or null]
    ["Home,Home,Home page,<h3>Home</h3>,0,", "Home",
      { title: "Home page", header: "<h3>Home</h3>", refresh: "0", background: "" }],
    ["P,P,t,h,30,/images/a,b.png", "P", { title: "t", header: "h", refresh: "30", background: "/images/a,b.png" }],
    ["Q,Q,Core&#44; north,<h2 style=\"color:#123\">Q &amp; A</h2>,0,", "Q",
      { title: "Core&#44; north", header: "<h2 style=\"color:#123\">Q &amp; A</h2>", refresh: "0", background: "" }],
    ["P,P,t", "P", { title: "t", header: "", refresh: "", background: "" }],
    ["P,P,", "P", { title: "", header: "", refresh: "", background: "" }],
    ["P,P", "P", null],
    ["Lab,Lab,Lab page,,0,", "Home", null],
    ["Home,hello,t,,10,10,,,,,Hello", "Home", null],
    ["home,home,x,,0,", "Home", null],
    ["Home2,Home2,x,,0,", "Home", null],
    ["Home,Home,x,,0,", "Home2", null],
    ["", "", null],
    [",,x,,0,", "", { title: "x", header: "", refresh: "0", background: "" }]
  ];
  for (const [line, page, fields] of cases) {
    test(JSON.stringify(line) + " for page " + JSON.stringify(page), () => {
      const h = g.parseHeader(line, page);
      assert.deepEqual(h, fields);
      if (h && line.split(",").length >= 6) assert.equal(g.composeHeader(page, h), line);
    });
  }

  const texts = [
    // [title or header as typed, as its field holds it]
    ["Core, north", "Core&#44; north"],
    ["a,,b,", "a&#44;&#44;b&#44;"],
    ["<h2>Plan</h2>", "<h2>Plan</h2>"],
    ["", ""]
  ];
  for (const [typed, field] of texts) {
    test("header text " + JSON.stringify(typed), () => {
      assert.equal(g.headerText(typed), field);
      assert.deepEqual(g.parseHeader(g.composeHeader("P", { title: g.headerText(typed), header: "", refresh: "0",
        background: "" }), "P").title, field);
    });
  }
});

describe("SNMP test conditions", () => {
  const cases = [
    // [condition as typed or stored, as the editor writes it, or an error]
    ["0< 100>", "0 < 100 >"],
    ["0 <", "0 <"],
    ["-5>=7  !=", "-5 >= 7 !="],
    ["  1<=2 <3.5 >= ", "1 <= 2 < 3.5 >="],
    ["2=", "2 ="],
    ["0x1F>", "0x1F >"],
    ["\"up\"eq", "\"up\" eq"],
    ["\"up\" neq", "\"up\" neq"],
    ["\"say \"\"hi\"\"\"neq", "\"say \"\"hi\"\"\" neq"],
    ["\"a,b\" eq", "\"a,b\" eq"],
    ["\"a, \"\"b\"\", c\" eq 5 >", "\"a, \"\"b\"\", c\" eq 5 >"],
    ["\"\" eq", "\"\" eq"],
    ["\"\"\"\"neq", "\"\"\"\" neq"],
    ["", ""],
    ["   ", ""],
    ["5", { error: /^the value 5 needs an operator after it \(=, <=, <, >=, >, !=\)$/ }],
    ["5 eq", { error: /^the value 5 needs an operator/ }],
    ["0 < 5", { error: /^the value 5 needs an operator/ }],
    ["\"up\" =", { error: /^the value "up" needs an operator after it \(eq, neq\)$/ }],
    ["\"up eq", { error: /^a quoted value has no closing double quote$/ }],
    ["\"say \"\"hi\"\" eq", { error: /no closing double quote/ }],
    ["= 5", { error: /^'=' cannot start a value$/ }],
    [" 0 < , ", { error: /^',' cannot start a value$/ }]
  ];
  for (const [typed, want] of cases) {
    test(JSON.stringify(typed), () => {
      if (typeof want === "string") {
        assert.equal(g.checkCondition(typed), "");
        assert.equal(g.formatCondition(typed), want);
        // Written once, it stays as it is.
        assert.equal(g.formatCondition(want), want);
        assert.equal(g.endsWithOperator(want), want !== "");
      } else {
        assert.match(g.checkCondition(typed), want.error);
        assert.equal(g.formatCondition(typed), typed.trim(), "kept as typed");
      }
    });
  }

  test("items of a condition", () => {
    assert.deepEqual(g.readCondition("\"a,\"\"b\" eq -1.5<="), { items: [["\"a,\"\"b\"", "eq"], ["-1.5", "<="]] });
    assert.deepEqual(g.readCondition(""), { items: [] });
  });
});

describe("SNMP tests", () => {
  const composed = [
    // [test, its text in the map file]
    [{ link: "a", cond: "0 <", oid: "1.3.6", pass: "p", fail: "f" }, "a,0 < 1.3.6,p,f"],
    [{ link: "a", cond: "", oid: "1.3.6", pass: "p", fail: "f" }, "a,1.3.6,p,f"],
    [{ link: "c", cond: "\"say \"\"hi\"\"\" neq", oid: "1.3.6", pass: "p.svg", fail: "f,1.svg" },
      "c,\"say \"\"hi\"\"\" neq 1.3.6,p.svg,f,1.svg"],
    [{ link: "d", cond: "", oid: "1.3.6", pass: "", fail: "" }, "d,1.3.6,,"],
    [{ link: "e", cond: "", oid: "", pass: "", fail: "" }, "e"],
    [{ link: "", cond: "", oid: "", pass: "", fail: "" }, ""],
    [{ link: "", cond: "", oid: "", pass: "", fail: "x" }, ",,,x"]
  ];
  for (const [t, text] of composed) {
    test("composes " + JSON.stringify(text), () => {
      assert.equal(g.composeTest(t), text);
    });
  }

  const scripts = [
    // [the page's snmps array, the tests read from it]
    [["0", "l0,0< 5>1.3.6.1.0", "l0", "0< 5>", "1.3.6.1.0", "p.gif", "f.gif"],
      [{ n: 0, link: "l0", cond: "0 < 5 >", oid: "1.3.6.1.0", pass: "p.gif", fail: "f.gif" }]],
    [["7", "c,\"up\"eq1.3.6.1", "c", "\"up\"eq", "1.3.6.1", "up.gif", "down.gif",
      "3", "b,1.3.6.1.2.1.1.3.0", "b", "", "1.3.6.1.2.1.1.3.0", "", ""],
    [{ n: 7, link: "c", cond: "\"up\" eq", oid: "1.3.6.1", pass: "up.gif", fail: "down.gif" },
      { n: 3, link: "b", cond: "", oid: "1.3.6.1.2.1.1.3.0", pass: "", fail: "" }]],
    // The parts stand in their places: a condition that ends with no
    // operator is kept as it came, never split again.
    [["4", "x,1.3.6", "x", "1.3.6", "p.gif", "f", "1.gif"],
      [{ n: 4, link: "x", cond: "1.3.6", oid: "p.gif", pass: "f", fail: "1.gif" }]],
    // A line outside the grammar comes whole as the link.
    [["1", "a,5 6,p,f", "a,5 6,p,f", "", "", "", ""],
      [{ n: 1, link: "a,5 6,p,f", cond: "", oid: "", pass: "", fail: "" }]],
    [["5", "e", "e", null, undefined, "", ""],
      [{ n: 5, link: "e", cond: "", oid: "", pass: "", fail: "" }]],
    // Entries that are no strings are read as their text.
    [[6, "d,2= 1", "d", "2=", 1, 0, 9], [{ n: 6, link: "d", cond: "2 =", oid: "1", pass: "0", fail: "9" }]],
    // An entry without a number, and a last entry cut short, are left out.
    [["x", "a", "a", "", "1.3", "p", "f", "2", "b", "b", "", "1.3", "p"], []],
    [[], []]
  ];
  for (const [a, tests] of scripts) {
    test("reads " + JSON.stringify(a).slice(0, 60), () => {
      assert.deepEqual(g.testsFromScript(a), tests);
    });
  }

  test("no tests without the page's array", () => {
    for (const a of [undefined, null, "0,a,a,,1.3,p,f", { length: 7 }]) assert.equal(g.testsFromScript(a), null);
  });

  test("a test read from the page is written back as the map file had it", () => {
    const line = "c,\"say \"\"hi\"\"\" neq 1.3.6,p.svg,f,1.svg";
    const t = g.testsFromScript(["3", line, "c", "\"say \"\"hi\"\"\"neq", "1.3.6", "p.svg", "f,1.svg"])[0];
    assert.equal(g.composeTest(t), line);
  });

  test("a line outside the grammar is written back as the map file had it", () => {
    for (const line of ["a,5 6,p,f", "a,5 6", "a,\"open,x", "a,# x,,", "a,1.3 x,p"]) {
      const t = g.testsFromScript(["1", line, line, "", "", "", ""])[0];
      assert.equal(g.composeTest(t), line);
    }
  });

  // The same table as the server's (tests/editor/editor_unit_test.cc): the
  // two sides of the grammar must agree.
  const coverage = [
    ["", true], ["a", true], ["a,", true], ["a,,p,f", true], ["a,1.3.6.1,p,f", true],
    ["a, 0 < 100 > 1.3.6.1 ,p,f", true], ["a,0<100>1.3,p", true], ["a,-5 <= x.1", true],
    ["a,\"up\" eq 1.3,p,f", true], ["a,\"say \"\"hi\"\", x\" neq 1.3,p,f", true],
    ["a,0 < 100 >,p,f", true],
    ["a,5 6,p,f", false], ["a,5 eq 1.3,p,f", false], ["a,\"up\" = 1.3,p,f", false],
    ["a,\"open", false], ["a,\"up\",p,f", false], ["a,< 5 1.3,p,f", false],
    ["a,- < 1.3,p,f", false], ["a,1.3 x,p,f", false], ["a,1.3\t,p,f", false],
    ["a,IF-MIB::ifInOctets.1,p,f", false]
  ];
  for (const [value, covered] of coverage) {
    test("grammar covers " + JSON.stringify(value) + ": " + covered, () => {
      assert.equal(g.testCovered(value), covered);
    });
  }

  const oids = [
    [".1.3.6.1.2.1.1.3.0", true], ["1.3.6", true], ["-1", true], ["sysUpTime.0", true],
    ["", false], ["1.3,6", false], ["1.3 6", false], ["1.3.6 ", false], ["\"1.3\"", false]
  ];
  for (const [oid, good] of oids) {
    test("OID " + JSON.stringify(oid), () => {
      assert.equal(g.isOid(oid), good);
    });
  }
});

describe("HREF and SNMP test numbers", () => {
  const slots = [
    // [index field, number]: "" when empty, NaN when wrong.
    ["", ""], ["  ", ""], ["0", 0], [" 7 ", 7], ["007", 7], ["98", 98],
    ["99", NaN], ["100", NaN], ["-1", NaN], ["1.5", NaN], ["1e2", NaN], ["x", NaN], ["+3", NaN]
  ];
  for (const [text, n] of slots) {
    test("index " + JSON.stringify(text), () => {
      assert.equal(g.slotNumber(text), n);
    });
  }

  const all = Array.from({ length: g.kMaxSlot + 1 }, (_, i) => i);
  const free = [
    // [numbers in use, the lowest free one]
    [[], 0], [[0, 1, 2], 3], [[1, 2], 0], [[2, 0, 1, 5], 3],
    [all.slice(0, -1), 98], [all, -1], [all.concat([99, 100]), -1]
  ];
  for (const [used, n] of free) {
    test("free number among " + used.length + " in use", () => {
      assert.equal(g.freeNumber(used), n);
    });
  }

  test("lookups tell an empty value from a missing one", () => {
    const hrefs = [{ n: 0, value: "" }, { n: 5, value: "five.html" }];
    assert.deepEqual([g.hrefValue(hrefs, 0), g.hrefValue(hrefs, 5), g.hrefValue(hrefs, 1)], ["", "five.html", null]);
    const tests = [{ n: 3, link: "b" }];
    assert.deepEqual([g.testOf(tests, 3), g.testOf(tests, 0)], [tests[0], null]);
  });
});

describe("page and map names", () => {
  const kRefused = /cannot hold any of , \+ = # % & ' " \\ < > \?$/;
  const pages = [
    // [page name, reason or ""]
    ["Home", ""],
    ["North site", ""],
    ["Übersicht", ""],
    [letters(g.kMaxPageName), ""],
    [letters(g.kMaxPageName + 1), /^A page name holds at most 48 characters\.$/],
    ["", /^Enter the page name\.$/],
    ["+".repeat(60), kRefused]
  ].concat([",", "+", "=", "#", "%", "&", "\"", "'", "\\", "<", ">", "?", "\x00", "\t", "\x1f"]
    .map((c) => ["a" + c + "b", kRefused]));
  for (const [name, why] of pages) {
    test("page name " + JSON.stringify(name), () => {
      if (why === "") {
        assert.equal(g.pageNameProblem(name), "");
      } else {
        assert.match(g.pageNameProblem(name), why);
        assert.match(g.pageNameProblem(name), /^(Enter the page|The page name|A page name)/);
      }
    });
  }

  const kFileName = /^The map file name cannot hold a full stop, a slash, a backslash or a blank\.$/;
  const maps = [
    // [map file name, reason or ""]
    ["plan", ""],
    ["plan_2-b", ""],
    [letters(200), ""],
    ["", /^Enter the map file name\.$/],
    ["a.b", kFileName],
    ["a/b", kFileName],
    ["a b", kFileName],
    ["a\u00a0b", kFileName],
    ["a\\b", /^The map file name cannot hold any of /],
    ["a+b", /^The map file name cannot hold any of /],
    ["a\tb", /^The map file name cannot hold any of /]
  ];
  for (const [name, why] of maps) {
    test("map file name " + JSON.stringify(name), () => {
      if (why === "") assert.equal(g.mapNameProblem(name), ""); else assert.match(g.mapNameProblem(name), why);
    });
  }

  const copies = [
    // [page, pages of the map, name offered for the copy]
    ["Home", ["Home", "Lab"], "HomeCopy"],
    ["Home", ["Home", "HomeCopy"], "HomeCopy2"],
    ["Home", ["Home", "HomeCopy", "HomeCopy2", "HomeCopy3"], "HomeCopy4"],
    [letters(44), [letters(44)], letters(44) + "Copy"],
    [letters(46), [letters(46)], letters(46) + "Co"]
  ];
  for (const [page, names, copy] of copies) {
    test("copy of page " + page, () => {
      assert.equal(g.copyPageName(page, names), copy);
      assert.ok(copy.length <= g.kMaxPageName);
    });
  }
});

describe("values checked where they are typed", () => {
  // [check, value, accepted]
  const cases = [
    ["refreshProblem", "", true], ["refreshProblem", "0", true], ["refreshProblem", "30", true],
    ["refreshProblem", "abc", false], ["refreshProblem", "-5", false], ["refreshProblem", "1.5", false],
    ["refreshProblem", "30; url=x", false],
    ["colourProblem", "", true], ["colourProblem", "red", true], ["colourProblem", "DarkSlateGray", true],
    ["colourProblem", "#abc", true], ["colourProblem", "#1f3B5a", true], ["colourProblem", "transparent", true],
    ["colourProblem", "notacolour", false], ["colourProblem", "#abcd", false], ["colourProblem", "#ggg", false],
    ["colourProblem", "red;x", false],
    ["sizeProblem", "", true], ["sizeProblem", "64", true], ["sizeProblem", "6.5", false],
    ["sizeProblem", "-1", false], ["sizeProblem", "64px", false],
    ["agentProblem", "10.0.0.1", true], ["agentProblem", "10.0.0.1:1161", true],
    ["agentProblem", "router-1.example.net", true], ["agentProblem", "localhost:161", true],
    ["agentProblem", "udp6:[::1]:161", true], ["agentProblem", "[fe80::1]", true],
    ["agentProblem", "tcp:10.0.0.1:161", true],
    ["agentProblem", "", false], ["agentProblem", "not an address", false],
    ["agentProblem", "10.0.0.256", false], ["agentProblem", "1.2.3", false],
    ["agentProblem", "host:0", false], ["agentProblem", "host:65536", false], ["agentProblem", "host:", false],
    ["agentProblem", "[::1", false], ["agentProblem", "-router", false], ["agentProblem", "a..b", false],
    ["agentProblem", "ftp:host", false],
    ["oidProblem", "1.3.6.1.2.1.1.3.0", true], ["oidProblem", ".1.3.6.1", true], ["oidProblem", "1.3", true],
    ["oidProblem", "1", false], ["oidProblem", "sysUpTime.0", false], ["oidProblem", "1..3", false],
    ["oidProblem", "1.3.", false], ["oidProblem", "", false],
    ["oidProblem", "1.3.6.1.2.1.2.2.1.10.2.bits", true], ["oidProblem", "1.3.6.1.2.1.11.1.0.rate", true],
    ["oidProblem", "1.3.6.1.2.1.1.3.0.uptime", true], ["oidProblem", "1.3.6.1.4.1.9.1.pct200", true],
    ["oidProblem", "1.3.6.1.2.1.31.1.1.1.6.2.bits.pct1G", true],
    ["oidProblem", "1.3.6.1.2.1.1.3.0.uptime.pct5", false], ["oidProblem", "1.3.6.rate.bits", false],
    ["oidProblem", "1.3.6.pct", false], ["oidProblem", "1.3.6.pct1X", false], ["oidProblem", "rate", false],
    ["pageNameProblem", "Core", true], ["pageNameProblem", letters(48), true],
    ["pageNameProblem", letters(49), false], ["pageNameProblem", "a,b", false], ["pageNameProblem", "", false]
  ];
  for (const [check, value, accepted] of cases) {
    test(check + " " + JSON.stringify(value), () => {
      const why = g[check](value, "Width");
      assert.equal(why === "", accepted, why);
    });
  }
});

describe("editing history", () => {
  const a = [["pt", "P,P,t,,0,"], ["href0", "x.html"], ["v1", "P,e,t,,10,10,,,,,hi"]];
  const moved = [["pt", "P,P,t,,0,"], ["href0", "x.html"], ["v1", "P,e,t,,12,30,5,6,,,hi"]];
  const retexted = [["pt", "P,P,t,,0,"], ["href0", "x.html"], ["v1", "P,e,t,,10,10,,,,,ho"]];
  const added = a.concat([["v2", "P,NewElement,t,,410,370,,,,,New Element"]]);
  const href = [["pt", "P,P,t,,0,"], ["href0", "y.html"], ["v1", "P,e,t,,10,10,,,,,hi"]];
  test("states compare field by field", () => {
    assert.ok(g.sameState(a, a.map((f) => f.slice())));
    assert.ok(!g.sameState(a, moved));
    assert.ok(!g.sameState(a, added));
    assert.ok(!g.sameState(a, null));
  });
  test("only moves and resizes are made again in the page", () => {
    assert.ok(g.placesOnly(a, moved));
    assert.ok(g.placesOnly(moved, a));
    assert.ok(!g.placesOnly(a, retexted));
    assert.ok(!g.placesOnly(a, added));
    assert.ok(!g.placesOnly(a, href));
  });
  test("changes are told apart as page and tables", () => {
    assert.deepEqual(g.stateChanges(a, a), { page: false, tables: false });
    assert.deepEqual(g.stateChanges(a, moved), { page: true, tables: false });
    assert.deepEqual(g.stateChanges(a, added), { page: true, tables: false });
    assert.deepEqual(g.stateChanges(a, href), { page: false, tables: true });
    assert.deepEqual(g.stateChanges(a, [["pt", "P,P,t,,0,"]]), { page: true, tables: true });
    // The links' colour scale is of the table section, whether it came or changed.
    const scaled = a.concat([["linkscale", "0 #fff"]]);
    assert.deepEqual(g.stateChanges(scaled, a), { page: false, tables: true });
    assert.deepEqual(g.stateChanges(scaled, a.concat([["linkscale", ""]])), { page: false, tables: true });
  });
  test("a step drops the redo list and the oldest steps beyond the limit", () => {
    const h = { undo: [], redo: [moved] };
    g.recordStep(h, a, 2);
    assert.deepEqual(h, { undo: [a], redo: [] });
    g.recordStep(h, moved, 2);
    g.recordStep(h, added, 2);
    assert.deepEqual(h.undo, [moved, added]);
  });
});

describe("names in addresses", () => {
  const cases = [
    // [word of an address, name as the page carries it, word written back]
    ["Overview", "Overview", "Overview"],
    ["Gar%C3%A7on", "Gar\u00e7on", "Gar%C3%A7on"],
    // A Latin-1 byte is no part of a UTF-8 character.
    ["Caf%E9", "Caf\uf7e9", "Caf%E9"],
    ["%E9t%E9", "\uf7e9t\uf7e9", "%E9t%E9"],
    // A lead byte whose character is cut short: each byte stands alone.
    ["a%C3", "a\uf7c3", "a%C3"],
    ["%E2%82x", "\uf7e2\uf782x", "%E2%82x"],
    // Overlong forms and surrogates are no characters.
    ["%C0%AF", "\uf7c0\uf7af", "%C0%AF"],
    ["%ED%A0%80", "\uf7ed\uf7a0\uf780", "%ED%A0%80"],
    // A map's own U+F7E9 goes as its three bytes' characters.
    ["%EF%9F%A9", "\uf7ef\uf79f\uf7a9", "%EF%9F%A9"],
    // Four-byte characters, and what came unencoded.
    ["%F0%9F%99%82", "\u{1f642}", "%F0%9F%99%82"],
    ["\u00e9", "\u00e9", "%C3%A9"],
    // A "%" without two hex digits stays as it came.
    ["100%", "100%", "100%25"],
    ["%zz", "%zz", "%25zz"],
    ["", "", ""]
  ];
  for (const [word, name, back] of cases) {
    test(JSON.stringify(word), () => {
      assert.equal(g.decodeWord(word), name);
      assert.equal(g.encodeWord(name), back);
    });
  }
});
