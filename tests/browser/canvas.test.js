// The editor's canvas in Chromium: live SNMP content from the viewer (never
// the community), drawing-tool editing (rectangle select, group nudge,
// align, snapping, resize handles), the picture picker and the help. Each
// scenario checks the saved map file and, where it says, the viewer.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test, before, after } = require("node:test");
const h = require("./harness");

const kTimeout = { timeout: 180000 };
// Screenshots of each step, to look at by hand (never compared).
const kShots = path.join(h.kArtifactDir, "canvas");

before(async () => {
  await h.startWorld();
  fs.mkdirSync(kShots, { recursive: true });
});
after(async () => { await h.stopWorld(); });

async function shot(page, name) {
  await page.screenshot({ path: path.join(kShots, name + ".png") });
}

// The demo map, its SNMP elements pointed at the test agent.
function demoLines() {
  const demo = fs.readFileSync(path.join(__dirname, "../../deploy/demo/demo.csv"), "latin1");
  return demo.replace(/\r?\n$/, "").split(/\r?\n/).map((l) => l.split("127.0.0.1:1161").join(h.world.agent));
}

// What each SNMP block shows, by block id: a value's text or a picture's
// address; `html` is a page, or null for the open editor page.
async function snmpContents(page, html, ids) {
  return page.evaluate(([html, ids]) => {
    const doc = html === null ? document : new DOMParser().parseFromString(html, "text/html");
    const out = {};
    for (const id of ids) {
      const block = doc.getElementById(id);
      const img = block.querySelector("img");
      out[id] = img ? img.getAttribute("src") : block.textContent.trim();
    }
    return out;
  }, [html, ids]);
}

// The ids of the blocks of SNMP elements (S, C, V) of a map's page, in the
// editor's and the viewer's numbering.
function snmpBlockIds(lines, pageName) {
  const ids = [];
  let n = 0;
  for (const line of lines) {
    const f = line.split(",");
    if (f[0] !== pageName || f[1] === pageName) continue;
    // Link and legend lines (a word for a type) are no numbered blocks.
    if (f[2].length > 1) continue;
    n++;
    if ("SCV".includes(f[2])) ids.push("x" + n);
  }
  return ids;
}

test("the canvas shows the viewer's live values, never the community", kTimeout, async () => {
  const lines = demoLines();
  h.writeMap("demo", lines);
  const page = await h.newPage();
  // The viewer's answer waits until the canvas as drawn has been looked at.
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  const kViewer = /\/cgi-bin\/korvadex\?demo\+Overview$/;
  await page.route(kViewer, async (route) => { await gate; await route.continue(); });
  const viewerAnswer = page.waitForResponse((r) => kViewer.test(r.url()));
  await h.openEditor(page, "demo", "Overview");
  // What the server drew: placeholders, no community.
  const drawn = await page.evaluate(() =>
    Array.from(document.querySelectorAll("div[id^=x]")).map((d) => d.textContent).join("\n"));
  assert.ok(!drawn.includes("demo"), "the community is on the drawn canvas");
  assert.equal((await page.locator("#x5").textContent()).trim(), "\u2026");
  await shot(page, "0-drawn");
  release();
  const viewer = await (await viewerAnswer).text();
  await page.waitForSelector("body[data-live=shown]");
  await shot(page, "1-live-values");

  const ids = snmpBlockIds(lines, "Overview");
  assert.equal(ids.length, 11);
  const shown = await snmpContents(page, null, ids);
  assert.deepEqual(shown, await snmpContents(page, viewer, ids));
  // Read against the real agent: sysName is fixed in its configuration.
  assert.equal(shown.x5, "korvadex-demo-core");
  for (const id of ids) assert.notEqual(shown[id], "\u2026", id + " has no live value");
  const canvas = await page.evaluate(() => document.body.innerText);
  assert.ok(!canvas.split("korvadex-demo-core").join("").includes("demo"), "the community is on the canvas");

  // Moving an element keeps its live value; the switch turns them off and
  // on again.
  await page.locator("#x5").dragTo(page.locator("body"), { targetPosition: { x: 700, y: 120 } });
  assert.equal(await page.locator("#x5").textContent(), "korvadex-demo-core");
  await page.locator("input[name=kxlive]").uncheck();
  assert.equal((await page.locator("#x5").textContent()).trim(), "\u2026");
  await page.locator("input[name=kxlive]").check();
  await page.waitForSelector("body[data-live=shown]");
  assert.equal(await page.locator("#x5").textContent(), "korvadex-demo-core");

  // After a command the page comes back with unsaved changes: the saved
  // page is still known, so the unchanged elements stay live and the new
  // one is neutral.
  await h.posting(page, () => h.mainMenuEntry(page, "Add Element"));
  await page.waitForSelector("body[data-live=shown]");
  assert.equal(await page.locator("#x5").textContent(), "korvadex-demo-core");
  await shot(page, "2-live-after-add");
  // A changed element is neutral until the page is saved: the viewer still
  // shows its saved line.
  // (Its own SNMP form; the community offered to the agent's other
  // elements is declined.)
  await h.elementMenuEntry(page, "x5", "Modify this element");
  await page.locator("#kx-snmpform input[name=kxcommunity]").fill("other");
  page.answer = false;
  await h.posting(page, () => page.locator("#kx-snmpform button[name=kxsnmpok]").click());
  page.answer = true;
  await page.waitForSelector("body[data-live=shown]");
  assert.equal((await page.locator("#x5").textContent()).trim(), "\u2026");
  assert.match(await page.locator("#x5").getAttribute("class"), /kx-stale/);
  assert.equal(await page.locator("#x7").getAttribute("class").then((c) => /kx-live/.test(c)), true);
  h.assertNoErrors(page);
  await page.close();
});

test("a viewer that does not answer leaves the editor usable", kTimeout, async () => {
  h.writeMap("demo", demoLines());
  const page = await h.newPage();
  await page.route(/\/cgi-bin\/korvadex\?/, (route) => route.abort("connectionrefused"));
  await h.openEditor(page, "demo", "North");
  await page.waitForSelector("body[data-live=failed]");
  assert.match(await page.locator(".kx-live-note").textContent(), /could not be reached/);
  assert.equal((await page.locator("#x7").textContent()).trim(), "\u2026");
  // The editor still works: a nudge and a save.
  await page.locator("#x2").click();
  await page.keyboard.press("Escape");
  await page.keyboard.press("ArrowDown");
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.ok(h.readMap("demo").includes("North,north switch,i,,81,40,72,40,,,/images/switch.svg"));
  await shot(page, "3-viewer-away");
  // A browser's failed fetch is reported on the console by the browser
  // itself, not by the script.
  page.errors = page.errors.filter((e) => !/ERR_CONNECTION_REFUSED|Failed to load resource/.test(e));
  h.assertNoErrors(page);
  await page.close();
});

// A page of plain elements at known places.
const kToolsMap = [
  "korvadex v1.1,",
  "",
  "P,P,Tools,,,",
  "P,a,t,,100,100,80,20,,,alpha",
  "P,b,t,,140,130,60,20,,,beta",
  "P,c,i,,300,500,40,40,,,/images/router.svg",
  "P,d,t,,400,40,60,20,,,delta",
  ""
];

// Drags with the mouse from (x0, y0) to (x1, y1) in steps.
async function drag(page, x0, y0, x1, y1, modifiers) {
  for (const m of modifiers || []) await page.keyboard.down(m);
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.mouse.move((x0 + x1) / 2, (y0 + y1) / 2, { steps: 4 });
  await page.mouse.move(x1, y1, { steps: 4 });
  await page.mouse.up();
  for (const m of modifiers || []) await page.keyboard.up(m);
}

test("a rectangle selects two elements; they nudge and align as one", kTimeout, async () => {
  h.writeMap("tools", kToolsMap);
  const page = await h.newPage();
  await h.openEditor(page, "tools", "P");
  await drag(page, 90, 90, 250, 170);
  assert.equal(await page.evaluate(() => document.body.getAttribute("data-selected")), "2");
  await shot(page, "4-rectangle");
  for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowDown");
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.deepEqual(h.readMap("tools").slice(3, 5), ["P,a,t,,110,103,80,20,,,alpha", "P,b,t,,150,133,60,20,,,beta"]);

  // Shift+click adds a third element; align left puts all three on one
  // edge; a Shift+click takes one out again.
  await drag(page, 90, 100, 250, 180);
  await page.locator("#x4").click({ modifiers: ["Shift"] });
  assert.equal(await page.evaluate(() => document.body.getAttribute("data-selected")), "3");
  await page.locator("button[name=kxalignleft]").click();
  await shot(page, "5-aligned");
  await h.posting(page, () => page.keyboard.press("Control+s"));
  const saved = h.readMap("tools");
  assert.deepEqual(saved.slice(3, 7), ["P,a,t,,110,40,80,20,,,alpha", "P,b,t,,150,40,60,20,,,beta",
    "P,c,i,,300,500,40,40,,,/images/router.svg", "P,d,t,,400,40,60,20,,,delta"]);
  const viewer = (await h.httpGet("/cgi-bin/korvadex?tools+P")).body;
  assert.match(viewer, /<div id="x1" style="position:absolute;top:110px;left:40px;width:80px;height:20px">/);
  assert.match(viewer, /<div id="x2" style="position:absolute;top:150px;left:40px;width:60px;height:20px">/);

  // Align top needs two; distribute needs three.
  await page.locator("#x1").click();
  await page.keyboard.press("Escape");
  await page.locator("button[name=kxaligntop]").click();
  assert.match((await h.status(page)).message, /Select 2 or more elements/);
  h.assertNoErrors(page);
  await page.close();
});

test("dragging snaps to the grid, Alt does not; a handle resizes", kTimeout, async () => {
  h.writeMap("tools", kToolsMap);
  const page = await h.newPage();
  await h.openEditor(page, "tools", "P");
  await page.locator("input[name=kxsnap]").check();
  await page.locator("input[name=kxstep]").fill("20");
  await page.locator("input[name=kxstep]").press("Enter");
  // b (at 130, 140) moved by (+47, +33): 177, 173 snap to 180, 180.
  await drag(page, 145, 145, 192, 178);
  let rec = await h.resultsState(page);
  assert.equal(rec.v2, "P,b,t,,180,180,60,20,,,beta");
  // With Alt held the same move lands where the pointer puts it.
  await drag(page, 185, 185, 232, 218, ["Alt"]);
  rec = await h.resultsState(page);
  assert.equal(rec.v2, "P,b,t,,213,227,60,20,,,beta");

  // The corner handle of the selected picture: 40x40 dragged by (+37, +23)
  // snaps to 80x60.
  await drag(page, 490, 290, 510, 310);  // a small rectangle touches c alone
  assert.equal(await page.evaluate(() => document.body.getAttribute("data-selected")), "1");
  const corner = await page.locator(".kx-handle-se").boundingBox();
  await shot(page, "6-handles");
  await drag(page, corner.x + 4, corner.y + 4, corner.x + 41, corner.y + 27);
  await shot(page, "7-resized");
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.equal(h.readMap("tools")[5], "P,c,i,,300,500,80,60,,,/images/router.svg");
  const viewer = (await h.httpGet("/cgi-bin/korvadex?tools+P")).body;
  assert.match(viewer, /<img border="0" alt="c" width="80px" height="60px" src="\/images\/router.svg">/);
  h.assertNoErrors(page);
  await page.close();
});

test("the picker sets a picture, the viewer shows it; a missing one is flagged", kTimeout, async () => {
  h.writeMap("tools", kToolsMap);
  const page = await h.newPage();
  await h.openEditor(page, "tools", "P");
  await h.elementMenuEntry(page, "x3", "Modify this element");
  const form = page.locator("#menu2");
  await form.locator("button[name=urlpick]").click();
  await form.locator(".kx-picker .kx-pic").first().waitFor();
  const choices = await form.locator(".kx-picker .kx-pic").evaluateAll((bs) => bs.map((b) => b.dataset.picture));
  // The test installation's picture folder: the shipped pictures.
  const shipped = fs.readdirSync(path.join(__dirname, "../../deploy/images")).sort();
  assert.deepEqual(choices, shipped.map((n) => "/images/" + n));
  await shot(page, "8-picker");
  await form.locator(".kx-pic[data-picture='/images/switch.svg']").click();
  assert.equal(await form.locator("input[name=url]").inputValue(), "/images/switch.svg");
  await form.locator(".kx-picmark[data-state=ok]").waitFor();

  // A typed name of no picture is flagged beside the field.
  await form.locator("input[name=url]").fill("/images/no-such.svg");
  await form.locator(".kx-picmark[data-state=missing]").waitFor();
  assert.equal(await form.locator(".kx-picmark.kx-bad").textContent(), "Picture not found");
  await shot(page, "9-missing");
  await form.locator("input[name=url]").fill("/images/switch.svg");
  await h.posting(page, () => form.locator("input[name=dod]").click());
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.equal(h.readMap("tools")[5], "P,c,i,,300,500,40,40,,,/images/switch.svg");
  const viewer = (await h.httpGet("/cgi-bin/korvadex?tools+P")).body;
  assert.match(viewer, /alt="c" width="40px" height="40px" src="\/images\/switch.svg">/);

  // A summary's pass and fail pictures are two fields, posted as one.
  h.writeMap("sum", ["korvadex v1.1,", "href0,korvadex?sum+P", "", "P,P,Sum,,,",
    "P,Q,C,0,10,10,,,,,/images/pass.svg,/images/fail.svg", ""]);
  await h.openEditor(page, "sum", "P");
  await h.elementMenuEntry(page, "x1", "Modify this element");
  assert.equal(await form.locator("input[name=kxpass]").inputValue(), "/images/pass.svg");
  assert.equal(await form.locator("input[name=kxfail]").inputValue(), "/images/fail.svg");
  await form.locator("button[name=kxfailpick]").click();
  await form.locator(".kx-pic[data-picture='/images/other.svg']").click();
  assert.equal(await form.locator("input[name=url]").inputValue(), "/images/pass.svg,/images/other.svg");
  const sent = await h.posting(page, () => form.locator("input[name=dod]").click());
  assert.equal(sent[0][1], "Mo,1,Q,C,0,10,10,,,,,/images/pass.svg,/images/other.svg");
  h.assertNoErrors(page);
  await page.close();
});

test("help, tooltips, colour pickers, spreading and deleting a selection", kTimeout, async () => {
  h.writeMap("tools", kToolsMap);
  const page = await h.newPage();
  await h.openEditor(page, "tools", "P");
  await page.keyboard.press("?");
  assert.match(await page.locator("#kx-help").innerText(), /Ctrl \+ S\s+save the map file/);
  await shot(page, "10-help");
  await page.keyboard.press("?");
  assert.equal(await page.locator("#kx-help").isVisible(), false);
  // Every field of every form says what it takes.
  const untitled = await page.evaluate(() => ["Updates", "UpdHref", "UpdSnmp", "Title", "Pges", "ACFile"]
    .flatMap((f) => Array.from(document.forms[f].elements))
    .filter((e) => /^(text|select-one)$/.test(e.type) && !e.title).map((e) => e.form.name + "." + e.name));
  assert.deepEqual(untitled, []);
  await h.mainMenuEntry(page, "Modify SNMPs");
  assert.match(await page.locator("#kx-threshold-help").innerText(), /"0 <= 90 >" passes from 0 up to 90/);
  await shot(page, "11-threshold");
  await page.locator("#mupds input[name=mupdsno]").click();

  // The colour picker writes the field; a typed name shows in the picker.
  await h.elementMenuEntry(page, "x1", "Modify this element");
  const form = page.locator("#menu2");
  await form.locator("input[name=fcolpick]").fill("#336699");
  assert.equal(await form.locator("input[name=fcol]").inputValue(), "#336699");
  await form.locator("input[name=bcol]").fill("navy");
  assert.equal(await form.locator("input[name=bcolpick]").inputValue(), "#000080");
  await shot(page, "12-colours");
  let sent = await h.posting(page, () => form.locator("input[name=dod]").click());
  assert.equal(sent[0][1], "Mo,1,a,t,,100,100,80,20,#336699,navy,alpha");

  // Spread across: the outer two stay, the gaps become equal.
  await page.keyboard.press("Control+a");
  assert.equal(await page.evaluate(() => document.body.getAttribute("data-selected")), "4");
  await page.locator("button[name=kxspreadacross]").click();
  const state = await h.resultsState(page);
  assert.deepEqual([state.v1, state.v2, state.v3, state.v4].map((l) => l.split(",")[5]),
    ["187", "353", "500", "40"]);

  // Shift+click takes two out; Delete deletes the other two at once.
  await page.locator("#x3").click({ modifiers: ["Shift"] });
  await page.locator("#x4").click({ modifiers: ["Shift"] });
  sent = await h.posting(page, () => page.keyboard.press("Delete"));
  assert.equal(page.dialogs.at(-1).message, "Delete these 2 elements?");
  assert.deepEqual(sent.filter(([k]) => k === "cmd"), [["cmd", "De,2"]]);
  assert.deepEqual(await h.resultsState(page).then((s) => [s.v1, s.v2, s.v3]),
    ["P,c,i,,300,500,40,40,,,/images/router.svg", "P,d,t,,400,40,60,20,,,delta", undefined]);
  h.assertNoErrors(page);
  await page.close();
});

test("a page named in Latin-1 bytes gets its live values", kTimeout, async () => {
  // The map was written in an 8-bit encoding: its page name holds the byte
  // 0xE9, which the editor's page carries as U+F7E9.  A second page's name
  // holds the UTF-8 character U+00E9, whose address stays as it was.
  const agent = h.world.agent;
  const lines = ["korvadex v1.1,",
    "snmp0,,.1.3.6.1.2.1.1.5.0,/images/pass.svg,/images/fail.svg",
    "",
    "Caf\u00e9,Caf\u00e9,Latin,<h1>Latin</h1>,30,",
    "Caf\u00e9," + agent + ",V,0,100,100,170,,#1f3b5a,,demo"];
  const file = h.mapPath("latin");
  const utf8Name = "Gar\u00c3\u00a7on";  // "Garçon" as its UTF-8 bytes, read as Latin-1
  const all = lines.concat([utf8Name + "," + utf8Name + ",Plain,<h1>Plain</h1>,30,",
    utf8Name + "," + agent + ",V,0,100,100,170,,#1f3b5a,,demo", ""]);
  fs.writeFileSync(file, Buffer.from(all.map((l) => l + "\r\n").join(""), "latin1"));
  fs.chownSync(file, h.world.serverUid, h.world.serverGid);
  const cases = [
    { words: "latin+Caf%E9", viewer: /\/cgi-bin\/korvadex\?latin\+Caf%E9$/ },
    { words: "latin+Gar%C3%A7on", viewer: /\/cgi-bin\/korvadex\?latin\+Gar%C3%A7on$/ }
  ];
  for (const c of cases) {
    const page = await h.newPage();
    const asked = [];
    page.on("request", (r) => { if (/\/cgi-bin\/korvadex\?/.test(r.url())) asked.push(r.url()); });
    const res = await page.goto(h.world.base + "/cgi-bin/korvadexed?" + c.words);
    assert.equal(res.status(), 200);
    await h.editorReady(page);
    await page.waitForSelector("body[data-live=shown]", { timeout: 20000 }).catch(() => assert.fail(c.words + ": no live values"));
    assert.equal(await page.locator("#x1").textContent(), "korvadex-demo-core", c.words);
    assert.ok(asked.length > 0 && asked.every((u) => c.viewer.test(u)), c.words + ": " + JSON.stringify(asked));
    await shot(page, "latin-" + c.words.replace(/[^a-z]/gi, "-"));
    if (c.words === "latin+Caf%E9") {
      // The page is edited as any other: an element moved and saved keeps
      // its page's byte, and the rest of the file stays.
      await page.locator("#x1").dragTo(page.locator("body"), { targetPosition: { x: 700, y: 300 } });
      await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
      const now = fs.readFileSync(file, "latin1").split("\r\n").slice(0, -1);
      const moved = now.filter((l) => !all.includes(l));
      assert.equal(moved.length, 1, JSON.stringify(now));
      assert.match(moved[0], new RegExp("^Caf\u00e9," + agent + ",V,0,\\d+,\\d+,170,,#1f3b5a,,demo$"));
      assert.notEqual(moved[0], all[4]);
      assert.deepEqual(now.filter((l) => l !== moved[0]), all.filter((l) => l !== all[4]));
      fs.writeFileSync(file, Buffer.from(all.map((l) => l + "\r\n").join(""), "latin1"));
    }
    h.assertNoErrors(page);
    await page.close();
  }
  assert.deepEqual(fs.readFileSync(file, "latin1").split("\r\n").slice(0, -1), all);
});
