// The editor script's link grammar (editor/js/links.js) under node: the
// same lines as the map file module's tests read the same way, and a link's
// ends are placed as the viewer places them.
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");
const { describe, test } = require("node:test");
const l = require(path.join(__dirname, "..", "..", "editor", "js", "links.js"));

describe("link lines read back unchanged", () => {
  const lines = [
    "core-north,link,core,north,3,ge-0/0/3,8,rate+percent,1G/500M,127.0.0.1:1161,demo",
    "p,link,@10:20,@300:40,,,,,,,",
    "a,link,router one,@0:0,12,,,percent+middle,,10.0.0.1,public,with,commas",
    "b,link,x,y,2147483647,eth0,1,rate,2500000,udp6:[::1]:161,"
  ];
  for (const line of lines) {
    test(line, () => {
      const read = l.parseLink(line);
      assert.ok(read.link, read.error);
      assert.equal(l.formatLink(read.link), line);
    });
  }
});

describe("malformed link lines", () => {
  const cases = [
    ["n,link,,b,1,,,,,h,c", "two ends"],
    ["n,link,a", "two ends"],
    ["n,link,@1,b,1,,,,,h,c", "@LEFT:TOP"],
    ["n,link,a,@1:999999,1,,,,,h,c", "@LEFT:TOP"],
    ["n,link,a,b,0,,,,,h,c", "ifIndex"],
    ["n,link,a,b,eth0,,,,,h,c", "ifIndex"],
    ["n,link,a,b,2147483648,,,,,h,c", "ifIndex"],
    ["n,link,a,b,1,,41,,,h,c", "width"],
    ["n,link,a,b,1,,0,,,h,c", "width"],
    ["n,link,a,b,1,,,rates,,h,c", "label"],
    ["n,link,a,b,1,,,rate+,,h,c", "label"],
    ["n,link,a,b,1,,,,1X,h,c", "bandwidth"],
    ["n,link,a,b,1,,,,1G/,h,c", "bandwidth"],
    ["n,link,a,b,1,,,,,,c", "agent"]
  ];
  for (const [line, word] of cases) {
    test(line, () => {
      const read = l.parseLink(line);
      assert.equal(read.link, undefined);
      assert.match(read.error, new RegExp(word));
    });
  }
});

describe("bits per second", () => {
  const cases = [["1000", 1000], ["1k", 1e3], ["2.5M", 2.5e6], ["10G", 1e10], ["1T", 1e12],
    ["", NaN], ["M", NaN], ["-1M", NaN], ["0", NaN], ["1 M", NaN]];
  for (const [text, bits] of cases) {
    test(JSON.stringify(text), () => assert.deepEqual(l.parseBits(text), bits));
  }
});

test("ends: a point, the sized element of a name, else the first", () => {
  const elements = [
    { name: "North", code: 2, top: "290", left: "40", width: "200", height: "" },
    { name: "North", code: 3, top: "324", left: "48", width: "72", height: "40" },
    { name: "edge", code: 0, top: "10", left: "20", width: "", height: "" },
    { name: "gone", code: -1, top: "1", left: "1", width: "9", height: "9" }
  ];
  assert.deepEqual(l.placeOf({ point: true, left: 5, top: 7 }, elements), { x: 5, y: 7 });
  assert.deepEqual(l.placeOf({ point: false, element: "North" }, elements), { x: 84, y: 344 });
  assert.deepEqual(l.placeOf({ point: false, element: "edge" }, elements), { x: 20, y: 10 });
  assert.equal(l.placeOf({ point: false, element: "gone" }, elements), null);
  assert.equal(l.placeOf({ point: false, element: "nowhere" }, elements), null);
});

test("the link tool's new line", () => {
  const text = l.newLink({ name: "core router" }, { name: "North" }, "1", "127.0.0.1:1161", "demo");
  assert.equal(text, "core router-North,link,core router,North,1,,,rate+middle,,127.0.0.1:1161,demo");
  assert.ok(l.parseLink(text).link);
  assert.ok(l.isLinkType("LINK") && l.isLegendType("legend") && !l.isLinkType("l"));
  // The agent's name of the interface goes into the line as it is, or not
  // at all where the line could not hold it as it is: the viewer compares
  // it with what the agent says.
  const names = [
    ["ge-0/0/1", "ge-0/0/1"],
    ["<b>\"x\"</b> + y", "<b>\"x\"</b> + y"],
    ["Gi0/1,uplink", ""],
    ["\"3C 62 \n3E \"", ""],
    ["a\rb", ""],
    ["a\u0000b", ""],
    [undefined, ""]
  ];
  // The name the viewer compares: ifName when it asks in SNMPv2c, else
  // ifDescr.
  const listed = { index: "1", name: "ge-0/0/1", descr: "GigabitEthernet0/0/1" };
  assert.equal(l.comparedName(listed, "2c"), "ge-0/0/1");
  assert.equal(l.comparedName(listed, "1"), "GigabitEthernet0/0/1");
  assert.equal(l.comparedName(listed, ""), "GigabitEthernet0/0/1");
  assert.equal(l.comparedName({ index: "2", name: "", descr: "" }, "2c"), "");
  for (const [name, held] of names) {
    const line = l.newLink({ name: "a" }, { name: "b" }, "3", "h", "c", name);
    assert.equal(line, "a-b,link,a,b,3," + held + ",,rate+middle,,h,c", JSON.stringify(name));
    assert.equal(l.parseLink(line).link.ifName, held);
  }
});

// The viewer reads numbers with leading zeros (mapfile/link_line.cc), and
// numbers the links it draws in page order; the editor counts the same
// lines to find each link's live block, so it must read them too.
describe("numbers with leading zeros, as the viewer reads them", () => {
  const cases = [
    ["n,link,a,b,1,,006,rate,,h,c", (k) => assert.equal(l.widthOf(k), 6)],
    ["n,link,a,b,00000000001,,6,rate,,h,c", (k) => assert.equal(+k.ifIndex, 1)],
    ["n,link,@0000010:005,b,1,,6,rate,,h,c", (k) => assert.deepEqual([k.from.left, k.from.top], [10, 5])]
  ];
  for (const [line, check] of cases) {
    test(line, () => {
      const read = l.parseLink(line);
      assert.ok(read.link, read.error);
      check(read.link);
    });
  }
  for (const line of ["n,link,a,b,1,,041,,,h,c", "n,link,a,b,1,,000,,,h,c",
    "n,link,a,b,02147483648,,,,,h,c", "n,link,@0100001:0,b,1,,,,,h,c"]) {
    test(line + " stays out", () => assert.equal(l.parseLink(line).link, undefined));
  }
});
