// The editor script's colour scale reader and writer (editor/js/scale_form.js)
// under node: the scale lines the map file module's tests read are read the
// same way here, and the form's check refuses what the viewer would skip.
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");
const { describe, test } = require("node:test");
const s = require(path.join(__dirname, "..", "..", "editor", "js", "scale_form.js"));

const kDefault = "0 #7fb3d5,1 #2e9d4a,40 #c8c82a,70 #f0a020,90 #e02020,over #9b1fd1," +
  "down #303030,unknown #a0a0a0";

// `count` ascending bands "0 a,1 a,...".
function bands(count) {
  return Array.from({ length: count }, (_, i) => i + " a").join(",");
}

describe("scale lines read and written as the viewer reads them", () => {
  // [text after "scale,", error word or null, written (null: as read)]
  const cases = [
    ["0 #fff,50 green,over purple,down #333,unknown #aaa", null, null],
    ["0 #fff,12.5 #00ff00,over #f0f,down #333,unknown #aaa", null, null],
    // Missing colours keep the default's; the order is the writer's.
    ["unknown #aaa,0 #fff", null, "0 #fff,over #9b1fd1,down #303030,unknown #aaa"],
    ["", null, kDefault],
    // A trailing comma ends the line, as in the viewer.
    ["0 #fff,", null, "0 #fff,over #9b1fd1,down #303030,unknown #a0a0a0"],
    [".5 #fff,1. #000", null, ".5 #fff,1. #000,over #9b1fd1,down #303030,unknown #a0a0a0"],
    [bands(16), null, bands(16) + ",over #9b1fd1,down #303030,unknown #a0a0a0"],
    ["0 #fff,0 #000", "ascending", null],
    ["50 #fff,10 #000", "ascending", null],
    ["101 #fff", "ascending", null],
    ["x #fff", "ascending", null],
    ["-1 #fff", "ascending", null],
    ["0#fff", "ascending", null],
    [",0 #fff", "ascending", null],
    ["0 #ff", "colour", null],
    ["0 red;x:y", "colour", null],
    ["0 \"red\"", "colour", null],
    ["0  #fff", "colour", null],
    ["0 #ggg", "colour", null],
    ["over", "ascending", null],
    ["OVER #fff", "ascending", null],
    [bands(17), "16 bands", null]
  ];
  for (const [text, error, written] of cases) {
    test(JSON.stringify(text), () => {
      const read = s.parseScale(text);
      if (error) {
        assert.equal(read.scale, undefined);
        assert.match(read.error, new RegExp(error));
        return;
      }
      assert.ok(read.scale, read.error);
      assert.equal(s.formatScale(read.scale), written === null ? text : written);
    });
  }
});

describe("the default scale", () => {
  test("is the viewer's and reads back unchanged", () => {
    assert.equal(s.formatScale(s.defaultScale()), kDefault);
    assert.equal(s.kDefaultText, kDefault);
    const read = s.parseScale(kDefault);
    assert.deepEqual(read.scale, s.defaultScale());
    assert.equal(s.formatScale(read.scale), kDefault);
  });
  test("is a fresh copy each time", () => {
    const a = s.defaultScale();
    a.bands[0].colour = "red";
    a.over = "red";
    assert.equal(s.formatScale(s.defaultScale()), kDefault);
  });
});

describe("the form's check", () => {
  // The form of the default scale, changed by `change`.
  function form(change) {
    const d = s.defaultScale();
    const f = { bands: d.bands.map((b) => ({ text: b.text, colour: b.colour })),
      over: d.over, down: d.down, unknown: d.unknown };
    if (change) change(f);
    return f;
  }
  // [what, change, text written or null, error word, field]
  const cases = [
    ["unchanged", null, kDefault],
    ["a colour changed", (f) => { f.bands[2].colour = "#ffff00"; },
      kDefault.replace("40 #c8c82a", "40 #ffff00")],
    ["a band added", (f) => { f.bands.push({ text: "95", colour: "black" }); },
      kDefault.replace("90 #e02020,", "90 #e02020,95 black,")],
    ["per cents written plainly", (f) => { f.bands[2].text = "40.50"; f.bands[3].text = "070"; },
      kDefault.replace("40 #", "40.5 #").replace("70 #", "70 #")],
    ["sixteen bands", (f) => { f.bands = Array.from({ length: 16 }, (_, i) => ({ text: String(i * 6), colour: "red" })); },
      Array.from({ length: 16 }, (_, i) => i * 6 + " red").join(",") + ",over #9b1fd1,down #303030,unknown #a0a0a0"],
    ["seventeen bands", (f) => { f.bands = Array.from({ length: 17 }, (_, i) => ({ text: String(i), colour: "red" })); },
      null, "at most 16", "band-from-16"],
    ["no band", (f) => { f.bands = []; }, null, "at least one band", "add"],
    ["a line too long for the viewer", (f) => {
      f.bands = Array.from({ length: 16 }, (_, i) => ({ text: String(i), colour: "a".repeat(24) }));
      // Per cents too small to write without an exponent stay as typed.
      f.bands[0].text = "0." + "0".repeat(300) + "1";
      f.bands[1].text = "0." + "0".repeat(299) + "1";
    }, null, "longer than the viewer reads", ""],
    ["descending", (f) => { f.bands[3].text = "30"; }, null, "Band 4 starts at 30 %, which is not above band 3",
      "band-from-3"],
    ["equal", (f) => { f.bands[1].text = "0"; }, null, "not above band 1", "band-from-1"],
    ["above 100", (f) => { f.bands[4].text = "120"; }, null, "Band 5: its lowest per cent", "band-from-4"],
    ["empty per cent", (f) => { f.bands[0].text = ""; }, null, "Band 1: its lowest per cent is a number", "band-from-0"],
    ["bad band colour", (f) => { f.bands[1].colour = "#12345"; }, null, "Band 2: '#12345' is no colour",
      "band-colour-1"],
    ["colour with a comma", (f) => { f.bands[1].colour = "red,1 blue"; }, null, "no colour", "band-colour-1"],
    ["style in a colour", (f) => { f.over = "red;background:url(x)"; }, null, "Above 100 %: ", "over"],
    ["missing down colour", (f) => { f.down = ""; }, null, "Down: a colour is missing", "down"]
  ];
  for (const [what, change, text, error, at] of cases) {
    test(what, () => {
      const checked = s.checkForm(form(change));
      if (text !== null) {
        assert.equal(checked.error, undefined);
        assert.equal(checked.text, text);
        assert.ok(s.parseScale(checked.text).scale, "the written line reads back");
      } else {
        assert.equal(checked.text, undefined);
        assert.match(checked.error, new RegExp(error.replace(/[()%]/g, "\\$&")));
        assert.equal(checked.at, at);
      }
    });
  }
});
