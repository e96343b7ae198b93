// The checks of the editor's link and legend forms (editor/js/link_form.js)
// under node: what each form writes into the map file's grammar, and the
// sentence it gives (changing nothing) for what a map line could not hold.
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");
const { describe, test } = require("node:test");
const js = path.join(__dirname, "..", "..", "editor", "js");
const f = require(path.join(js, "link_form.js"));
const l = require(path.join(js, "links.js"));

const kLine = "core-north,link,core,north,1,ge-0/0/1,6,rate+middle,,127.0.0.1:1161,demo";

// The form's values for kLine, changed by `change`.
function values(change) {
  const v = { name: "core-north", width: "6", rate: true, percent: false, middle: true, bandwidth: "",
    ifIndex: "1", ifName: "ge-0/0/1", agent: "127.0.0.1:1161", community: "demo" };
  if (change) change(v);
  return v;
}

describe("the link form writes the link line", () => {
  const link = l.parseLink(kLine).link;
  // [what, change, line written]
  const cases = [
    ["unchanged", null, kLine],
    ["width and labels", (v) => { v.width = "12"; v.percent = true; v.middle = false; },
      "core-north,link,core,north,1,ge-0/0/1,12,rate+percent,,127.0.0.1:1161,demo"],
    ["no label, default width", (v) => { v.width = ""; v.rate = false; v.middle = false; },
      "core-north,link,core,north,1,ge-0/0/1,,,,127.0.0.1:1161,demo"],
    ["one bandwidth", (v) => { v.bandwidth = "1G"; },
      "core-north,link,core,north,1,ge-0/0/1,6,rate+middle,1G,127.0.0.1:1161,demo"],
    ["two bandwidths", (v) => { v.bandwidth = "100M/20.5M"; },
      "core-north,link,core,north,1,ge-0/0/1,6,rate+middle,100M/20.5M,127.0.0.1:1161,demo"],
    ["another interface, picked", (v) => { v.ifIndex = "2"; v.ifName = "ge-0/0/2"; },
      "core-north,link,core,north,2,ge-0/0/2,6,rate+middle,,127.0.0.1:1161,demo"],
    // A name the line cannot hold as it is would never match the agent's.
    ["a picked name with a comma", (v) => { v.ifIndex = "2"; v.ifName = "ge-0/0/2,x"; },
      "core-north,link,core,north,2,,6,rate+middle,,127.0.0.1:1161,demo"],
    ["no interface, no agent", (v) => { v.ifIndex = ""; v.ifName = ""; v.agent = ""; v.community = ""; },
      "core-north,link,core,north,,,6,rate+middle,,,"],
    ["a community with commas takes the rest", (v) => { v.community = "a,b"; v.name = "n"; },
      "n,link,core,north,1,ge-0/0/1,6,rate+middle,,127.0.0.1:1161,a,b"],
    ["the widest", (v) => { v.width = "40"; },
      "core-north,link,core,north,1,ge-0/0/1,40,rate+middle,,127.0.0.1:1161,demo"]
  ];
  for (const [what, change, line] of cases) {
    test(what, () => {
      const checked = f.checkLink(link, values(change));
      assert.equal(checked.error, undefined);
      assert.equal(checked.text, line);
      assert.ok(l.parseLink(checked.text).link, "reads back");
    });
  }
  test("point ends stay", () => {
    const points = l.parseLink("p,link,@10:20,@300:40,,,,,,,").link;
    assert.equal(f.checkLink(points, { name: "p", width: "3", rate: false, percent: false, middle: false,
      bandwidth: "", ifIndex: "", ifName: "", agent: "", community: "" }).text, "p,link,@10:20,@300:40,,,3,,,,");
  });
});

describe("the link form refuses what the line could not hold", () => {
  const link = l.parseLink(kLine).link;
  // [what, change, words of the sentence, field]
  const cases = [
    ["width 0", (v) => { v.width = "0"; }, "from 1 to 40", "width"],
    ["width 41", (v) => { v.width = "41"; }, "from 1 to 40", "width"],
    ["width in words", (v) => { v.width = "six"; }, "whole number of pixels", "width"],
    ["a bandwidth of no unit", (v) => { v.bandwidth = "1X"; }, "'1X' is not bits per second", "bandwidth"],
    ["a bandwidth half missing", (v) => { v.bandwidth = "1G/"; }, "'1G/' is not bits per second", "bandwidth"],
    ["three bandwidths", (v) => { v.bandwidth = "1G/2G/3G"; }, "more than two", "bandwidth"],
    ["a zero bandwidth", (v) => { v.bandwidth = "0"; }, "FROM_TO/TO_FROM \\(such as 100M/20M\\)", "bandwidth"],
    ["a bandwidth with a blank", (v) => { v.bandwidth = "1 G"; }, "bits per second", "bandwidth"],
    ["an interface name", (v) => { v.ifIndex = "eth0"; }, "ifIndex", "ifIndex"],
    ["ifIndex 0", (v) => { v.ifIndex = "0"; }, "ifIndex", "ifIndex"],
    ["ifIndex too large", (v) => { v.ifIndex = "2147483648"; }, "ifIndex", "ifIndex"],
    ["no agent for an interface", (v) => { v.agent = ""; }, "needs the agent", "agent"],
    ["an agent with a comma", (v) => { v.agent = "a,b"; }, "comma", "agent"],
    ["no agent at all", (v) => { v.agent = "not an agent!"; }, "no SNMP agent", "agent"],
    ["a name with a comma", (v) => { v.name = "a,b"; }, "comma", "name"],
    ["a line break", (v) => { v.community = "a\nb"; }, "one line", "community"]
  ];
  for (const [what, change, words, at] of cases) {
    test(what, () => {
      const checked = f.checkLink(link, values(change));
      assert.equal(checked.text, undefined);
      assert.match(checked.error, new RegExp(words));
      assert.equal(checked.at, at);
    });
  }
});

describe("the legend form", () => {
  const rec = { name: "key", type: "legend" };
  const v = (change) => {
    const out = { caption: "<b>Load</b>, in per cent", top: "420", left: "40", width: "", height: "",
      color: "", background: "#ffffff" };
    if (change) change(out);
    return out;
  };
  test("writes the legend line", () => {
    assert.equal(f.checkLegend(rec, v()).text, "key,legend,,420,40,,,,#ffffff,<b>Load</b>, in per cent");
    assert.equal(f.checkLegend(rec, v((x) => { x.width = "200"; x.height = "120"; x.color = "navy"; })).text,
      "key,legend,,420,40,200,120,navy,#ffffff,<b>Load</b>, in per cent");
  });
  const bad = [
    ["a line break in the caption", (x) => { x.caption = "a\r\nb"; }, "one line", "caption"],
    ["no top", (x) => { x.top = ""; }, "The top", "top"],
    ["a left in words", (x) => { x.left = "left"; }, "The left", "left"],
    ["a width in per cent", (x) => { x.width = "50%"; }, "The width", "width"],
    ["a colour of style", (x) => { x.background = "red;x:y"; }, "Background: ", "background"],
    ["a text colour", (x) => { x.color = "#12"; }, "Text colour: ", "color"]
  ];
  for (const [what, change, words, at] of bad) {
    test(what, () => {
      const checked = f.checkLegend(rec, v(change));
      assert.equal(checked.text, undefined);
      assert.match(checked.error, new RegExp(words));
      assert.equal(checked.at, at);
    });
  }
  test("a new legend reads as a legend line", () => {
    const text = f.newLegend(100, 250);
    assert.equal(text, "legend,legend,,100,250,,,,#ffffff,<b>Link load</b>");
    assert.ok(l.isLegendType(text.split(",")[1]));
  });
});
