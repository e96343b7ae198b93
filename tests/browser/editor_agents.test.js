// Scenarios of an SNMP element's agent in Chromium, against the real editor
// and snmpd: the SNMP version chosen in the SNMP form (the map's agent
// line, Test now in it), an agent change that reaches every page of the
// map while this page's unsaved changes stay, and the bad inputs: Test now
// against an address that resolves nowhere, an agent change and a merge
// against a map another writer changed or left unreadable.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test, before, after } = require("node:test");
const h = require("./harness");

const kTimeout = { timeout: 240000 };
// ifHCInOctets.1: a Counter64, which SNMPv1 cannot carry.
const kCounter64 = ".1.3.6.1.2.1.31.1.1.1.6.1";

before(async () => { await h.startWorld(); });
after(async () => { await h.stopWorld(); });

// The SNMP form of element `div`, opened from its menu.
async function snmpForm(page, div) {
  await h.elementMenuEntry(page, div, "Modify this element");
  const form = page.locator("#kx-snmpform");
  await form.waitFor({ state: "visible" });
  return form;
}

// Presses Test now and gives what the form says once the answer is there.
async function testNow(page, form) {
  await form.locator("button[name=kxtestnow]").click();
  await page.waitForFunction(() => !/^Asking/.test(document.querySelector("#kx-snmpform .kx-testresult").textContent),
    null, { timeout: 20000 });
  return form.locator(".kx-testresult").textContent();
}

// The kept versions of a map, oldest first.
function versions(map) {
  const dir = path.join(h.kRunDir, "maps", ".history", map + ".csv");
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).filter((n) => /^\d{8}T/.test(n)).sort()
    .map((n) => fs.readFileSync(path.join(dir, n), "latin1"));
}

// The text the viewer shows for the value element of map "ver".
async function viewedValue() {
  const viewed = await h.httpGet("/cgi-bin/korvadex?ver+Home");
  const m = /<div id="x1"[^>]*>([\s\S]*?)<\/div>/.exec(viewed.body);
  assert.ok(m, viewed.body);
  return m[1].replace(/<[^>]*>/g, "").trim();
}

test("the SNMP version: chosen in the form, asked in by Test now, kept as the map's agent line", kTimeout, async () => {
  const page = await h.newPage();
  const agent = h.world.agent;
  const head = ["korvadex v1.1,", "snmp0,," + kCounter64 + ",,"];
  const pages = ["", "Home,Home,Home,,0,", "Home," + agent + ",V,0,100,100,,,,,demo", ""];
  h.writeMap("ver", head.concat(pages));
  await h.openEditor(page, "ver", "Home");
  let form = await snmpForm(page, "x1");
  const version = form.locator("select[name=kxversion]");
  assert.equal(await version.inputValue(), "");

  // SNMPv1 cannot carry the 64-bit counter; SNMPv2c answers it.
  await version.selectOption("1");
  assert.match(await testNow(page, form), /^The test fails: /);
  await version.selectOption("2c");
  assert.match(await testNow(page, form), /^Answered: \d+\. The value shows\.$/);

  // Updated: the choice travels with the page's state; saved, it is the
  // agent's line in the map.
  let sent = await h.posting(page, () => form.locator("button[name=kxsnmpok]").click());
  assert.equal(Object.fromEntries(sent)["agent:" + agent], "2c");
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.deepEqual(h.readMap("ver"), head.concat(["agent," + agent + ",2c"], pages));
  // The viewer asks in it: the counter shows.
  assert.match(await viewedValue(), /^\d+$/);

  // The form shows the saved choice; SNMPv1 in the map, and the viewer
  // has no value.
  form = await snmpForm(page, "x1");
  assert.equal(await form.locator("select[name=kxversion]").inputValue(), "2c");
  await form.locator("select[name=kxversion]").selectOption("1");
  await h.posting(page, () => form.locator("button[name=kxsnmpok]").click());
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.deepEqual(h.readMap("ver"), head.concat(["agent," + agent + ",1"], pages));
  assert.equal(await viewedValue(), "N/A");

  // Back to the default drops the line.
  form = await snmpForm(page, "x1");
  await form.locator("select[name=kxversion]").selectOption("");
  sent = await h.posting(page, () => form.locator("button[name=kxsnmpok]").click());
  assert.equal(Object.fromEntries(sent)["agent:" + agent], "");
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.deepEqual(h.readMap("ver"), head.concat(pages));
  h.assertNoErrors(page);
  await page.close();
});

// A map of three pages on the test agent with a wrong community.
function agentsMap(agent) {
  return [
    "korvadex v1.1,",
    "snmp0,,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg",
    "",
    "Home,Home,Home,,0,",
    "Home," + agent + ",S,0,100,100,,,,,wrong",
    "Home," + agent + ",V,0,100,200,,,,,wrong",
    "Home,note,t,,300,300,,,,,Note",
    "Home,wan,link,@0:0,@50:400,1,ge-0/0/1,6,rate,1G," + agent + ",wrong",
    "Lab,Lab,Lab,,0,",
    "Lab," + agent + ",S,0,10,10,,,,,wrong",
    "Lab,other,V,0,40,10,,,,,wrong",
    "Lab,up,link,@0:0,@100:100,1,ge-0/0/1,6,rate,1G," + agent + ",wrong",
    "Far,Far,Far,,0,",
    "Far," + agent + ",V,0,10,10,,,,,wrong",
    ""
  ];
}

test("an agent's new community reaches every page of the map; this page's unsaved changes stay", kTimeout, async () => {
  const page = await h.newPage();
  const agent = h.world.agent;
  const map = agentsMap(agent);
  h.writeMap("agents", map);
  await h.openEditor(page, "agents", "Home");
  // An unsaved change first: the note moves down a pixel.
  await page.locator("#x3").click();
  await page.keyboard.press("Escape");
  await page.keyboard.press("ArrowDown");
  assert.equal((await h.status(page)).unsaved, true);

  const form = await snmpForm(page, "x1");
  await form.locator("input[name=kxcommunity]").fill("demo");
  const nav = page.waitForNavigation({ waitUntil: "load", timeout: 20000 });
  await form.locator("button[name=kxsnmpok]").click();
  await nav;
  await h.editorReady(page);
  assert.match(page.dialogs.at(-1).message,
    /on every element of the map that uses it: 2 other element\(s\) of this page, and the other pages' SNMP elements and links \(SNMP elements on Lab, Far\)\?/);

  // The other pages changed in the file at once, the version before kept;
  // this page's lines are the page's, unsaved.
  const changed = map.slice();
  changed[9] = "Lab," + agent + ",S,0,10,10,,,,,demo";
  changed[11] = "Lab,up,link,@0:0,@100:100,1,ge-0/0/1,6,rate,1G," + agent + ",demo";
  changed[13] = "Far," + agent + ",V,0,10,10,,,,,demo";
  assert.deepEqual(h.readMap("agents"), changed);
  assert.equal(versions("agents").length, 1);
  assert.equal(versions("agents")[0], map.map((l) => l + "\r\n").join(""));
  const st = await h.status(page);
  assert.equal(st.message, "Agent changed in the map file on 3 element(s) of other pages: " +
    "Lab 1 (SNMP test), Lab 3 (link up), Far 1 (SNMP value).");
  assert.equal(st.unsaved, true);
  const state = await h.resultsState(page);
  assert.equal(state.v1, "Home," + agent + ",S,0,100,100,,,,,demo");
  assert.equal(state.v2, "Home," + agent + ",V,0,100,200,,,,,demo");
  assert.equal(state.v3, "Home,note,t,,301,300,,,,,Note");
  assert.equal(state.v4, "Home,wan,link,@0:0,@50:400,1,ge-0/0/1,6,rate,1G," + agent + ",demo");

  // Save: no conflict (the page goes on from the changed file), and this
  // page's lines join the others.
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.equal((await h.status(page)).message, "'agents' saved");
  changed[4] = "Home," + agent + ",S,0,100,100,,,,,demo";
  changed[5] = "Home," + agent + ",V,0,100,200,,,,,demo";
  changed[6] = "Home,note,t,,301,300,,,,,Note";
  changed[7] = "Home,wan,link,@0:0,@50:400,1,ge-0/0/1,6,rate,1G," + agent + ",demo";
  assert.deepEqual(h.readMap("agents"), changed);

  // Another writer changes the map: the agent change is refused and
  // nothing changes, neither the file nor the page.
  const theirs = changed.slice();
  theirs[10] = "Lab,other,V,0,41,10,,,,,wrong";
  h.writeMap("agents", theirs);
  const f2 = await snmpForm(page, "x1");
  await f2.locator("input[name=kxcommunity]").fill("public");
  const posts = page.posts.length;
  await f2.locator("button[name=kxsnmpok]").click();
  await page.waitForFunction(() => /^Nothing was changed/.test(document.querySelector("#kx-snmpform .kx-testresult").textContent),
    null, { timeout: 20000 });
  assert.match(await f2.locator(".kx-testresult").textContent(), /another save since this page was loaded/);
  assert.equal(page.posts.length, posts + 1);
  assert.ok(page.posts.at(-1).url.endsWith("?agentchange=1"));
  assert.deepEqual(h.readMap("agents"), theirs);
  assert.equal((await h.resultsState(page)).v1, "Home," + agent + ",S,0,100,100,,,,,demo");
  h.assertNoErrors(page);
  await page.close();
});

test("Test now against an address that resolves nowhere says so and changes nothing", kTimeout, async () => {
  const page = await h.newPage();
  const agent = h.world.agent;
  const map = agentsMap(agent);
  h.writeMap("nowhere", map);
  await h.openEditor(page, "nowhere", "Home");
  const before = await h.resultsState(page);
  const form = await snmpForm(page, "x1");
  await form.locator("input[name=kxagent]").fill("nowhere.invalid");
  assert.equal(await testNow(page, form),
    "The test fails: not asked: the address resolves nowhere, or SNMP is not available on the server.");
  await form.locator("button[name=kxsnmpcancel]").click();
  assert.deepEqual(await h.resultsState(page), before);
  assert.equal((await h.status(page)).unsaved, false);
  assert.deepEqual(h.readMap("nowhere"), map);
  h.assertNoErrors(page);
  await page.close();
});

test("a merge against a map another writer left unreadable says so and loses nothing", kTimeout, async () => {
  const page = await h.newPage();
  const map = agentsMap(h.world.agent);
  h.writeMap("broken", map);
  await h.openEditor(page, "broken", "Home");
  await page.locator("#x3").click();
  await page.keyboard.press("Escape");
  await page.keyboard.press("ArrowDown");
  const garbage = ["this is no map file", "Home,note,t,,999,999,,,,,theirs"];
  h.writeMap("broken", garbage);
  await h.posting(page, () => page.keyboard.press("Control+s"));
  await page.waitForFunction(() => /^Not merged/.test(document.querySelector("#kx-status .kx-msg").textContent),
    null, { timeout: 20000 });
  const st = await h.status(page);
  assert.match(st.message, /^Not merged: the newer map could not be read \(is it still a valid map file\?\)\. Your changes are still here/);
  assert.equal(st.unsaved, true);
  assert.equal((await h.resultsState(page)).v3, "Home,note,t,,301,300,,,,,Note");
  assert.deepEqual(h.readMap("broken"), garbage);

  // Saving again does not write over the unreadable file either.
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.deepEqual(h.readMap("broken"), garbage);
  assert.equal((await h.resultsState(page)).v3, "Home,note,t,,301,300,,,,,Note");
  // The merge's fetch of the unreadable map is answered with an error page.
  page.errors = page.errors.filter((e) => !/Failed to load resource/.test(e));
  h.assertNoErrors(page);
  await page.close();
});
