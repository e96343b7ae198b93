// The link form, the colour scale editor and the legend from the palette in
// Chromium, against the real editor, viewer and SNMP agent: what each
// writes into the map file, what it refuses (the file unchanged), what the
// viewer then shows, and undo.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test, before, after } = require("node:test");
const h = require("./harness");

const kTimeout = { timeout: 180000 };
const kShots = path.join(h.kArtifactDir, "link_forms");
const kDefaultScale = "0 #7fb3d5,1 #2e9d4a,40 #c8c82a,70 #f0a020,90 #e02020,over #9b1fd1," +
  "down #303030,unknown #a0a0a0";

before(async () => {
  await h.startWorld();
  fs.mkdirSync(kShots, { recursive: true });
});
after(async () => { await h.stopWorld(); });

// Two devices joined by a link on the demo agent's uplink, and a legend.
function linkMap(extraTable) {
  const a = h.world.agent;
  return [
    "korvadex v1.1,",
    "snmp0,x.html,.1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg",
    "agent," + a + ",2c"
  ].concat(extraTable || []).concat([
    "",
    "L,L,Links,,,",
    "L,up,link,core,north,1,ge-0/0/1,6,rate+middle,," + a + ",demo",
    "L,core,i,,100,100,64,64,,,/images/router.svg",
    "L,north,i,,300,500,72,40,,,/images/switch.svg",
    "L,key,legend,,420,40,,,,#ffffff,<b>Load</b>",
    ""
  ]);
}

// The viewer's page of the map, asked from the editor's tab.
async function viewerPage(page, map) {
  return page.evaluate(async (m) => (await fetch("korvadex?" + m + "+L", { cache: "no-store" })).text(), map);
}

// Saves, then waits until the canvas shows the viewer's rendering again.
async function saveAndShow(page) {
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  await page.waitForSelector("body[data-links-live='shown']", { state: "attached", timeout: 20000 });
}

test("the link form changes width, labels and bandwidth, refuses a bad bandwidth, and undo takes it back",
  kTimeout, async () => {
    const a = h.world.agent;
    const lines = linkMap();
    h.writeMap("form", lines);
    const page = await h.newPage();
    await h.openEditor(page, "form", "L");
    await page.waitForSelector("body[data-links='1']", { state: "attached" });
    // A click on the link opens its form with the line's fields.
    await page.locator("#kx-links .kx-link-half").first().click();
    const form = page.locator("#kx-linkform");
    await form.waitFor({ state: "visible" });
    assert.match(await form.locator(".kx-head").textContent(), /'up' from core to north/);
    assert.equal(await form.locator("input[name=kxlink-width]").inputValue(), "6");
    assert.equal(await form.locator("input[name=kxlink-ifindex]").inputValue(), "1");
    assert.equal(await form.locator(".kx-ifname").textContent(), "ge-0/0/1");
    assert.equal(await form.locator("input[name=kxlink-agent]").inputValue(), a);
    assert.ok(await form.locator("input[name=kxlink-rate]").isChecked());
    assert.ok(!(await form.locator("input[name=kxlink-percent]").isChecked()));
    // A bandwidth that is no bits per second is refused with a sentence;
    // nothing is posted and the line stays.
    const posts = page.posts.length;
    await form.locator("input[name=kxlink-bandwidth]").fill("100M/20X");
    await form.locator("button[name=kxlinkok]").click();
    assert.match(await form.locator(".kx-testresult").textContent(), /'20X' is not bits per second/);
    assert.ok(await form.isVisible());
    await form.locator("input[name=kxlink-width]").fill("41");
    await form.locator("input[name=kxlink-bandwidth]").fill("100M/20M");
    await form.locator("button[name=kxlinkok]").click();
    assert.match(await form.locator(".kx-testresult").textContent(), /from 1 to 40/);
    assert.equal(page.posts.length, posts);
    assert.equal((await h.resultsState(page)).v1, lines[5]);
    assert.deepEqual(h.readMap("form"), lines);
    await page.screenshot({ path: path.join(kShots, "link_form.png") });
    // Width, labels and bandwidth as the operator sets them.
    await form.locator("input[name=kxlink-width]").fill("12");
    await form.locator("input[name=kxlink-percent]").check();
    await form.locator("input[name=kxlink-middle]").uncheck();
    await h.posting(page, () => form.locator("button[name=kxlinkok]").click());
    const changed = "L,up,link,core,north,1,ge-0/0/1,12,rate+percent,100M/20M," + a + ",demo";
    assert.equal((await h.resultsState(page)).v1, changed);
    assert.equal((await h.status(page)).unsaved, true);
    await saveAndShow(page);
    const saved = h.readMap("form");
    assert.deepEqual(saved, lines.slice(0, 5).concat([changed]).concat(lines.slice(6)));
    // The viewer draws it 12 pixels wide with a label a half, in per cent
    // of the stated bandwidth; the canvas shows its labels.
    const viewed = await viewerPage(page, "form");
    const block = /<div id="link1"[^>]*>[\s\S]*?\n<\/div>/.exec(viewed);
    assert.ok(block, viewed);
    assert.match(block[0], /;height:12px;background:/);
    const labels = await page.locator("#kx-links .kx-link-label").allTextContents();
    assert.equal(labels.length, 2, labels.join("|"));
    for (const label of labels) assert.match(label, /b\/s \d+(\.\d+)?%$|^\?$/);
    const half = await page.locator("#kx-links .kx-link-half").first().evaluate((d) => d.style.height);
    assert.equal(half, "12px");
    // Undo takes the form's change back (a page to save again).
    await h.posting(page, () => page.keyboard.press("Control+z"));
    assert.equal((await h.resultsState(page)).v1, lines[5]);
    await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
    assert.deepEqual(h.readMap("form"), lines);
    // Delete in the form deletes the link, after asking.
    await page.locator("#kx-links .kx-link-half").first().click();
    await form.waitFor({ state: "visible" });
    await h.posting(page, () => form.locator("button[name=kxlinkdelete]").click());
    assert.ok(page.dialogs.some((d) => /Delete the link 'up'\?/.test(d.message)));
    await page.waitForSelector("body[data-links='0']", { state: "attached" });
    h.assertNoErrors(page);
    await page.close();
  });

test("the link form picks the interface again from the agent's list", kTimeout, async () => {
  const a = h.world.agent;
  h.writeMap("pick", linkMap());
  const page = await h.newPage();
  await h.openEditor(page, "pick", "L");
  await page.waitForSelector("body[data-links='1']", { state: "attached" });
  await page.locator("#kx-links .kx-link-half").first().click();
  const form = page.locator("#kx-linkform");
  await form.waitFor({ state: "visible" });
  await form.locator("button[name=kxlinkpick]").click();
  await page.waitForSelector("#kx-link-picker[data-listed='2']", { state: "attached", timeout: 20000 });
  await page.locator("#kx-link-picker select").selectOption("2");
  await page.locator("#kx-link-picker button[name=kxifok]").click();
  assert.equal(await form.locator("input[name=kxlink-ifindex]").inputValue(), "2");
  assert.equal(await form.locator(".kx-ifname").textContent(), "ge-0/0/2");
  await h.posting(page, () => form.locator("button[name=kxlinkok]").click());
  assert.equal((await h.resultsState(page)).v1, "L,up,link,core,north,2,ge-0/0/2,6,rate+middle,," + a + ",demo");
  // A typed ifIndex names no interface.
  await page.locator("#kx-links .kx-link-half").first().click();
  await form.locator("input[name=kxlink-ifindex]").fill("1");
  await h.posting(page, () => form.locator("input[name=kxlink-ifindex]").press("Enter"));
  assert.equal((await h.resultsState(page)).v1, "L,up,link,core,north,1,,6,rate+middle,," + a + ",demo");
  h.assertNoErrors(page);
  await page.close();
});

// The scale form's band rows: [from, colour] each.
async function bandRows(page) {
  return page.locator("#kx-scaleform .kx-scalebands .kx-scaleband").evaluateAll((rows) => rows.map((r) =>
    Array.from(r.querySelectorAll("input")).map((i) => i.value)));
}

test("the scale editor writes the scale line, refuses a bad one, and Default removes it", kTimeout, async () => {
  const lines = linkMap();
  h.writeMap("scale", lines);
  const page = await h.newPage();
  await h.openEditor(page, "scale", "L");
  await page.waitForSelector("body[data-links='1']", { state: "attached" });
  assert.equal((await h.resultsState(page)).linkscale, undefined, "no scale line, no field");
  // From the main menu; the form shows the default scale.
  await h.mainMenuEntry(page, "Link colour scale");
  const form = page.locator("#kx-scaleform");
  await form.waitFor({ state: "visible" });
  assert.deepEqual(await bandRows(page),
    [["0", "#7fb3d5"], ["1", "#2e9d4a"], ["40", "#c8c82a"], ["70", "#f0a020"], ["90", "#e02020"]]);
  assert.equal(await form.locator("input[name=kxscale-over]").inputValue(), "#9b1fd1");
  // Bands going down, and a colour that is none, are refused with a
  // sentence; the page's state is unchanged.
  await form.locator("input[name=kxband-from-3]").fill("30");
  await form.locator("button[name=kxscaleok]").click();
  assert.match(await form.locator(".kx-testresult").textContent(), /Band 4 starts at 30 %, which is not above band 3/);
  await form.locator("input[name=kxband-from-3]").fill("70");
  await form.locator("input[name=kxband-colour-1]").fill("#12345");
  await form.locator("button[name=kxscaleok]").click();
  assert.match(await form.locator(".kx-testresult").textContent(), /Band 2: '#12345' is no colour/);
  assert.equal((await h.resultsState(page)).linkscale, undefined);
  assert.equal((await h.status(page)).unsaved, false);
  // A band's colour changed and a band added above the last.
  await form.locator("input[name=kxband-colour-1]").fill("#2e9d4a");
  await form.locator("input[name=kxband-colour-2]").fill("#ffff00");
  await form.locator("button[name=kxbandadd]").click();
  assert.deepEqual((await bandRows(page))[5], ["95", "#e02020"]);
  await form.locator("input[name=kxband-colour-5]").fill("black");
  await page.screenshot({ path: path.join(kShots, "scale_form.png") });
  await form.locator("button[name=kxscaleok]").click();
  await form.waitFor({ state: "hidden" });
  const scale = "0 #7fb3d5,1 #2e9d4a,40 #ffff00,70 #f0a020,90 #e02020,95 black,over #9b1fd1,down #303030," +
    "unknown #a0a0a0";
  assert.equal((await h.resultsState(page)).linkscale, scale);
  assert.equal((await h.status(page)).unsaved, true);
  await saveAndShow(page);
  assert.deepEqual(h.readMap("scale"), lines.slice(0, 3).concat(["scale," + scale]).concat(lines.slice(3)));
  // The viewer's legend (on the canvas) shows the new bands.
  const legend = await page.locator("#kx-links .kx-legend").textContent();
  assert.match(legend, /90 - 95 %/);
  assert.match(legend, /95 - 100 %/);
  const viewed = await viewerPage(page, "scale");
  assert.match(viewed, /background:#ffff00;margin-right:6px"><\/span>40 - 70 %/);
  // The answer page carries the line, and the form opens on it.
  assert.equal((await h.resultsState(page)).linkscale, scale);
  await page.locator("button[name=kxscale]").click();
  await form.waitFor({ state: "visible" });
  assert.equal((await bandRows(page)).length, 6);
  // Undo takes the scale back (the page posts its earlier state).
  await form.locator("button[name=kxscalecancel]").click();
  await h.posting(page, () => page.keyboard.press("Control+z"));
  assert.equal((await h.resultsState(page)).linkscale || "", "");
  await h.posting(page, () => page.keyboard.press("Control+y"));
  assert.equal((await h.resultsState(page)).linkscale, scale);
  // Default removes the line: the viewer's default applies.
  await page.locator("button[name=kxscale]").click();
  await form.locator("button[name=kxscaledefault]").click();
  await form.waitFor({ state: "hidden" });
  assert.equal((await h.resultsState(page)).linkscale, "");
  await saveAndShow(page);
  assert.deepEqual(h.readMap("scale"), lines);
  assert.equal((await h.resultsState(page)).linkscale, undefined);
  assert.match(await page.locator("#kx-links .kx-legend").textContent(), /90 - 100 %/);
  h.assertNoErrors(page);
  await page.close();
});

test("a map's scale line opens in the form and a changed band replaces it in place", kTimeout, async () => {
  const lines = linkMap(["scale,0 #fff,50 green,over purple,down #333,unknown #aaa"]);
  h.writeMap("own", lines);
  const page = await h.newPage();
  await h.openEditor(page, "own", "L");
  await page.locator("button[name=kxscale]").click();
  const form = page.locator("#kx-scaleform");
  await form.waitFor({ state: "visible" });
  assert.deepEqual(await bandRows(page), [["0", "#fff"], ["50", "green"]]);
  // A band removed.
  await form.locator("button[name=kxband-remove-1]").click();
  await form.locator("button[name=kxscaleok]").click();
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  const saved = h.readMap("own");
  assert.deepEqual(saved, lines.slice(0, 3).concat(["scale,0 #fff,over purple,down #333,unknown #aaa"])
    .concat(lines.slice(4)));
  h.assertNoErrors(page);
  await page.close();
});

test("the palette's legend is placed where the page is clicked, with its caption form", kTimeout, async () => {
  const all = linkMap();
  const lines = all.filter((l) => !/,legend,/.test(l));
  h.writeMap("legend", lines);
  const page = await h.newPage();
  await h.openEditor(page, "legend", "L");
  await page.waitForSelector("body[data-links='1']", { state: "attached" });
  assert.equal(await page.locator("#kx-links .kx-legend").count(), 0);
  await page.locator("button[name=kxpalette]").click();
  const kind = page.locator("button[name=add-legend]");
  await kind.waitFor({ state: "visible" });
  assert.match(await kind.getAttribute("title"), /Legend of link colours/);
  await kind.click();
  await h.posting(page, () => page.mouse.click(700, 520));
  // The answer opens the new legend's form.
  const form = page.locator("#kx-legendform");
  await form.waitFor({ state: "visible" });
  assert.equal(await form.locator("input[name=kxlegend-caption]").inputValue(), "<b>Link load</b>");
  assert.equal(await form.locator("input[name=kxlegend-top]").inputValue(), "520");
  assert.equal(await form.locator("input[name=kxlegend-left]").inputValue(), "700");
  // A bad size is refused; then the caption and size change.
  await form.locator("input[name=kxlegend-width]").fill("wide");
  await form.locator("button[name=kxlegendok]").click();
  assert.match(await form.locator(".kx-testresult").textContent(), /The width must be a whole number/);
  await form.locator("input[name=kxlegend-width]").fill("180");
  await form.locator("input[name=kxlegend-caption]").fill("<i>Traffic</i>, in per cent");
  await h.posting(page, () => form.locator("button[name=kxlegendok]").click());
  // The canvas draws it with its caption.
  const drawn = page.locator("#kx-links .kx-legend");
  assert.equal(await drawn.count(), 1);
  assert.equal(await drawn.locator("i").textContent(), "Traffic");
  assert.equal(await drawn.evaluate((d) => d.style.width), "180px");
  await saveAndShow(page);
  const made = "L,legend,legend,,520,700,180,,,#ffffff,<i>Traffic</i>, in per cent";
  assert.deepEqual(h.readMap("legend"), lines.slice(0, -1).concat([made, ""]));
  // Saved, the canvas shows the viewer's legend: the caption and the scale.
  const live = await drawn.textContent();
  assert.match(live, /Traffic, in per cent/);
  assert.match(live, /over 100 %/);
  await page.screenshot({ path: path.join(kShots, "legend.png") });
  // A click on it opens its form again.
  await drawn.click();
  await form.waitFor({ state: "visible" });
  assert.equal(await form.locator("input[name=kxlegend-width]").inputValue(), "180");
  h.assertNoErrors(page);
  await page.close();
});
