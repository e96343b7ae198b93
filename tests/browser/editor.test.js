// End-to-end scenarios of the map editor in Chromium, against the editor and
// the viewer served by the test Apache. Each scenario works the page as an
// operator does and then checks the map file on disk (and, where it says,
// the viewer's page). No scenario may leave a script or console error.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test, before, after } = require("node:test");
const h = require("./harness");

const kTimeout = { timeout: 180000 };
const kEmptyMap = ["korvadex v1.1,", "", ""];

before(async () => { await h.startWorld(); });
after(async () => { await h.stopWorld(); });

// Fills the element form (it must be open) with the fields given.
async function fillElement(page, e) {
  const f = page.locator("#menu2");
  await f.locator("select[name=etype]").selectOption(e.label);
  await f.locator("input[name=nam]").fill(e.name);
  await f.locator("select[name=aref]").selectOption(e.aref);
  await f.locator("input[name=url]").fill(e.text);
  for (const [name, value] of Object.entries(e.fields || {})) {
    await f.locator("input[name=" + name + "]").fill(value);
  }
}

// Adds an element and gives it its fields through the element form.
async function addElement(page, e, viaKeyboard) {
  let sent = await h.posting(page, () => h.mainMenuEntry(page, "Add Element"));
  assert.equal(sent[0][0], "cmd");
  assert.match(sent[0][1], /^Ad,\d+,\d+$/);
  const n = await page.evaluate(() => window.nels);
  // The new element comes back selected: its menu opens from the keyboard
  // too.
  if (viaKeyboard) {
    await page.keyboard.press("Enter");
    await h.menuEntry(page, "menuHS", "Modify this element");
  } else {
    await h.elementMenuEntry(page, "x" + n, "Modify this element");
  }
  await fillElement(page, e);
  sent = await h.posting(page, () => page.locator("#menu2 input[name=dod]").click());
  assert.equal(sent[0][1].slice(0, 3 + String(n).length), "Mo," + n);
  return n;
}

// Adds an HREF through the HREF form; an empty index takes the next free one.
async function addHref(page, value) {
  await h.mainMenuEntry(page, "Modify HREFs");
  await page.locator("#mupdh input[name=mupdhind]").fill("");
  await page.locator("#mupdh input[name=mupdhval]").fill(value);
  return h.posting(page, () => page.locator("#mupdh input[name=mupdhad]").click());
}

// Opens the SNMP test form and fills it.
async function fillSnmp(page, t) {
  await h.mainMenuEntry(page, "Modify SNMPs");
  if (t.pick !== undefined) await page.locator("#mupds select[name=mupdslst]").selectOption(String(t.pick));
  const f = page.locator("#mupds");
  const fields = { mupdsind: t.index, mupdsval: t.link, mupdstst: t.cond, mupdsoid: t.oid,
    mupdsimg: t.pass, mupdsimb: t.fail };
  for (const [name, value] of Object.entries(fields)) {
    if (value !== undefined) await f.locator("input[name=" + name + "]").fill(value);
  }
}

test("build a page from an empty map, save it, and view it", kTimeout, async () => {
  const page = await h.newPage();
  h.writeMap("plan", kEmptyMap);
  await h.openEditor(page, "plan");
  assert.equal(await page.evaluate(() => window.nels), 0);

  // A first page.
  await h.mainMenuEntry(page, "New page");
  await page.locator("#menumPg input[name=page]").fill("Overview");
  await page.locator("#menumPg input[name=titl]").fill("Plan overview");
  await page.locator("#menumPg input[name=head]").fill("<h2>Plan</h2>");
  await page.locator("#menumPg input[name=refr]").fill("30");
  await page.locator("#menumPg input[name=back]").fill("/images/background.svg");
  let sent = await h.posting(page, () => page.locator("#menumPg input[name=dob]").click());
  assert.deepEqual(sent.slice(0, 2), [["cmd", "Pa"],
    ["pt", "Overview,Overview,Plan overview,<h2>Plan</h2>,30,/images/background.svg"]]);
  assert.deepEqual(await page.locator("#menum select[name=page] option").allTextContents(), ["Overview"]);
  assert.equal((await h.status(page)).unsaved, true);

  // HREFs: two added, one changed, one added and deleted again.
  await addHref(page, "korvadex?plan+%s");
  await addHref(page, "korvadexed?plan");
  sent = await addHref(page, "junk.html");
  assert.deepEqual(sent[0], ["cmd", "Hc,2,junk.html"]);
  await h.mainMenuEntry(page, "Modify HREFs");
  await page.locator("#mupdh select[name=mupdhlst]").selectOption("1");
  assert.equal(await page.locator("#mupdh input[name=mupdhval]").inputValue(), "korvadexed?plan");
  await page.locator("#mupdh input[name=mupdhval]").fill("korvadexed?plan+Overview");
  sent = await h.posting(page, () => page.locator("#mupdh input[name=mupdhmo]").click());
  assert.deepEqual(sent[0], ["cmd", "Hm,1,korvadexed?plan+Overview"]);
  await h.mainMenuEntry(page, "Modify HREFs");
  await page.locator("#mupdh select[name=mupdhlst]").selectOption("2");
  sent = await h.posting(page, () => page.locator("#mupdh input[name=mupdhde]").click());
  assert.deepEqual(sent[0], ["cmd", "Hd,2,"]);
  assert.match(page.dialogs.at(-1).message, /Delete HREF 2 \(junk\.html\)/);

  // SNMP tests: a number test, an OID alone, a string test (then changed),
  // and one added and deleted again.
  const base = { link: "korvadex?plan+Overview", pass: "/images/pass.svg", fail: "/images/fail.svg" };
  await fillSnmp(page, { ...base, index: "", cond: "0 <", oid: ".1.3.6.1.2.1.1.3.0" });
  sent = await h.posting(page, () => page.locator("#mupds input[name=mupdsad]").click());
  assert.deepEqual(sent[0], ["cmd", "Sc,0,korvadex?plan+Overview,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg"]);
  await fillSnmp(page, { ...base, index: "", cond: "", oid: ".1.3.6.1.4.1.8072.9999.9999.7.1.0" });
  await h.posting(page, () => page.locator("#mupds input[name=mupdsad]").click());
  await fillSnmp(page, { ...base, index: "", cond: "\"up\" eq", oid: ".1.3.6.1.4.1.8072.9999.9999.7.3.1.1" });
  await h.posting(page, () => page.locator("#mupds input[name=mupdsad]").click());
  await fillSnmp(page, { pick: 2, fail: "/images/other.svg" });
  assert.equal(await page.locator("#mupds input[name=mupdstst]").inputValue(), "\"up\" eq");
  sent = await h.posting(page, () => page.locator("#mupds input[name=mupdsmo]").click());
  assert.deepEqual(sent[0], ["cmd", "Sm,2,korvadex?plan+Overview,\"up\" eq .1.3.6.1.4.1.8072.9999.9999.7.3.1.1,/images/pass.svg,/images/other.svg"]);
  await fillSnmp(page, { ...base, index: "7", cond: "-5>=", oid: "1.3.6.1.2.1.1.7.0" });
  await h.posting(page, () => page.locator("#mupds input[name=mupdsad]").click());
  await fillSnmp(page, { pick: 7 });
  sent = await h.posting(page, () => page.locator("#mupds input[name=mupdsde]").click());
  assert.deepEqual(sent[0], ["cmd", "Sd,7,"]);
  // Every post carries the tests in the map file's grammar.
  assert.deepEqual(sent.filter(([k]) => k.startsWith("snmp")), [
    ["snmp0", "korvadex?plan+Overview,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg"],
    ["snmp1", "korvadex?plan+Overview,.1.3.6.1.4.1.8072.9999.9999.7.1.0,/images/pass.svg,/images/fail.svg"],
    ["snmp2", "korvadex?plan+Overview,\"up\" eq .1.3.6.1.4.1.8072.9999.9999.7.3.1.1,/images/pass.svg,/images/other.svg"],
    ["snmp7", "korvadex?plan+Overview,-5 >= 1.3.6.1.2.1.1.7.0,/images/pass.svg,/images/fail.svg"]]);

  // One element of every type.
  const agent = h.world.agent;
  const elements = [
    { label: "Text", name: "title", aref: "no", text: "<b>Core network</b>",
      fields: { kxtop: "20", kxleft: "40", kxwidth: "200", fcol: "#1f3b5a" } },
    { label: "Text", name: "North", aref: "0", text: "North site", fields: { kxtop: "60", kxleft: "40" } },
    { label: "Image", name: "core router", aref: "no", text: "/images/router.svg",
      fields: { kxtop: "100", kxleft: "300", kxwidth: "64", kxheight: "64" } },
    { label: "Image", name: "North", aref: "0", text: "/images/switch.svg",
      fields: { kxtop: "100", kxleft: "40", kxwidth: "72", kxheight: "40" } },
    { label: "Button", name: "open", aref: "1", text: "Open the editor", fields: { kxtop: "180", kxleft: "40" } },
    { label: "SNMP Test", name: agent, aref: "0", text: "demo", fields: { kxtop: "180", kxleft: "300" } },
    { label: "SNMP Tests Summary", name: "North", aref: "0", text: "/images/pass.svg,/images/fail.svg",
      fields: { kxtop: "180", kxleft: "400" } },
    { label: "SNMP Value", name: agent, aref: "1", text: "demo",
      fields: { kxtop: "240", kxleft: "300", kxwidth: "40", fcol: "#1f3b5a" } }
  ];
  for (let i = 0; i < elements.length; i++) {
    assert.equal(await addElement(page, elements[i], i % 2 === 1), i + 1);
  }

  // Copy the first element, then delete the copy.
  await h.elementMenuEntry(page, "x1", "Copy element");
  assert.equal(await page.locator("#menu2 input[name=kxtop]").inputValue(), "40");
  assert.equal(await page.locator("#menu2 input[name=kxleft]").inputValue(), "60");
  await page.locator("#menu2 input[name=url]").fill("<i>copy</i>");
  sent = await h.posting(page, () => page.locator("#menu2 input[name=dod]").click());
  assert.deepEqual(sent[0], ["cmd", "Co,1,title,t,,40,60,200,,#1f3b5a,,<i>copy</i>"]);
  assert.equal(await page.evaluate(() => document.forms.Results.v2.value),
    "Overview,title,t,,40,60,200,,#1f3b5a,,<i>copy</i>");
  sent = await h.posting(page, () => h.elementMenuEntry(page, "x2", "Delete this element"));
  assert.match(page.dialogs.at(-1).message, /Delete element 2/);
  assert.deepEqual(sent[0], ["cmd", "De,2"]);
  assert.equal(await page.evaluate(() => window.nels), 8);

  // Drag the router image: the block follows at once, its line follows on
  // release; arrow keys nudge it on.
  const box = await page.locator("#x3").boundingBox();
  assert.deepEqual([box.x, box.y], [300, 100]);
  await page.mouse.move(box.x + 10, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(box.x + 40, box.y + 20, { steps: 4 });
  await page.mouse.move(box.x + 70, box.y + 30, { steps: 4 });
  const moving = await page.locator("#x3").boundingBox();
  assert.deepEqual([moving.x, moving.y], [360, 120]);
  await page.mouse.up();
  assert.equal(await page.evaluate(() => document.forms.Results.v3.value),
    "Overview,core router,i,,120,360,64,64,,,/images/router.svg");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowDown");
  assert.equal(await page.evaluate(() => document.forms.Results.v3.value),
    "Overview,core router,i,,130,362,64,64,,,/images/router.svg");
  const moved = await page.locator("#x3").boundingBox();
  assert.deepEqual([moved.x, moved.y], [362, 130]);
  assert.equal((await h.status(page)).unsaved, true);
  assert.ok(!page.dialogs.some((d) => d.type === "beforeunload"));

  // The page title, through the title form; the move travels with it.
  await h.mainMenuEntry(page, "Modify Title, Background");
  assert.equal(await page.locator("#menum2 input[name=titl]").inputValue(), "Plan overview");
  await page.locator("#menum2 input[name=titl]").fill("Core network");
  sent = await h.posting(page, () => page.locator("#menum2 input[name=titl]").press("Enter"));
  assert.deepEqual(sent.slice(0, 2), [["cmd", "Fo"],
    ["pt", "Overview,Overview,Core network,<h2>Plan</h2>,30,/images/background.svg"]]);
  assert.equal(await page.title(), "* Core network");
  const kept = await page.locator("#x3").boundingBox();
  assert.deepEqual([kept.x, kept.y], [362, 130]);

  // The menu, as the operator sees it, kept for a look.
  await h.mainMenu(page);
  await page.screenshot({ path: path.join(h.kArtifactDir, "editor-menu.png") });
  await page.keyboard.press("Escape");

  sent = await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  assert.deepEqual(sent[0], ["cmd", "Sa"]);
  assert.deepEqual(await h.status(page), { message: "'plan' saved", unsaved: false });
  assert.equal(await page.title(), "Core network");
  assert.ok(!page.dialogs.some((d) => d.type === "beforeunload"));

  assert.deepEqual(h.readMap("plan"), [
    "korvadex v1.1,",
    "href0,korvadex?plan+%s",
    "href1,korvadexed?plan+Overview",
    "snmp0,korvadex?plan+Overview,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg",
    "snmp1,korvadex?plan+Overview,.1.3.6.1.4.1.8072.9999.9999.7.1.0,/images/pass.svg,/images/fail.svg",
    "snmp2,korvadex?plan+Overview,\"up\" eq .1.3.6.1.4.1.8072.9999.9999.7.3.1.1,/images/pass.svg,/images/other.svg",
    "",
    "Overview,Overview,Core network,<h2>Plan</h2>,30,/images/background.svg",
    "Overview,title,t,,20,40,200,,#1f3b5a,,<b>Core network</b>",
    "Overview,North,T,0,60,40,,,,,North site",
    "Overview,core router,i,,130,362,64,64,,,/images/router.svg",
    "Overview,North,I,0,100,40,72,40,,,/images/switch.svg",
    "Overview,open,B,1,180,40,,,,,Open the editor",
    `Overview,${agent},S,0,180,300,,,,,demo`,
    "Overview,North,C,0,180,400,,,,,/images/pass.svg,/images/fail.svg",
    `Overview,${agent},V,1,240,300,40,,#1f3b5a,,demo`,
    ""
  ]);
  h.assertNoErrors(page);

  // The viewer shows the saved page, with live SNMP values.
  const viewer = await h.httpGet("/cgi-bin/korvadex?plan+Overview");
  assert.equal(viewer.status, 200);
  const v = viewer.body;
  assert.match(v, /<title>Core network<\/title>/);
  assert.match(v, /<meta http-equiv="Refresh" content=30>/);
  assert.match(v, /<body background="\/images\/background.svg">\n<h2>Plan<\/h2>\n/);
  assert.match(v, /<div id="x1" style="position:absolute;top:20px;left:40px;width:200px;color:#1f3b5a">/);
  assert.match(v, /<div id="x3" style="position:absolute;top:130px;left:362px;width:64px;height:64px">/);
  assert.match(v, /<a href="korvadex\?plan\+North">North site<\/a>/);
  assert.match(v, /action="korvadexed\?plan\+Overview"/);
  assert.match(v, /<div id="x6"[^>]*>\s*<a href="korvadex\?plan\+Overview"><img border="0" alt="127\.0\.0\.1:\d+" src="\/images\/pass.svg"><\/a>/);
  assert.match(v, /<div id="x8"[^>]*>\s*<a href="korvadex\?plan\+Overview">\d+<\/a><\/div>/);
  assert.doesNotMatch(v, /id="x9"/);

  const viewPage = await h.newPage();
  await viewPage.goto(h.world.base + "/cgi-bin/korvadex?plan+Overview");
  assert.equal(await viewPage.title(), "Core network");
  const shown = await viewPage.locator("#x3").boundingBox();
  assert.deepEqual([shown.x, shown.y], [362, 130]);
  h.assertNoErrors(viewPage);
  await viewPage.close();
  await page.close();
});

// A map with two pages, two HREFs and an SNMP test, for the scenarios below.
function pagesMap(agent) {
  return [
    "korvadex v1.1,",
    "href0,korvadex?pages+%s",
    "href1,status.html",
    "snmp0,korvadex?pages+Lab,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg",
    "",
    "Home,Home,Home page,<h3>Home</h3>,0,",
    "Home,hello,t,,10,10,,,,,Hello",
    "Home,Lab,T,0,40,10,,,,,to the lab",
    "Home,router,i,,80,10,32,32,,,/images/router.svg",
    "Lab,Lab,Lab page,,0,",
    `Lab,${agent},S,0,10,10,,,,,demo`,
    ""
  ];
}

test("copy a page and delete it again", kTimeout, async () => {
  const page = await h.newPage();
  const map = pagesMap(h.world.agent);
  h.writeMap("pages", map);
  await h.openEditor(page, "pages", "Home");

  await h.mainMenuEntry(page, "Copy page");
  assert.equal(await page.locator("#menumPg input[name=page]").inputValue(), "HomeCopy");
  assert.equal(await page.locator("#menumPg input[name=titl]").inputValue(), "Home page");
  // A name that is taken, or that the address cannot carry, is refused.
  for (const [name, why] of [["Lab", /exists already/], ["a+b", /cannot hold/], ["", /Enter the page name/]]) {
    await page.locator("#menumPg input[name=page]").fill(name);
    assert.match(await h.expectDialog(page, () => page.locator("#menumPg input[name=dob]").click()), why);
  }
  await page.locator("#menumPg input[name=page]").fill("Home2");
  await page.locator("#menumPg input[name=titl]").fill("Second home");
  const sent = await h.posting(page, () => page.locator("#menumPg input[name=dob]").click());
  assert.deepEqual(sent.filter(([k]) => k === "cmd" || k === "pt" || k[0] === "v"), [
    ["cmd", "Pc"], ["pt", "Home2,Home2,Second home,<h3>Home</h3>,0,"],
    ["v1", "Home2,hello,t,,10,10,,,,,Hello"], ["v2", "Home2,Lab,T,0,40,10,,,,,to the lab"],
    ["v3", "Home2,router,i,,80,10,32,32,,,/images/router.svg"]]);
  assert.equal(await page.title(), "* Second home");
  assert.deepEqual(await page.locator("#menum select[name=page] option").allTextContents(), ["Home", "Lab", "Home2"]);
  assert.equal(await page.locator("#menum select[name=page]").inputValue(), "Home2");
  assert.deepEqual(h.readMap("pages"), map, "nothing is written before Save");

  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  assert.deepEqual(h.readMap("pages"), map.slice(0, -1).concat([
    "Home2,Home2,Second home,<h3>Home</h3>,0,",
    "Home2,hello,t,,10,10,,,,,Hello",
    "Home2,Lab,T,0,40,10,,,,,to the lab",
    "Home2,router,i,,80,10,32,32,,,/images/router.svg",
    ""]));

  // Open another page from the menu's list, then delete the copy.
  await mainMenuPage(page, "Lab");
  assert.equal(await page.title(), "Lab page");
  await mainMenuPage(page, "Home2");
  await h.posting(page, () => h.mainMenuEntry(page, "Delete page"));
  assert.match(page.dialogs.at(-1).message, /Delete the page 'Home2' with its 3 element\(s\)\?/);
  assert.deepEqual(h.readMap("pages"), map);
  assert.equal(await page.title(), "Home page");
  assert.deepEqual(await page.locator("#menum select[name=page] option").allTextContents(), ["Home", "Lab"]);
  assert.equal((await h.status(page)).unsaved, false);
  h.assertNoErrors(page);
  await page.close();
});

// Opens a page through the main menu's page list.
async function mainMenuPage(page, name) {
  await h.mainMenu(page);
  const sent = await h.posting(page, () => page.locator("#menum select[name=page]").selectOption(name));
  assert.deepEqual(sent.slice(0, 2), [["cmd", "Po"], ["pt", name]]);
}

test("create, copy and delete map files", kTimeout, async () => {
  const page = await h.newPage();
  const map = pagesMap(h.world.agent);
  h.writeMap("files", map);
  for (const name of ["fresh", "copied", "viaform"]) fs.rmSync(h.mapPath(name), { force: true });

  // The new map file form (no map named) creates a map and opens it.
  await page.goto(h.world.base + "/cgi-bin/korvadexed");
  await page.locator("input[name=MapFile]").fill("viaform");
  await Promise.all([page.waitForNavigation(), page.locator("input[type=submit]").click()]);
  await h.editorReady(page);
  assert.deepEqual(h.readMap("viaform"), kEmptyMap);
  assert.match((await h.status(page)).message, /'viaform' created/);

  await h.openEditor(page, "files", "Home");
  // New, empty map file.
  await h.mainMenuEntry(page, "New file");
  await page.locator("#macf input[name=macfile]").fill("fresh");
  let sent = await h.posting(page, () => page.locator("#macf input[name=macfdo]").click());
  assert.deepEqual(sent[0], ["cmd", "Fa,fresh"]);
  assert.deepEqual(h.readMap("fresh"), kEmptyMap);
  assert.equal((await h.status(page)).message, "'fresh' created");

  // Refusals: the name is taken (the server says so), or it holds a full
  // stop (the page refuses it before posting).
  await h.mainMenuEntry(page, "New file");
  await page.locator("#macf input[name=macfile]").fill("fresh");
  await h.posting(page, () => page.locator("#macf input[name=macfile]").press("Enter"));
  assert.equal((await h.status(page)).message, "File already exists");
  await h.mainMenuEntry(page, "Copy file");
  await page.locator("#macf input[name=macfile]").fill("a.b");
  const posts = page.posts.length;
  assert.match(await h.expectDialog(page, () => page.locator("#macf input[name=macfdo]").click()),
    /cannot hold a full stop/);
  assert.equal(page.posts.length, posts);

  // Copy of this map, with an unsaved move in it.
  await page.locator("#macf input[name=macfno]").click();
  await h.elementMenuEntry(page, "x1", "Modify this element");
  await page.locator("#menu2 input[name=kxtop]").fill("15");
  await h.posting(page, () => page.locator("#menu2 input[name=dod]").click());
  await h.mainMenuEntry(page, "Copy file");
  await page.locator("#macf input[name=macfile]").fill("copied");
  sent = await h.posting(page, () => page.locator("#macf input[name=macfdo]").click());
  assert.deepEqual(sent[0], ["cmd", "Fc,copied"]);
  assert.equal((await h.status(page)).message, "'copied' created and copied");
  const copy = map.slice();
  copy[6] = "Home,hello,t,,15,10,,,,,Hello";
  assert.deepEqual(h.readMap("copied"), copy);
  assert.deepEqual(h.readMap("files"), map, "the map itself is not saved by a copy");
  assert.equal((await h.status(page)).unsaved, true);

  // The message offers the new map; delete it from there.
  await Promise.all([page.waitForNavigation(), page.locator("#kx-status .kx-link").click()]);
  await h.editorReady(page);
  assert.equal(await page.title(), "Home page");
  sent = await h.posting(page, () => h.mainMenuEntry(page, "Delete file"));
  assert.deepEqual(sent[0], ["cmd", "Fd"]);
  assert.match(page.dialogs.at(-1).message, /Delete the map file 'copied'/);
  assert.equal(h.readMap("copied"), null);
  assert.equal((await h.status(page)).message, "'copied' deleted");
  assert.equal(await page.locator("#kx-status .kx-link").textContent(), "Create a new map file");
  // The deleted map cannot be edited further from this page.
  const before = page.posts.length;
  await h.mainMenuEntry(page, "Add Element");
  assert.equal(page.posts.length, before);
  assert.match((await h.status(page)).message, /was deleted/);
  h.assertNoErrors(page);
  await page.close();
});

test("a deletion cancelled at its confirmation changes nothing", kTimeout, async () => {
  const page = await h.newPage();
  const map = pagesMap(h.world.agent);
  h.writeMap("keep", map);
  await h.openEditor(page, "keep", "Home");
  const state = await h.resultsState(page);
  page.answer = false;
  const cases = [
    ["element, from its menu", /Delete element 2 \(Text 'Lab'\)\?/,
      () => h.elementMenuEntry(page, "x2", "Delete this element")],
    ["element, by the Delete key", /Delete element 3 \(Image 'router'\)\?/, async () => {
      await page.locator("#x3").click();
      await page.keyboard.press("Escape");
      await page.keyboard.press("Delete");
    }],
    ["page", /Delete the page 'Home'/, () => h.mainMenuEntry(page, "Delete page")],
    ["map file", /Delete the map file 'keep'/, () => h.mainMenuEntry(page, "Delete file")],
    ["HREF", /Delete HREF 0 \(korvadex\?pages\+%s\)\?\n\nIt is in use by 1 element\(s\), which will link nowhere:\n- page 'Home': element 2 'Lab'$/, async () => {
      await h.mainMenuEntry(page, "Modify HREFs");
      await page.locator("#mupdh input[name=mupdhde]").click();
    }],
    ["SNMP test", /Delete SNMP test 0 \(korvadex\?pages\+Lab,0 < \.1\.3\.6\.1\.2\.1\.1\.3\.0,/, async () => {
      await h.mainMenuEntry(page, "Modify SNMPs");
      await page.locator("#mupds input[name=mupdsde]").click();
    }]
  ];
  for (const [what, question, act] of cases) {
    const dialogs = page.dialogs.length;
    assert.match(await h.expectDialog(page, act), question, what);
    await page.waitForTimeout(300);
    assert.equal(page.dialogs.length, dialogs + 1, what + ": one question");
    assert.equal(page.dialogs.at(-1).type, "confirm", what);
    assert.equal(page.posts.length, 0, what + ": nothing posted");
    assert.deepEqual(await h.resultsState(page), state, what + ": state unchanged");
    await page.keyboard.press("Escape");
  }
  assert.deepEqual(h.readMap("keep"), map);
  assert.equal((await h.status(page)).unsaved, false);
  h.assertNoErrors(page);
  await page.close();
});

test("leaving with unsaved changes asks first; the page message is shown", kTimeout, async () => {
  const page = await h.newPage();
  h.writeMap("leave", pagesMap(h.world.agent));
  await h.openEditor(page, "leave", "Home");
  assert.deepEqual(await h.status(page), { message: "", unsaved: false });

  // A drag given up with Escape changes nothing.
  const box = await page.locator("#x1").boundingBox();
  await page.mouse.move(box.x + 2, box.y + 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 50, box.y + 50, { steps: 5 });
  await page.keyboard.press("Escape");
  await page.mouse.up();
  const back = await page.locator("#x1").boundingBox();
  assert.deepEqual([back.x, back.y], [box.x, box.y]);
  assert.equal((await h.status(page)).unsaved, false);

  // The main menu also opens from the keyboard and from the footer logo.
  await page.keyboard.press("m");
  assert.ok(await page.locator("#menum").isVisible());
  await page.keyboard.press("Escape");
  assert.ok(!(await page.locator("#menum").isVisible()));
  await page.locator("#footlogo img").hover();
  assert.ok(await page.locator("#menum").isVisible());
  await page.keyboard.press("Escape");

  await page.locator("#x1").click();
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await page.keyboard.press("ArrowLeft");
  assert.equal((await h.status(page)).unsaved, false, "nothing selected: nothing moves");
  await page.locator("#x1").click({ button: "right" });
  await page.keyboard.press("Escape");
  await page.mouse.move(box.x + 2, box.y + 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 30, box.y + 2, { steps: 5 });
  await page.mouse.up();
  assert.equal((await h.status(page)).unsaved, true);
  assert.equal(await page.evaluate(() => document.forms.Results.v1.value), "Home,hello,t,,10,38,,,,,Hello");

  // Leaving now asks.
  const closed = page.waitForEvent("close");
  await page.close({ runBeforeUnload: true });
  await closed;
  assert.deepEqual(page.dialogs.map((d) => d.type), ["beforeunload"]);
  h.assertNoErrors(page);

  // After a save the message shows and leaving does not ask.
  const page2 = await h.newPage();
  await h.openEditor(page2, "leave", "Home");
  await h.posting(page2, () => page2.keyboard.press("Control+s"));
  assert.deepEqual(await h.status(page2), { message: "'leave' saved", unsaved: false });
  assert.ok(await page2.locator("#kx-status .kx-msg").isVisible());
  const closed2 = page2.waitForEvent("close");
  await page2.close({ runBeforeUnload: true });
  await closed2;
  assert.deepEqual(page2.dialogs, []);
  h.assertNoErrors(page2);
});

test("SNMP tests go back to the file in its own grammar", kTimeout, async () => {
  const page = await h.newPage();
  const table = [
    // [line as written, line after a save]
    ["snmp0,a,0 < 100 > 1.3.6.1.2.1.2.2.1.10.1,ok.gif,bad.gif", "snmp0,a,0 < 100 > 1.3.6.1.2.1.2.2.1.10.1,ok.gif,bad.gif"],
    ["snmp1,a,1.3.6.1,ok.gif,bad.gif", "snmp1,a,1.3.6.1,ok.gif,bad.gif"],
    ["snmp2,b/%s,\"up\" eq .1.3.6.1.2.1.1.5.0,p.svg,f.svg", "snmp2,b/%s,\"up\" eq .1.3.6.1.2.1.1.5.0,p.svg,f.svg"],
    ["snmp3,c,\"say \"\"hi\"\"\"neq 1.3.6,p.svg,f,1.svg", "snmp3,c,\"say \"\"hi\"\"\" neq 1.3.6,p.svg,f,1.svg"],
    ["snmp4,d,-5>=7  !=1.3.6.1,p.svg,", "snmp4,d,-5 >= 7 != 1.3.6.1,p.svg,"],
    ["snmp5,e", "snmp5,e"],
    ["snmp6,,  1<=2 <3.5 >= .1.3.6 ,p,", "snmp6,,1 <= 2 < 3.5 >= .1.3.6,p,"]
  ];
  h.writeMap("tests", ["korvadex v1.1,"].concat(table.map((r) => r[0]), ["", "P,P,t,,0,", "P,x,t,,1,1,,,,,x", ""]));
  await h.openEditor(page, "tests", "P");
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  assert.deepEqual(h.readMap("tests").slice(1, table.length + 1), table.map((r) => r[1]));
  // Saving again changes nothing: the grammar form is stable.
  const once = h.readMap("tests");
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  assert.deepEqual(h.readMap("tests"), once);

  // The SNMP form shows the parts and refuses what the grammar cannot hold.
  await fillSnmp(page, { pick: 3 });
  assert.equal(await page.locator("#mupds input[name=mupdstst]").inputValue(), "\"say \"\"hi\"\"\" neq");
  assert.equal(await page.locator("#mupds select[name=mupdslst] option[value='3']").textContent(),
    "3: c,\"say \"\"hi\"\"\" neq 1.3.6,p.svg,f,1.svg");
  assert.equal(await page.locator("#mupds input[name=mupdsimb]").inputValue(), "f,1.svg");
  const refusals = [
    [{ cond: "5" }, /needs an operator/],
    [{ cond: "\"up eq" }, /no closing double quote/],
    [{ cond: "5 eq" }, /needs an operator/],
    [{ cond: "", oid: "" }, /Enter the OID/],
    [{ cond: "", oid: "1.3,6" }, /Enter the OID/],
    [{ link: "a,b" }, /cannot hold a comma/],
    [{ index: "3" }, /exists already/],
    [{ index: "99" }, /number from 0 to 98/]
  ];
  for (const [fields, why] of refusals) {
    await fillSnmp(page, Object.assign({ pick: 0, index: "" }, fields));
    const n = page.posts.length;
    assert.match(await h.expectDialog(page, () => page.locator("#mupds input[name=mupdsad]").click()),
      why, JSON.stringify(fields));
    assert.equal(page.posts.length, n);
    await page.keyboard.press("Escape");
  }
  h.assertNoErrors(page);
  await page.close();
});

// A double quote would end a hidden field's value early, and a character
// reference would be decoded by the browser before it is posted back: the
// editor page escapes both, so neither changes the map on Save.
test("texts with double quotes, character references and commas survive the editor",
  kTimeout, async () => {
  const page = await h.newPage();
  const map = [
    "korvadex v1.1,",
    "href0,a.html?x=\"1\"&amp;y",
    "",
    "Q,Q,Quotes,<h2 style=\"color:#123\">Q &amp; A</h2>,0,",
    "Q,label,t,,10,10,,,,,<b style=\"font-family:sans-serif\">Core, north</b>",
    "Q,link,T,0,40,10,,,,,say \"hi\" &lt;now&gt; &amp; go",
    ""
  ];
  h.writeMap("quotes", map);
  await h.openEditor(page, "quotes", "Q");
  const { rev, ...fields } = await h.resultsState(page);
  assert.match(rev, /^[0-9a-f]{16}$/);
  assert.deepEqual(fields, {
    cmd: "", pt: map[3], href0: "a.html?x=\"1\"&amp;y", v1: map[4], v2: map[5] });
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  assert.deepEqual(h.readMap("quotes"), map);

  // A comma in the title goes to the file as a character reference, since a
  // comma would end the field.
  await h.mainMenuEntry(page, "Modify Title, Background");
  assert.equal(await page.locator("#menum2 input[name=head]").inputValue(), "<h2 style=\"color:#123\">Q &amp; A</h2>");
  await page.locator("#menum2 input[name=titl]").fill("Core, north");
  await h.posting(page, () => page.locator("#menum2 input[name=dob]").click());
  assert.equal(await page.title(), "* Core, north");
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  assert.equal(h.readMap("quotes")[3], "Q,Q,Core&#44; north,<h2 style=\"color:#123\">Q &amp; A</h2>,0,");
  h.assertNoErrors(page);
  await page.close();
});

test("switching pages with unsaved changes asks first; a missing page is reported", kTimeout, async () => {
  const page = await h.newPage();
  const map = pagesMap(h.world.agent);
  h.writeMap("switch", map);
  await h.openEditor(page, "switch", "Nope");
  assert.deepEqual(await h.status(page), { message: "Page not found 'Nope'", unsaved: false });
  await h.mainMenuEntry(page, "Add Element");
  assert.match((await h.status(page)).message, /'Nope' is not in the map/);
  assert.equal(page.posts.length, 0);

  await h.openEditor(page, "switch", "Home");
  await page.locator("#x1").click();
  await page.keyboard.press("Escape");
  await page.keyboard.press("ArrowDown");
  const state = await h.resultsState(page);
  assert.equal(state.v1, "Home,hello,t,,11,10,,,,,Hello");

  // Each way to another page asks; declined, nothing happens.
  page.answer = false;
  const ways = [
    ["open a page", async () => {
      await h.mainMenu(page);
      await page.locator("#menum select[name=page]").selectOption("Lab");
    }],
    ["new page", async () => {
      await h.mainMenuEntry(page, "New page");
      await page.locator("#menumPg input[name=page]").fill("Fresh");
      await page.locator("#menumPg input[name=dob]").click();
    }],
    ["copy page", async () => {
      await h.mainMenuEntry(page, "Copy page");
      await page.locator("#menumPg input[name=dob]").click();
    }]
  ];
  for (const [what, act] of ways) {
    const dialogs = page.dialogs.length;
    assert.match(await h.expectDialog(page, act), /'Home' has unsaved changes/, what);
    await page.waitForTimeout(300);
    assert.equal(page.dialogs.length, dialogs + 1, what);
    assert.equal(page.posts.length, 0, what);
    assert.deepEqual(await h.resultsState(page), state, what);
    await page.keyboard.press("Escape");
  }
  assert.equal(await page.locator("#menum select[name=page]").inputValue(), "Home");

  // Accepted, the page opens as it is in the file and nothing is unsaved.
  page.answer = true;
  await mainMenuPage(page, "Lab");
  assert.equal(await page.title(), "Lab page");
  assert.equal((await h.status(page)).unsaved, false);
  await mainMenuPage(page, "Home");
  assert.equal((await h.resultsState(page)).v1, "Home,hello,t,,10,10,,,,,Hello");
  assert.deepEqual(h.readMap("switch"), map);
  h.assertNoErrors(page);
  await page.close();
});

// The labels of the element form's type list, by element type letter.
const kTypeLabels = { t: "Text", T: "Text", i: "Image", I: "Image", B: "Button", S: "SNMP Test",
  C: "SNMP Tests Summary", V: "SNMP Value" };

// Splits the value of an SNMP test line (link,tests,pass,fail) as the SNMP
// form shows it: the tests field's items before the OID, and the OID.
function testFields(value) {
  const link = value.slice(0, value.indexOf(","));
  let rest = value.slice(link.length + 1);
  let i = 0;
  let quoted = false;
  for (; i < rest.length && (quoted || rest[i] !== ","); i++) if (rest[i] === "\"") quoted = !quoted;
  const tests = rest.slice(0, i);
  rest = rest.slice(i + 1);
  const blank = tests.lastIndexOf(" ");
  return { link, cond: blank < 0 ? "" : tests.slice(0, blank), oid: tests.slice(blank + 1),
    pass: rest.slice(0, rest.indexOf(",")), fail: rest.slice(rest.indexOf(",") + 1) };
}

test("the demo's overview page can be built in the browser alone", kTimeout, async () => {
  const page = await h.newPage();
  // What the editor saves for the demo map as it stands is what building
  // its overview page by hand must give.
  const demo = fs.readFileSync(path.join(__dirname, "../../deploy/demo/demo.csv"), "latin1");
  h.writeMap("demoref", demo.replace(/\r?\n$/, "").split(/\r?\n/));
  await h.openEditor(page, "demoref", "Overview");
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  const ref = h.readMap("demoref");
  const tables = ref.slice(1, ref.indexOf(""));
  const overview = ref.filter((l) => l.startsWith("Overview,"));
  assert.ok(tables.length > 0 && overview.length > 2);
  // The demo writes its SNMP tests as the editor does: saving changed none.
  const demoLines = demo.split(/\r?\n/);
  assert.deepEqual(tables, demoLines.slice(1, demoLines.indexOf("")));

  // The forms build tables and elements; the demo's agent line and its
  // link and legend lines have no form and stay out of what is built.
  const formTables = tables.filter((l) => l.startsWith("href") || l.startsWith("snmp"));
  const formOverview = overview.filter((l, k) => k === 0 || l.split(",")[2].length <= 1);
  assert.ok(formOverview.length < overview.length, "the demo draws no links");

  h.writeMap("demobuilt", kEmptyMap);
  await h.openEditor(page, "demobuilt");
  const head = overview[0].split(",");
  await h.mainMenuEntry(page, "New page");
  const pageForm = { page: "Overview", titl: head[2], head: head[3], refr: head[4],
    back: head.slice(5).join(",") };
  for (const [name, value] of Object.entries(pageForm)) {
    await page.locator("#menumPg input[name=" + name + "]").fill(value);
  }
  await h.posting(page, () => page.locator("#menumPg input[name=dob]").click());

  for (const line of formTables) {
    const n = line.slice(4, line.indexOf(","));
    const value = line.slice(line.indexOf(",") + 1);
    if (line.startsWith("href")) {
      await h.mainMenuEntry(page, "Modify HREFs");
      await page.locator("#mupdh input[name=mupdhind]").fill(n);
      await page.locator("#mupdh input[name=mupdhval]").fill(value);
      await h.posting(page, () => page.locator("#mupdh input[name=mupdhad]").click());
    } else {
      await fillSnmp(page, { index: n, ...testFields(value) });
      await h.posting(page, () => page.locator("#mupds input[name=mupdsad]").click());
    }
  }

  // The first element through Add Element, every further one as a copy of
  // the one before, reached from the keyboard.
  for (let k = 1; k < formOverview.length; k++) {
    const f = formOverview[k].split(",");
    const e = { label: kTypeLabels[f[2]], name: f[1], aref: f[3] === "" ? "no" : f[3],
      text: f.slice(10).join(","), fields: { kxtop: f[4], kxleft: f[5] } };
    if (!"BSC".includes(f[2])) Object.assign(e.fields, { kxwidth: f[6], kxheight: f[7], fcol: f[8], bcol: f[9] });
    if (k === 1) {
      await h.posting(page, () => h.mainMenuEntry(page, "Add Element"));
      await page.keyboard.press("Enter");
      await h.menuEntry(page, "menuHS", "Modify this element");
    } else {
      await page.keyboard.press("Enter");
      await h.menuEntry(page, "menuHS", "Copy element");
    }
    await fillElement(page, e);
    await h.posting(page, () => page.locator("#menu2 input[name=dod]").click());
  }
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  assert.deepEqual(h.readMap("demobuilt"), ["korvadex v1.1,"].concat(formTables, [""], formOverview, [""]));
  h.assertNoErrors(page);
  await page.close();
});

test("a map in Latin-1 keeps its bytes through the editor", kTimeout, async () => {
  const page = await h.newPage();
  // 8-bit text as older maps hold it: the bytes are no UTF-8.
  const map = [
    "korvadex v1.1,",
    "href0,k\u00f6ln.html",
    "",
    "P,P,Gr\u00fc\u00dfe,<h1>M\u00fcnchen \u00a9</h1>,0,",
    "P,first,t,,300,300,,,,,first",
    "P,caf\u00e9,t,,20,20,,,,,K\u00f6ln \u00e9t\u00e9 \u00ff",
    "P,utf,t,,60,20,,,,,\u00c3\u00bc stays",
    ""
  ];
  const file = h.mapPath("latin");
  fs.writeFileSync(file, Buffer.from(map.map((l) => l + "\r\n").join(""), "latin1"));
  fs.chownSync(file, h.world.serverUid, h.world.serverGid);
  await h.openEditor(page, "latin", "P");
  assert.equal(await h.editorState(page), "ready");
  await page.locator("#x1").click();
  await page.keyboard.press("ArrowRight");
  await h.posting(page, () => page.keyboard.press("Control+s"));
  const want = map.slice();
  want[4] = "P,first,t,,300,301,,,,,first";
  assert.deepEqual(h.readMap("latin"), want);
  h.assertNoErrors(page);
  await page.close();
});

test("an HREF with a double quote loads, and a save keeps the map", kTimeout, async () => {
  const page = await h.newPage();
  // The editor escapes the quote where it writes the HREF into the page's
  // script data, so that data loads.
  const map = [
    "korvadex v1.1,",
    "href0,say \"hi\".html",
    "snmp0,x,0 < 5 > 1.3.6.1,p.svg,f.svg",
    "",
    "P,P,t,,0,",
    "P,e,t,,10,10,,,,,hello",
    ""
  ];
  h.writeMap("quoted", map);
  await h.openEditor(page, "quoted", "P");
  assert.equal(await h.editorState(page), "ready");
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.deepEqual(h.readMap("quoted"), map);
  h.assertNoErrors(page);
  await page.close();
});

test("a page whose script data does not load is not saved over the map", kTimeout, async () => {
  const page = await h.newPage();
  const map = [
    "korvadex v1.1,",
    "href0,a.html",
    "snmp0,x,0 < 5 > 1.3.6.1,p.svg,f.svg",
    "",
    "P,P,t,,0,",
    "P,e,t,,10,10,,,,,hello",
    ""
  ];
  h.writeMap("broken", map);
  // The page's script data is broken on its way to the browser, as a data
  // text the editor failed to escape would break it.
  const editorAddress = /\/cgi-bin\/korvadexed\?broken/;
  await page.route(editorAddress, async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace("var snmps = new Array(", "var snmps = new Array(,");
    await route.fulfill({ response, body });
  });
  await h.openEditor(page, "broken", "P");
  assert.equal(await h.editorState(page), "broken");
  await page.keyboard.press("Control+s");
  await page.waitForTimeout(500);
  assert.equal(page.posts.length, 0);
  assert.match((await h.status(page)).message, /could not be read/);
  assert.ok(page.errors.length > 0 && page.errors.every((e) => /SyntaxError|Unexpected|missing \) after/.test(e)), page.errors.join("\n"));
  assert.deepEqual(h.readMap("broken"), map);
  await page.unroute(editorAddress);
  await page.close();
});

test("a page that arrives cut short is not saved over the map", kTimeout, async () => {
  const map = ["korvadex v1.1,", "href0,a.html", "href1,b.html",
    "snmp0,x,0 < 5 > 1.3.6.1,p.svg,f.svg", "", "P,P,t,,0,"];
  for (let i = 0; i < 40; ++i) map.push("P,e" + i + ",t,," + (10 + i * 15) + ",10,,,,,el " + i);
  map.push("");
  h.writeMap("cut", map);
  const editorAddress = /\/cgi-bin\/korvadexed\?cut\+P$/;
  // The answer ends early at each of these fields, as a server or proxy
  // that gave up would end it.
  for (const field of ["rev", "href1", "snmp0", "v20", "v40"]) {
    const page = await h.newPage();
    await page.route(editorAddress, async (route) => {
      const response = await route.fetch();
      const body = await response.text();
      const at = body.indexOf("name=\"" + field + "\"");
      assert.ok(at > 0, field);
      await route.fulfill({ response, body: body.slice(0, at) });
    });
    await h.openEditor(page, "cut", "P");
    assert.equal(await h.editorState(page), "broken", field);
    await page.keyboard.press("Control+s");
    await page.waitForTimeout(500);
    assert.equal(page.posts.length, 0, field);
    assert.match((await h.status(page)).message, /did not arrive whole/, field);
    assert.deepEqual(h.readMap("cut"), map, field);
    await page.close();
  }
});

test("every form's Cancel closes it and posts nothing", kTimeout, async () => {
  const page = await h.newPage();
  const map = pagesMap(h.world.agent);
  h.writeMap("cancel", map);
  await h.openEditor(page, "cancel", "Home");
  const state = await h.resultsState(page);
  const forms = [
    // [div, how it opens, its Cancel button]
    ["menum2", () => h.mainMenuEntry(page, "Modify Title, Background"), "input[name=nogo]"],
    ["menumPg", () => h.mainMenuEntry(page, "New page"), "input[name=nogo]"],
    ["menu2", () => h.elementMenuEntry(page, "x1", "Modify this element"), "input[name=nogo]"],
    ["mupdh", () => h.mainMenuEntry(page, "Modify HREFs"), "input[name=mupdhno]"],
    ["mupds", () => h.mainMenuEntry(page, "Modify SNMPs"), "input[name=mupdsno]"],
    ["macf", () => h.mainMenuEntry(page, "New file"), "input[name=macfno]"]
  ];
  for (const [div, open, cancel] of forms) {
    await open();
    const box = page.locator("#" + div);
    assert.ok(await box.isVisible(), div + " opens");
    // Something typed and then given up.
    const field = box.locator("input[type=text]").first();
    await field.fill("given up");
    await box.locator(cancel).click();
    assert.ok(!(await box.isVisible()), div + " closes");
  }
  // The main menu's "Open Page " link opens the page chosen in its list.
  await h.mainMenu(page);
  await page.evaluate(() => { document.forms.MenumF.elements.namedItem("page").value = "Lab"; });
  assert.equal(page.posts.length, 0);
  assert.deepEqual(await h.resultsState(page), state);
  const sent = await h.posting(page, () => h.menuEntry(page, "menum", "Open Page"));
  assert.deepEqual(sent.slice(0, 2), [["cmd", "Po"], ["pt", "Lab"]]);
  assert.equal(await page.title(), "Lab page");
  assert.deepEqual(h.readMap("cancel"), map);
  h.assertNoErrors(page);
  await page.close();
});
