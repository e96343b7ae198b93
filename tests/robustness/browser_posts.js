// What the editor page's script posts for its SNMP tests, worked out by the
// page's own grammar (editor/js/map_grammar.js) under node, so that the
// round-trip tests compare the editor with the browser's code and not with
// a copy of it.
//
// Standard input: lines of hexadecimal bytes.  The first is the page's
// script statement "var snmps = new Array(...);" as the page holds it; each
// further line is an SNMP test value whose coverage by the grammar is
// asked.  The bytes are read as UTF-8, as the page's charset says a browser
// reads them.
//
// Standard output, one line each: "post N HEX" for every test of the array
// (N its number, HEX the UTF-8 bytes of the value the script posts), then
// "covered 1" or "covered 0" for every asked value.
"use strict";

const path = require("node:path");
const vm = require("node:vm");
const g = require(path.join(__dirname, "..", "..", "editor", "js", "map_grammar.js"));

function text(hex) {
  return Buffer.from(hex, "hex").toString("utf8");
}

// Every line ends with a line end; an empty line is an empty value.
const input = require("node:fs").readFileSync(0, "latin1").split("\n").slice(0, -1);
const page = {};
vm.runInNewContext(text(input[0] || ""), page);
const tests = g.testsFromScript(page.snmps);
if (tests === null) {
  process.stderr.write("no snmps array\n");
  process.exit(1);
}
const out = [];
for (const t of tests) out.push("post " + t.n + " " + Buffer.from(g.composeTest(t), "utf8").toString("hex"));
for (const hex of input.slice(1)) out.push("covered " + (g.testCovered(text(hex)) ? 1 : 0));
process.stdout.write(out.join("\n") + "\n");
