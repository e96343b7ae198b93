// Scenarios of editing without losing work, in Chromium: two tabs saving
// the same map, undo and redo across every kind of change, the map's
// history, the values the forms refuse, and the warning before a table
// entry in use is deleted. Each step's screenshot goes to the artifacts.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test, before, after } = require("node:test");
const h = require("./harness");

const kTimeout = { timeout: 240000 };

before(async () => { await h.startWorld(); });
after(async () => { await h.stopWorld(); });

// A map with two pages; HREF 0 and SNMP test 0 are used on both.
function safetyMap(agent) {
  return [
    "korvadex v1.1,",
    "href0,korvadex?safe+%s",
    "snmp0,korvadex?safe+Lab,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg",
    "",
    "Home,Home,Home page,,0,",
    "Home,hello,t,,10,10,,,,,Hello",
    "Home,Lab,T,0,40,10,,,,,to the lab",
    "Lab,Lab,Lab page,,0,",
    `Lab,${agent},S,0,10,10,,,,,demo`,
    "Lab,Home,I,0,60,10,,,,,/images/router.svg",
    ""
  ];
}

// Keeps a screenshot of a step.
async function shot(page, name) {
  await page.screenshot({ path: path.join(h.kArtifactDir, "safety-" + name + ".png") });
}

// The editing state of the page: the fields of Results but cmd and rev.
async function editState(page) {
  const s = await h.resultsState(page);
  delete s.cmd;
  delete s.rev;
  return s;
}

// Selects element |selector| of |page| alone and moves it a pixel with
// arrow key |key|: an edit that both tabs can make to the same map.
async function nudge(page, selector, key) {
  await page.locator(selector).click();
  await page.keyboard.press("Escape");
  await page.keyboard.press(key);
}

// Picks an entry of the main menu opened by the status bar's Menu button
// (which, unlike a right-click, leaves where the page was last pressed).
async function menuButtonEntry(page, label) {
  await page.locator("#kx-status .kx-menu-button").click();
  await page.locator("#menum").waitFor({ state: "visible" });
  await h.menuEntry(page, "menum", label);
}

// The kept versions of a map, oldest first, with their contents.
function versions(map) {
  const dir = path.join(h.kRunDir, "maps", ".history", map + ".csv");
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).filter((n) => /^\d{8}T/.test(n)).sort()
    .map((n) => fs.readFileSync(path.join(dir, n), "latin1"));
}

test("a save from an outdated page is refused, then merged with the newer save", kTimeout, async () => {
  const map = safetyMap(h.world.agent);
  h.writeMap("safe", map);
  const a = await h.newPage();
  const b = await h.newPage();
  await h.openEditor(a, "safe", "Home");
  await h.openEditor(b, "safe", "Home");

  // Tab A nudges an element; tab B adds one and saves.
  await nudge(a, "#x1", "ArrowDown");
  await h.posting(b, () => h.mainMenuEntry(b, "Add Element"));
  await h.posting(b, () => b.keyboard.press("Control+s"));
  assert.equal((await h.status(b)).message, "'safe' saved");
  const theirs = h.readMap("safe");
  assert.equal(theirs.filter((l) => l.startsWith("Home,NewElement")).length, 1);

  // Tab A's save is refused (its revision is old), then A merges its
  // change into B's version and saves that: both changes are kept.
  const posts = a.posts.length;
  await a.keyboard.press("Control+s");
  for (let i = 0; i < 200 && a.posts.length < posts + 2; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(a.posts.length, posts + 2);
  const first = h.decodeForm(a.posts[posts].body);
  assert.equal(first.find(([k]) => k === "rev")[1].length, 16);
  await a.waitForLoadState("load");
  await h.editorReady(a);
  await a.waitForFunction(() => window.msgkind === "saved", null, { timeout: 20000 });
  assert.deepEqual(await h.status(a), { message: "'safe' saved", unsaved: false });
  const merged = h.readMap("safe");
  assert.equal(merged[5], "Home,hello,t,,11,10,,,,,Hello");
  assert.equal(merged.filter((l) => l.startsWith("Home,NewElement")).length, 1);
  // The history keeps tab B's version.
  const kept = versions("safe");
  assert.equal(kept.length, 2);
  assert.equal(kept[1], theirs.join("\r\n") + "\r\n");
  // Undo takes back this tab's nudge, not the other save's element.
  await a.keyboard.press("Control+z");
  // (Taking back more than places would post the page and load it anew.)
  await new Promise((r) => setTimeout(r, 1500));
  await a.waitForLoadState("load");
  await h.editorReady(a);
  const undone = await editState(a);
  assert.equal(undone.v1, "Home,hello,t,,10,10,,,,,Hello");
  assert.equal(Object.values(undone).filter((v) => /^Home,NewElement,/.test(v)).length, 1);
  assert.equal((await h.status(a)).unsaved, true);
  h.assertNoErrors(a);
  h.assertNoErrors(b);
  await a.close();
  await b.close();
});

// Saves tab `a`, which another save outdated, and waits for its merge to
// end: saved at once, or its picks shown.
async function saveOutdated(a) {
  const posts = a.posts.length;
  const nav = a.waitForNavigation({ waitUntil: "load", timeout: 20000 });
  await a.keyboard.press("Control+s");
  await nav;
  await h.editorReady(a);
  await a.waitForFunction(() => window.msgkind !== "conflict" || document.getElementById("kx-merge"), null,
    { timeout: 20000 });
  return a.posts.length - posts;
}

test("a page another save deleted is not dropped by the merge: the operator picks", kTimeout, async () => {
  for (const pick of ["mine", "theirs"]) {
    h.writeMap("safe", safetyMap(h.world.agent));
    const a = await h.newPage();
    const b = await h.newPage();
    await h.openEditor(a, "safe", "Home");
    await h.openEditor(b, "safe", "Home");
    // Tab A adds an element to Home; tab B deletes Home.
    await h.posting(a, () => h.mainMenuEntry(a, "Add Element"));
    await h.posting(b, () => h.mainMenuEntry(b, "Delete page"));
    assert.equal(h.readMap("safe").filter((l) => l.startsWith("Home,")).length, 0);

    // A's save is refused and merged: its page is one pick, saved only
    // once picked.
    await saveOutdated(a);
    assert.equal(await a.evaluate(() => window.msgkind), "conflict");
    assert.match(await a.locator("#kx-merge").innerText(), /Page 'Home': the other save deleted or renamed it/);
    assert.equal(h.readMap("safe").filter((l) => l.startsWith("Home,")).length, 0);
    await a.locator("button[name=kxpick-" + pick + "-0]").click();
    await h.posting(a, () => a.locator("button[name=kxmergesave]").click());
    assert.equal(await a.evaluate(() => window.msgkind), "saved");
    const home = h.readMap("safe").filter((l) => l.startsWith("Home,"));
    if (pick === "mine") {
      assert.deepEqual(home.slice(0, 3), ["Home,Home,Home page,,0,", "Home,hello,t,,10,10,,,,,Hello",
        "Home,Lab,T,0,40,10,,,,,to the lab"]);
      assert.equal(home.length, 4);
      assert.match(home[3], /^Home,NewElement,/);
      const view = await h.httpGet("/cgi-bin/korvadex?safe+Home");
      assert.equal(view.status, 200);
      assert.match(view.body, /New Element/);
    } else {
      assert.deepEqual(home, []);
    }
    // Tab B's pages are as it left them.
    assert.deepEqual(h.readMap("safe").filter((l) => l.startsWith("Lab,")), safetyMap(h.world.agent).slice(7, 10));
    h.assertNoErrors(a);
    h.assertNoErrors(b);
    await a.close();
    await b.close();
  }
});

test("a merged save that meets a third save merges from what it merged onto", kTimeout, async () => {
  h.writeMap("safe", safetyMap(h.world.agent));
  const a = await h.newPage();
  const b = await h.newPage();
  const c = await h.newPage();
  await h.openEditor(a, "safe", "Home");
  await h.openEditor(b, "safe", "Home");
  // Tab A nudges "hello"; tab B nudges "Lab" and saves.
  await nudge(a, "#x1", "ArrowDown");
  await nudge(b, "#x2", "ArrowDown");
  await h.posting(b, () => b.keyboard.press("Control+s"));
  assert.equal(h.readMap("safe")[6], "Home,Lab,T,0,41,10,,,,,to the lab");
  // A's merged save waits while tab C, opened on B's version, puts "Lab"
  // back and saves: the merged save is refused in turn.
  let held = 0;
  await a.route(/korvadexed/, async (route) => {
    const body = route.request().postData() || "";
    if (route.request().method() === "POST" && /(^|&)cmd=Sa(&|$)/.test(body) && held++ === 1) {
      await h.openEditor(c, "safe", "Home");
      await nudge(c, "#x2", "ArrowUp");
      await h.posting(c, () => c.keyboard.press("Control+s"));
    }
    await route.continue();
  });
  const posts = a.posts.length;
  await a.keyboard.press("Control+s");
  for (let i = 0; i < 300 && a.posts.length < posts + 3; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(a.posts.length, posts + 3);
  await a.waitForLoadState("load");
  await h.editorReady(a);
  await a.waitForFunction(() => window.msgkind === "saved", null, { timeout: 20000 });
  // A's own change is in, and C's is not undone by B's older one.
  const map = h.readMap("safe");
  assert.equal(map[5], "Home,hello,t,,11,10,,,,,Hello");
  assert.equal(map[6], "Home,Lab,T,0,40,10,,,,,to the lab");
  h.assertNoErrors(a);
  h.assertNoErrors(b);
  h.assertNoErrors(c);
  await a.close();
  await b.close();
  await c.close();
});

// Pastes, in tab `page`, a copy of SNMP test element `name` whose test (0
// in map "src") is `test`, as Ctrl+V would: its test comes along.
async function pasteTest(page, name, test) {
  await h.posting(page, () => page.evaluate(([n, t]) => {
    const g = window.korvadexGrammar;
    const e = g.parseElement("src," + n + ",S,0,50,50,,,,," + n);
    window.korvadexClipboard.paste(window.korvadexClipboard.copyText([e], "src", "Home", [],
      [{ n: 0, text: t }]));
  }, [name, test]));
}

test("SNMP tests both tabs added under one number are both kept, each with its elements", kTimeout, async () => {
  h.writeMap("safe", safetyMap(h.world.agent));
  const a = await h.newPage();
  const b = await h.newPage();
  await h.openEditor(a, "safe", "Home");
  await h.openEditor(b, "safe", "Home");
  const testA = "korvadex?safe+Home,.1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg";
  const testB = "korvadex?safe+Home,.1.3.6.1.2.1.1.5.0,/images/other.svg,/images/fail.svg";
  // Each tab pastes an element with its own test: both take number 1.
  await pasteTest(a, "pastedA", testA);
  await pasteTest(b, "pastedB", testB);
  assert.ok((await h.resultsState(a)).snmp1 !== undefined);
  assert.ok((await h.resultsState(b)).snmp1 !== undefined);
  await h.posting(b, () => b.keyboard.press("Control+s"));
  await saveOutdated(a);
  await a.waitForFunction(() => window.msgkind === "saved", null, { timeout: 20000 });
  const map = h.readMap("safe");
  assert.ok(map.includes("snmp1," + testB), map.join("\n"));
  assert.ok(map.includes("snmp2," + testA), map.join("\n"));
  assert.ok(map.some((l) => /^Home,pastedB,S,1,/.test(l)), map.join("\n"));
  assert.ok(map.some((l) => /^Home,pastedA,S,2,/.test(l)), map.join("\n"));
  h.assertNoErrors(a);
  h.assertNoErrors(b);
  await a.close();
  await b.close();
});

test("a page deletion or map copy refused for another save's sake is carried out after the merge", kTimeout, async () => {
  for (const act of ["delete", "copy"]) {
    h.writeMap("safe", safetyMap(h.world.agent));
    fs.rmSync(h.mapPath("safecopy"), { force: true });
    const a = await h.newPage();
    const b = await h.newPage();
    await h.openEditor(a, "safe", "Home");
    await h.openEditor(b, "safe", "Lab");
    // Tab A nudges "hello"; tab B nudges an element of Lab and saves.
    await nudge(a, "#x1", "ArrowDown");
    await nudge(b, "#x1", "ArrowDown");
    await h.posting(b, () => b.keyboard.press("Control+s"));
    const theirs = h.readMap("safe");
    assert.equal(theirs[8], `Lab,${h.world.agent},S,0,11,10,,,,,demo`);
    const posts = a.posts.length;
    if (act === "delete") {
      await h.mainMenuEntry(a, "Delete page");
    } else {
      await h.mainMenuEntry(a, "Copy file");
      await a.locator("#macf input[name=macfile]").fill("safecopy");
      await a.locator("#macf input[name=macfdo]").click();
    }
    for (let i = 0; i < 200 && a.posts.length < posts + 2; i++) await new Promise((r) => setTimeout(r, 100));
    await a.waitForLoadState("load");
    await h.editorReady(a);
    await a.waitForFunction(() => window.msgkind !== "conflict", null, { timeout: 20000 });
    const sent = a.posts.slice(posts).map((p) => h.decodeForm(p.body).find(([k]) => k === "cmd")[1]);
    if (act === "delete") {
      assert.deepEqual(sent, ["Pd", "Pd"]);
      assert.equal((await h.status(a)).message, "Page 'Home' deleted");
      // Home is gone; B's change stays.
      assert.deepEqual(h.readMap("safe"), theirs.slice(0, 4).concat(theirs.slice(7)));
    } else {
      assert.deepEqual(sent, ["Fc,safecopy", "Fc,safecopy"]);
      assert.equal((await h.status(a)).message, "'safecopy' created and copied");
      // The copy holds both changes; the map is B's.
      const copy = theirs.slice();
      copy[5] = "Home,hello,t,,11,10,,,,,Hello";
      assert.deepEqual(h.readMap("safecopy"), copy);
      assert.deepEqual(h.readMap("safe"), theirs);
    }
    h.assertNoErrors(a);
    h.assertNoErrors(b);
    await a.close();
    await b.close();
  }
  fs.rmSync(h.mapPath("safecopy"), { force: true });
});

test("with the picks closed unpicked, a save merges again instead of writing over the other save", kTimeout, async () => {
  h.writeMap("safe", safetyMap(h.world.agent));
  const a = await h.newPage();
  const b = await h.newPage();
  await h.openEditor(a, "safe", "Home");
  await h.openEditor(b, "safe", "Home");
  // Both nudge "hello"; B adds an element too and saves.
  await nudge(a, "#x1", "ArrowDown");
  await nudge(b, "#x1", "ArrowRight");
  await h.posting(b, () => h.mainMenuEntry(b, "Add Element"));
  await h.posting(b, () => b.keyboard.press("Control+s"));
  const theirs = h.readMap("safe");
  await saveOutdated(a);
  assert.equal(await a.locator("#kx-merge").isVisible(), true);
  // Escape closes the picks; Save is refused again and merges again.
  await a.keyboard.press("Escape");
  await saveOutdated(a);
  assert.equal(await a.evaluate(() => window.msgkind), "conflict");
  assert.equal(await a.locator("#kx-merge").isVisible(), true);
  assert.deepEqual(h.readMap("safe"), theirs);
  // Picked, both changes are in.
  await a.locator("button[name=kxpick-mine-0]").click();
  await h.posting(a, () => a.locator("button[name=kxmergesave]").click());
  assert.equal(await a.evaluate(() => window.msgkind), "saved");
  const map = h.readMap("safe");
  assert.equal(map[5], "Home,hello,t,,11,10,,,,,Hello");
  assert.equal(map.filter((l) => l.startsWith("Home,NewElement,")).length, 1);
  h.assertNoErrors(a);
  h.assertNoErrors(b);
  await a.close();
  await b.close();
});

test("undo and redo go back and forth over every kind of change", kTimeout, async () => {
  const map = safetyMap(h.world.agent);
  h.writeMap("undo", map);
  const page = await h.newPage();
  await h.openEditor(page, "undo", "Home");
  const states = [await editState(page)];
  const step = async (what, act) => {
    await act();
    states.push(await editState(page));
    assert.notDeepEqual(states.at(-1), states.at(-2), what + " changed nothing");
  };

  await step("nudge", async () => {
    await nudge(page, "#x1", "ArrowRight");
    await page.keyboard.press("ArrowRight");
  });
  // The two nudges are two steps: the first one is undone alone below.
  states.splice(1, 0, Object.assign({}, states[0], { v1: "Home,hello,t,,10,11,,,,,Hello" }));
  await step("drag", async () => {
    const box = await page.locator("#x2").boundingBox();
    await page.mouse.move(box.x + 3, box.y + 3);
    await page.mouse.down();
    await page.mouse.move(box.x + 53, box.y + 23, { steps: 5 });
    await page.mouse.up();
  });
  await step("add", async () => {
    // The new element lands where the page was last pressed.
    await page.mouse.click(600, 300);
    const sent = await h.posting(page, () => menuButtonEntry(page, "Add Element"));
    assert.equal(sent[0][1], "Ad,300,600");
  });
  await step("modify", async () => {
    await h.elementMenuEntry(page, "x3", "Modify this element");
    await page.locator("#menu2 input[name=url]").fill("Changed");
    await h.posting(page, () => page.locator("#menu2 input[name=dod]").click());
  });
  await step("copy", async () => {
    await h.elementMenuEntry(page, "x3", "Copy element");
    await h.posting(page, () => page.locator("#menu2 input[name=dod]").click());
  });
  await step("delete", async () => {
    await h.posting(page, () => h.elementMenuEntry(page, "x1", "Delete this element"));
  });
  await step("HREF added", async () => {
    await h.mainMenuEntry(page, "Modify HREFs");
    await page.locator("#mupdh input[name=mupdhind]").fill("");
    await page.locator("#mupdh input[name=mupdhval]").fill("other.html");
    await h.posting(page, () => page.locator("#mupdh input[name=mupdhad]").click());
  });
  await step("SNMP test changed", async () => {
    await h.mainMenuEntry(page, "Modify SNMPs");
    await page.locator("#mupds select[name=mupdslst]").selectOption("0");
    await page.locator("#mupds input[name=mupdsimb]").fill("/images/other.svg");
    await h.posting(page, () => page.locator("#mupds input[name=mupdsmo]").click());
  });
  await step("title", async () => {
    await h.mainMenuEntry(page, "Modify Title, Background");
    await page.locator("#menum2 input[name=titl]").fill("Renamed");
    await h.posting(page, () => page.locator("#menum2 input[name=dob]").click());
  });
  await shot(page, "undo-before");

  // Undo all the way back, by the keys and the menu in turn; a change made
  // in the page comes back in the page, any other with a post.
  for (let i = states.length - 1; i > 0; i--) {
    const inPage = i <= 3;
    const undo = i % 2 ? () => page.keyboard.press("Control+z") : () => h.mainMenuEntry(page, "Undo");
    if (inPage) await undo(); else await h.posting(page, undo);
    assert.deepEqual(await editState(page), states[i - 1], "undo to state " + (i - 1));
  }
  assert.equal((await h.status(page)).unsaved, false, "back where the file is");
  const positions = await page.locator("#x1").boundingBox();
  assert.deepEqual([positions.x, positions.y], [10, 10]);
  await page.keyboard.press("Control+z");
  assert.equal((await h.status(page)).message, "Nothing to undo.");

  // And forward again, by Ctrl+Y, Ctrl+Shift+Z and the menu.
  const redos = [() => page.keyboard.press("Control+y"), () => page.keyboard.press("Control+Shift+z"),
    () => h.mainMenuEntry(page, "Redo")];
  for (let i = 1; i < states.length; i++) {
    const redo = redos[i % 3];
    if (i <= 3) await redo(); else await h.posting(page, redo);
    assert.deepEqual(await editState(page), states[i], "redo to state " + i);
  }
  assert.equal(await page.title(), "* Renamed");
  assert.equal((await h.status(page)).unsaved, true);
  await shot(page, "redo-after");

  // A new change drops what could be redone.
  await h.posting(page, () => page.keyboard.press("Control+z"));
  await nudge(page, "#x1", "ArrowUp");
  await page.keyboard.press("Control+y");
  assert.equal((await h.status(page)).message, "Nothing to redo.");

  // Discard returns to the map file, and can itself be undone.
  const beforeDiscard = await editState(page);
  await h.posting(page, () => h.mainMenuEntry(page, "Discard changes"));
  assert.match(page.dialogs.at(-1).message, /Discard every unsaved change/);
  assert.deepEqual(await editState(page), states[0]);
  assert.equal((await h.status(page)).unsaved, false);
  assert.equal(await page.title(), "Home page");
  await h.posting(page, () => page.keyboard.press("Control+z"));
  assert.deepEqual(await editState(page), beforeDiscard);
  assert.deepEqual(h.readMap("undo"), map, "nothing was saved");
  h.assertNoErrors(page);
  await page.close();
});

test("history: an overwritten map and a deleted map come back", kTimeout, async () => {
  const map = safetyMap(h.world.agent);
  h.writeMap("hist", map);
  const page = await h.newPage();
  await h.openEditor(page, "hist", "Lab");
  await page.locator("#x2").click();
  await page.keyboard.press("Escape");
  await page.keyboard.press("Shift+ArrowDown");
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  const saved = h.readMap("hist");
  assert.notDeepEqual(saved, map);

  await h.mainMenuEntry(page, "History of this map");
  const options = await page.locator("#mhist select[name=hver] option").allTextContents();
  assert.equal(options.length, 1);
  assert.match(options[0], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC, \d+ bytes$/);
  await page.locator("#mhist select[name=hver]").selectOption({ index: 0 });
  await shot(page, "history-form");
  const sent = await h.posting(page, () => page.locator("#mhist input[name=hisre]").click());
  assert.match(sent[0][1], /^Rs,\d{8}T\d{6}\.\d{9}Z$/);
  assert.match(page.dialogs.at(-1).message, /Replace the map file 'hist' with its version of/);
  assert.deepEqual(h.readMap("hist"), map);
  assert.match((await h.status(page)).message, /^'hist' restored to its version of /);
  assert.equal((await h.status(page)).unsaved, false);
  assert.equal(await page.title(), "Lab page");
  assert.equal(await page.locator("#mhist select[name=hver] option").count(), 2);

  // Deleted, the map is offered by the editor without a map name.
  await h.posting(page, () => h.mainMenuEntry(page, "Delete file"));
  assert.equal(h.readMap("hist"), null);
  await page.goto(h.world.base + "/cgi-bin/korvadexed");
  const row = page.locator("#deletedmaps tr", { hasText: "hist" });
  assert.equal(await row.locator("option").count(), 3);
  await shot(page, "deleted-maps");
  await Promise.all([page.waitForNavigation(), row.locator("input[type=submit]").click()]);
  await h.editorReady(page);
  assert.deepEqual(h.readMap("hist"), map);
  assert.match((await h.status(page)).message, /^'hist' restored to its version of /);
  h.assertNoErrors(page);
  await page.close();
});

test("values that would break the map are refused where they are typed", kTimeout, async () => {
  const map = safetyMap(h.world.agent);
  h.writeMap("checks", map);
  const page = await h.newPage();
  await h.openEditor(page, "checks", "Home");
  const refusals = [
    // [form div, how it opens, fields, the field refused, why, its submit]
    ["menum2", () => h.mainMenuEntry(page, "Modify Title, Background"), { refr: "abc" }, "refr",
      /whole number of seconds/, "input[name=dob]"],
    ["menum2", () => h.mainMenuEntry(page, "Modify Title, Background"), { refr: "-5" }, "refr",
      /whole number of seconds/, "input[name=dob]"],
    ["menumPg", () => h.mainMenuEntry(page, "New page"), { page: "p".repeat(49), refr: "" }, "page",
      /at most 48 characters/, "input[name=dob]"],
    ["menu2", () => h.elementMenuEntry(page, "x1", "Modify this element"), { fcol: "notacolour" }, "fcol",
      /'notacolour' is no colour/, "input[name=dod]"],
    ["menu2", () => h.elementMenuEntry(page, "x1", "Modify this element"), { bcol: "#abcd" }, "bcol",
      /is no colour/, "input[name=dod]"],
    ["menu2", () => h.elementMenuEntry(page, "x1", "Modify this element"), { kxwidth: "6.5" }, "kxwidth",
      /Width must be a whole number/, "input[name=dod]"],
    ["mupds", async () => {
      await h.mainMenuEntry(page, "Modify SNMPs");
      await page.locator("#mupds select[name=mupdslst]").selectOption("0");
    }, { mupdsoid: "sysUpTime.0" }, "mupdsoid", /dotted numbers/, "input[name=mupdsmo]"]
  ];
  for (const [div, open, fields, refusedField, why, submit] of refusals) {
    await open();
    for (const [name, value] of Object.entries(fields)) {
      await page.locator("#" + div + " input[name=" + name + "]").fill(value);
    }
    const posts = page.posts.length;
    assert.match(await h.expectDialog(page, () => page.locator("#" + div + " " + submit).click()), why, div);
    assert.equal(page.posts.length, posts, div + ": nothing posted");
    const note = page.locator("#" + div + " input[name=" + refusedField + "] ~ .kx-fielderr").first();
    assert.ok(await note.isVisible(), div + ": the reason stands by the field");
    assert.match(await note.textContent(), why);
    await shot(page, "refused-" + refusedField);
    await page.keyboard.press("Escape");
  }

  // An element may have no name, unless its link puts the name into its
  // target (HREF 0 holds %s).
  await h.elementMenuEntry(page, "x2", "Modify this element");
  await page.locator("#menu2 input[name=nam]").fill("");
  assert.match(await h.expectDialog(page, () => page.locator("#menu2 input[name=dod]").click()),
    /HREF 0 \(korvadex\?safe\+%s\) puts the element's name in place of %s: enter a name/);
  await page.keyboard.press("Escape");

  // An SNMP Test element needs an agent the viewer can ask.
  await h.elementMenuEntry(page, "x2", "Modify this element");
  await page.locator("#menu2 select[name=etype]").selectOption("SNMP Test");
  await page.locator("#menu2 input[name=nam]").fill("not an address");
  assert.match(await h.expectDialog(page, () => page.locator("#menu2 input[name=dod]").click()),
    /'not an address' is no SNMP agent/);
  // Typing again takes the reason away; a good agent goes through.
  await page.locator("#menu2 input[name=nam]").fill("udp6:[::1]:161");
  assert.ok(!(await page.locator("#menu2 input[name=nam] ~ .kx-fielderr").first().isVisible()));
  const sent = await h.posting(page, () => page.locator("#menu2 input[name=dod]").click());
  assert.equal(sent[0][1], "Mo,2,udp6:[::1]:161,S,0,40,10,,,,,to the lab");
  assert.deepEqual(h.readMap("checks"), map);
  h.assertNoErrors(page);
  await page.close();
});

test("deleting an HREF or SNMP test in use names every element that uses it", kTimeout, async () => {
  const map = safetyMap(h.world.agent);
  h.writeMap("inuse", map);
  const page = await h.newPage();
  await h.openEditor(page, "inuse", "Home");
  page.answer = false;
  await h.mainMenuEntry(page, "Modify SNMPs");
  await page.locator("#mupds select[name=mupdslst]").selectOption("0");
  const question = await h.expectDialog(page, () => page.locator("#mupds input[name=mupdsde]").click());
  assert.match(question, new RegExp("It is in use by 1 element\\(s\\), which will show no test:\\n" +
    "- page 'Lab': element 1 '127\\.0\\.0\\.1:\\d+'$"));
  await page.keyboard.press("Escape");
  await h.mainMenuEntry(page, "Modify HREFs");
  const href = await h.expectDialog(page, () => page.locator("#mupdh input[name=mupdhde]").click());
  assert.match(href, /It is in use by 2 element\(s\), which will link nowhere:\n- page 'Home': element 2 'Lab'\n- page 'Lab': element 2 'Home'$/);
  assert.equal(page.posts.length, 0);
  assert.deepEqual(h.readMap("inuse"), map);
  h.assertNoErrors(page);
  await page.close();
});

test("the address follows the page, the viewer opens from the menu, and the page without a map works",
  kTimeout, async () => {
  const map = safetyMap(h.world.agent);
  h.writeMap("addr", map);
  const page = await h.newPage();
  await h.openEditor(page, "addr", "Home");
  await h.mainMenu(page);
  await h.posting(page, () => page.locator("#menum select[name=page]").selectOption("Lab"));
  assert.equal(page.url(), h.world.base + "/cgi-bin/korvadexed?addr+Lab");

  const popup = page.context().waitForEvent("page");
  await h.mainMenuEntry(page, "View this page");
  const viewer = await popup;
  await viewer.waitForLoadState("load");
  assert.equal(viewer.url(), h.world.base + "/cgi-bin/korvadex?addr+Lab");
  assert.equal(await viewer.title(), "Lab page");
  await viewer.close();

  // A new element lands where the page was last pressed (the right-click
  // that opened the menu); after that, without a press on the page, at the
  // usual place, each off the one before.
  const places = [];
  for (let i = 0; i < 3; i++) {
    const sent = await h.posting(page, () => menuButtonEntry(page, "Add Element"));
    places.push(sent[0][1]);
  }
  assert.deepEqual(places, ["Ad,760,1200", "Ad,410,370", "Ad,430,390"]);

  // The editor without a map name: its form and no menu that cannot work.
  const bare = await h.newPage();
  await bare.goto(h.world.base + "/cgi-bin/korvadexed");
  assert.equal(await bare.locator("#menum").count(), 0);
  await bare.mouse.click(600, 400, { button: "right" });
  await shot(bare, "no-map");
  h.assertNoErrors(bare);
  await bare.close();
  h.assertNoErrors(page);
  await page.close();
});
