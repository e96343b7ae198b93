// Links on the editor's canvas in Chromium: drawn between their elements,
// following a moved element, shown in the viewer's colours once saved, and
// drawn with the link tool; the map file keeps link lines as they are.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test, before, after } = require("node:test");
const h = require("./harness");

const kTimeout = { timeout: 180000 };
const kShots = path.join(h.kArtifactDir, "links");
// What links.js draws for a link not shown live.
const kGrey = "rgb(160, 160, 160)";

before(async () => {
  await h.startWorld();
  fs.mkdirSync(kShots, { recursive: true });
});
after(async () => { await h.stopWorld(); });

// A page of two devices joined by a link on the demo agent's uplink, and
// an SNMP Test element of that agent.
function linkMap() {
  const a = h.world.agent;
  return [
    "korvadex v1.1,",
    "snmp0,x.html,.1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg",
    "agent," + a + ",2c",
    "",
    "L,L,Links,,,",
    "L,up,link,core,north,1,ge-0/0/1,6,rate+middle,," + a + ",demo",
    "L,core,i,,100,100,64,64,,,/images/router.svg",
    "L,north,i,,300,500,72,40,,,/images/switch.svg",
    "L," + a + ",S,0,100,300,,,,,demo",
    "L,key,legend,,420,40,,,,#ffffff,<b>Load</b>",
    ""
  ];
}

// The style of every half drawn, in order: [left, top, colour].
async function halves(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#kx-links .kx-link-half"))
    .map((d) => [d.style.left, d.style.top, d.style.backgroundColor || d.style.borderTopColor, d.title]));
}

test("a link follows its elements and shows the viewer's colours", kTimeout, async () => {
  const lines = linkMap();
  h.writeMap("links", lines);
  const page = await h.newPage();
  const viewerAsked = [];
  page.on("request", (r) => { if (/\/cgi-bin\/korvadex\?/.test(r.url())) viewerAsked.push(r.url()); });
  await h.openEditor(page, "links", "L");
  await page.waitForSelector("body[data-links='1']", { state: "attached" });
  // From the middle of core (132, 132) and of north (536, 320).
  let drawn = await halves(page);
  assert.equal(drawn.length, 2);
  assert.deepEqual(drawn.map((d) => d.slice(0, 2)), [["132px", "129px"], ["536px", "317px"]]);
  // The viewer's rendering gives the halves their load's colours.
  await page.waitForSelector("body[data-links-live='shown']", { state: "attached", timeout: 20000 });
  await page.waitForSelector("body[data-live=shown]", { state: "attached" });
  // The live values and the links share one view of the page: each view
  // asks the agents.
  assert.equal(viewerAsked.length, 1, viewerAsked.join("\n"));
  drawn = await halves(page);
  for (const d of drawn) {
    assert.notEqual(d[2], kGrey, "a saved link on a live agent is not grey");
    assert.match(d[3], /ge-0\/0\/1 "uplink to North"/);
    assert.ok(!d[3].includes("demo,"), "no community in a tooltip");
  }
  // Its rates stand in the middle, as the viewer draws them.
  const labels = await page.locator("#kx-links .kx-link-label").allTextContents();
  assert.equal(labels.length, 1);
  assert.match(labels[0], /^\d[\d.]* [kMG]?b\/s \| \d[\d.]* [kMG]?b\/s$/);
  // The legend shows the scale in use under its caption.
  const legend = await page.locator("#kx-links .kx-legend").textContent();
  assert.match(legend, /Load/);
  assert.match(legend, /over 100 %/);
  await page.screenshot({ path: path.join(kShots, "live.png") });
  // Moving north moves the link's end.
  await page.evaluate(() => {
    const ed = window.korvadexEditor;
    const rec = ed.st.elements.filter((r) => r.name === "north")[0];
    ed.placeElement(rec, 600, 400);
  });
  await page.waitForFunction(() => {
    const d = document.querySelectorAll("#kx-links .kx-link-half")[1];
    return d && d.style.left === "636px";
  });
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  const saved = h.readMap("links");
  assert.ok(saved.includes(lines[5]), "the link line is saved as it was");
  assert.ok(saved.includes("agent," + h.world.agent + ",2c"), "the agent line is kept");
  assert.ok(saved.includes("L,north,i,,400,600,72,40,,,/images/switch.svg"));
  h.assertNoErrors(page);
  await page.close();
});

test("the link tool draws a link from one element to another", kTimeout, async () => {
  const lines = linkMap();
  h.writeMap("tool", lines);
  const page = await h.newPage();
  await h.openEditor(page, "tool", "L");
  await page.waitForSelector("body[data-links='1']", { state: "attached" });
  // The agent comes from the SNMP element at the link's other end; the
  // interface is picked by its name from what the agent lists.
  await page.locator("button[name=kxlink]").click();
  await page.locator("#x1").click();
  await page.locator("#x3").click();
  await page.waitForSelector("#kx-link-picker[data-listed='2']", { state: "attached", timeout: 20000 });
  const offered = await page.locator("#kx-link-picker select option").allTextContents();
  assert.deepEqual(offered.map((t) => t.split("  ")[0]), ["ge-0/0/1", "ge-0/0/2"]);
  assert.match(offered[1], /uplink to South/);
  await page.locator("#kx-link-picker select").selectOption("2");
  await page.screenshot({ path: path.join(kShots, "picker.png") });
  await h.posting(page, () => page.locator("#kx-link-picker button[name=kxifok]").click());
  await page.waitForSelector("body[data-links='2']", { state: "attached" });
  // The answer opens the new link's form (link_form.js).
  const form = page.locator("#kx-linkform");
  await form.waitFor({ state: "visible" });
  assert.match(await form.locator(".kx-head").textContent(), new RegExp("from core to " + h.world.agent));
  assert.equal(await form.locator("input[name=kxlink-ifindex]").inputValue(), "2");
  await form.locator("button[name=kxlinkcancel]").click();
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  const a = h.world.agent;
  const saved = h.readMap("tool");
  const made = "L,core-" + a + ",link,core," + a + ",2,ge-0/0/2,,rate+middle,," + a + ",demo";
  assert.ok(saved.includes(made), "the new link line:\n" + saved.join("\n"));
  // It stands right after the element it starts at.
  assert.equal(saved[saved.indexOf(made) - 1], lines[6]);
  // Undo takes it back.
  await page.keyboard.press("Control+z");
  await page.waitForSelector("body[data-links='1']", { state: "attached" });
  // An agent typed with a comma is refused in words: the line would take
  // the rest as the community.
  await page.evaluate(() => {
    const answers = ["10.0.0.1,evil", "demo"];
    window.prompt = () => answers.shift();
  });
  await page.locator("button[name=kxlink]").click();
  await page.locator("#x1").click();
  await page.locator("#x2").click();
  await page.waitForFunction(() => /is no SNMP agent/.test(document.querySelector("#kx-status .kx-msg").textContent),
    null, { timeout: 10000 });
  assert.equal(await page.locator("#kx-link-picker").count(), 0);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("kx-linking")), false);
  // Between two pictures the agent is asked for; a typed ifIndex still
  // works.
  await page.evaluate((agent) => {
    const answers = [agent, "demo"];
    window.prompt = () => answers.shift();
  }, a);
  // The palette's Link starts the same tool.
  if (!(await page.locator("#kx-palette").isVisible())) await page.locator("button[name=kxpalette]").click();
  await page.locator("#kx-palette button[name=add-link]").click();
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("kx-linking")), true);
  await page.locator("#x1").click();
  await page.locator("#x2").click();
  await page.waitForSelector("#kx-link-picker[data-listed]", { state: "attached", timeout: 20000 });
  await page.locator("#kx-link-picker input[name=kxiftyped]").fill("1");
  await h.posting(page, () => page.locator("#kx-link-picker button[name=kxifok]").click());
  await h.posting(page, () => h.mainMenuEntry(page, "Save All"));
  assert.ok(h.readMap("tool").includes("L,core-north,link,core,north,1,,,rate+middle,," + a + ",demo"),
    h.readMap("tool").join("\n"));
  h.assertNoErrors(page);
  await page.close();
});

test("the interface list is for the editor's own pages, by POST", kTimeout, async () => {
  const a = h.world.agent;
  const page = await h.newPage();
  await h.openEditor(page, "tool", "L");
  const answers = await page.evaluate(async (agent) => {
    const body = "agent=" + encodeURIComponent(agent) + "&community=demo";
    const post = await fetch("korvadexed?list=interfaces", { method: "POST", body: body,
      headers: { "Content-Type": "application/x-www-form-urlencoded" } });
    const get = await fetch("korvadexed?list=interfaces");
    const wrong = await fetch("korvadexed?list=interfaces", { method: "POST",
      body: "agent=" + encodeURIComponent(agent) + "&community=wrong",
      headers: { "Content-Type": "application/x-www-form-urlencoded" } });
    return [post.status, await post.json(), get.status, await wrong.json()];
  }, a);
  assert.equal(answers[0], 200);
  assert.deepEqual(answers[1].interfaces.map((f) => [f.index, f.name, f.alias, f.speed]),
    [["1", "ge-0/0/1", "uplink to North", "1000"], ["2", "ge-0/0/2", "uplink to South", "1000"]]);
  assert.equal(answers[2], 403);
  assert.equal(answers[3].interfaces.length, 0);
  assert.notEqual(answers[3].error, "");
  await page.close();
});
