// Building pages quickly in Chromium: the palette, copy and paste, the
// page message's kind, one element nudged and dragged, the SNMP form and
// its Test now against the demo agent. Each scenario checks the posted
// fields and the map file on disk.
"use strict";

const assert = require("node:assert/strict");
const { test, before, after } = require("node:test");
const h = require("./harness");

const kTimeout = { timeout: 180000 };
const kOnePage = ["korvadex v1.1,", "", "Home,Home,Home,,0,", ""];

before(async () => { await h.startWorld(); });
after(async () => { await h.stopWorld(); });

// Shows the palette (the tools bar's Add) unless it is shown; true when it
// took a click.
async function openPalette(page) {
  if (await page.locator("#kx-palette").isVisible()) return false;
  await page.locator("button[name=kxpalette]").click();
  await page.locator("#kx-palette").waitFor({ state: "visible" });
  return true;
}

// Chooses a kind in the palette and clicks the page at (x, y); waits for
// the answer. Gives the posted fields.
async function placeKind(page, kind, x, y) {
  await openPalette(page);
  await page.locator("button[name=add-" + kind + "]").click();
  return h.posting(page, () => page.mouse.click(x, y));
}

// The posted fields whose names match `re`, as name -> value.
function fieldsLike(sent, re) {
  const out = {};
  for (const [n, v] of sent) if (re.test(n)) out[n] = v;
  return out;
}

test("the palette puts each kind where the page is clicked, selected, with its form open", kTimeout, async () => {
  const page = await h.newPage();
  h.writeMap("pal", kOnePage.slice(0, 3).concat(["Lab,Lab,Lab,,0,", ""]));
  await h.openEditor(page, "pal", "Home");
  // The link tool's place is kept, empty until that tool fills it.
  assert.equal(await page.locator("button[name=add-link]").count(), 1);
  assert.equal(await page.locator("button[name=add-link]").isVisible(), false);

  // A device asks for its name alone: its label, its picture's name, and
  // its picture by the words in it.
  page.promptAnswers.push("core switch");
  let sent = await placeKind(page, "device", 300, 200);
  assert.equal(page.dialogs.at(-1).type, "prompt");
  assert.equal(fieldsLike(sent, /^cmd$/).cmd, "Fo");
  assert.deepEqual(fieldsLike(sent, /^(v\d+|snmp\d+)$/), {
    snmp0: "korvadex?pal+Home,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg",
    v1: "Home,core switch,i,,200,300,64,64,,,/images/switch.svg",
    v2: "Home,,t,,268,300,,,,,core switch",
    v3: "Home,127.0.0.1,S,0,200,372,,,,,public"
  });
  // The first new element is selected.
  assert.equal(await page.locator("#x1.kx-selected").count(), 1);
  assert.equal((await h.status(page)).unsaved, true);

  const cases = [
    // [kind, x, y, the new element line]
    ["text", 40, 400, "Home,,t,,400,40,,,,,Text"],
    ["value", 120, 400, "Home,127.0.0.1,V,1,400,120,,,,,public"],
    ["button", 220, 400, "Home,Lab,B,0,400,220,,,,,Open Lab"],
    ["pagelink", 320, 400, "Home,Lab,T,0,400,320,,,,,Lab"]
  ];
  for (const [kind, x, y, line] of cases) {
    const n = await page.evaluate(() => window.nels);
    sent = await placeKind(page, kind, x, y);
    assert.equal(fieldsLike(sent, /^v\d+$/)["v" + (n + 1)], line, kind);
    assert.equal(await page.evaluate(() => window.nels), n + 1);
    // Selected, with its form open (the SNMP form for a value).
    assert.equal(await page.locator("#x" + (n + 1) + ".kx-selected").count(), 1);
    await page.locator(kind === "value" ? "#kx-snmpform" : "#menu2").waitFor({ state: "visible" });
    await page.keyboard.press("Escape");
  }
  // The value's test asks without a condition; the button's HREF opens a
  // page of the map by the element's name, and the page link shares it.
  const state = await h.resultsState(page);
  assert.equal(state.href0, "korvadex?pal+%s");
  assert.equal(state.href1, undefined);

  // Escape gives a chosen kind up: the next click adds nothing.
  await openPalette(page);
  await page.locator("button[name=add-text]").click();
  await page.keyboard.press("Escape");
  const posts = page.posts.length;
  await page.mouse.click(600, 500);
  await page.waitForTimeout(300);
  assert.equal(page.posts.length, posts);

  await h.posting(page, () => page.keyboard.press("Control+s"));
  const file = h.readMap("pal");
  assert.ok(file.includes("Home,core switch,i,,200,300,64,64,,,/images/switch.svg"));
  assert.ok(file.includes("snmp0,korvadex?pal+Home,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg"));
  assert.ok(file.includes("snmp1,korvadex?pal+Home,.1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg"));
  assert.ok(file.includes("href0,korvadex?pal+%s"));
  assert.ok(!file.includes("href1,"));
  h.assertNoErrors(page);
  await page.close();
});

test("copy and paste within a page, across pages and maps, with tests renumbered", kTimeout, async () => {
  const page = await h.newPage();
  h.writeMap("src", ["korvadex v1.1,", "href3,korvadex?src+%s",
    "snmp2,l,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg", "",
    "Home,Home,Home,,0,", "Home,agent,S,2,100,100,,,,,demo", "Home,Lab,T,3,100,200,80,,,,Lab",
    "Lab,Lab,Lab,,0,", ""]);
  h.writeMap("dst", ["korvadex v1.1,", "snmp2,theirs,.1.3.6.1.2.1.1.5.0,,", "",
    "Home,Home,Home,,0,", "Home,,t,,10,10,,,,,x", ""]);
  await h.openEditor(page, "src", "Home");

  // Both elements selected with a rectangle, then copied.
  await page.mouse.move(80, 80);
  await page.mouse.down();
  await page.mouse.move(320, 140, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.press("Control+c");
  assert.match((await h.status(page)).message, /2 element\(s\) copied/);

  // Duplicated on the same page: offset, selected, the entries as they are.
  let sent = await h.posting(page, () => page.keyboard.press("Control+d"));
  assert.deepEqual(fieldsLike(sent, /^v[34]$/), {
    v3: "Home,agent,S,2,120,120,,,,,demo", v4: "Home,Lab,T,3,120,220,80,,,,Lab" });
  await page.waitForFunction(() => document.querySelectorAll(".kx-selected, .kx-grouped").length >= 1);

  // Pasted on another page of the map.
  await page.goto(h.world.base + "/cgi-bin/korvadexed?src+Lab");
  await h.editorReady(page);
  sent = await h.posting(page, () => page.keyboard.press("Control+v"));
  assert.deepEqual(fieldsLike(sent, /^v\d+$/), {
    v1: "Lab,agent,S,2,120,120,,,,,demo", v2: "Lab,Lab,T,3,120,220,80,,,,Lab" });

  // Pasted in another map whose test 2 is another test: renumbered; its
  // HREF 3 is free there and keeps its number.
  await h.posting(page, () => page.keyboard.press("Control+s"));
  await h.openEditor(page, "dst", "Home");
  sent = await h.posting(page, () => page.keyboard.press("Control+v"));
  assert.deepEqual(fieldsLike(sent, /^(v\d+|snmp\d+|href\d+)$/), {
    href3: "korvadex?src+%s",
    snmp0: "l,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg",
    snmp2: "theirs,.1.3.6.1.2.1.1.5.0,,",
    v1: "Home,,t,,10,10,,,,,x",
    v2: "Home,agent,S,0,120,120,,,,,demo",
    v3: "Home,Lab,T,3,120,220,80,,,,Lab"
  });
  await h.posting(page, () => page.keyboard.press("Control+s"));
  const dst = h.readMap("dst");
  assert.ok(dst.includes("snmp2,theirs,.1.3.6.1.2.1.1.5.0,,"), "their test kept");
  assert.ok(dst.includes("Home,agent,S,0,120,120,,,,,demo"));

  // Text that is not ours: a clear message, nothing posted.
  const posts = page.posts.length;
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData("text/plain", "hello from elsewhere");
    document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
  });
  assert.match((await h.status(page)).message, /no elements of this editor/);
  assert.equal(page.posts.length, posts);
  h.assertNoErrors(page);
  await page.close();
});

test("a save of a map with a long name clears the unsaved mark; one element nudges and drags", kTimeout, async () => {
  const page = await h.newPage();
  const name = "m".repeat(120);
  h.writeMap(name, ["korvadex v1.1,", "", "Home,Home,Home,,0,", "Home,a,t,,100,100,50,20,,,A", ""]);
  await h.openEditor(page, name, "Home");
  await page.locator("#x1").click();
  await page.keyboard.press("Escape");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowDown");
  assert.equal((await h.resultsState(page)).v1, "Home,a,t,,110,101,50,20,,,A");
  assert.equal((await h.status(page)).unsaved, true);
  // A drag of the one element: the drawing tools' path.
  const box = await page.locator("#x1").boundingBox();
  await page.mouse.move(box.x + 10, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(box.x + 60, box.y + 40, { steps: 6 });
  await page.mouse.up();
  assert.equal((await h.resultsState(page)).v1, "Home,a,t,,140,151,50,20,,,A");
  await h.posting(page, () => page.keyboard.press("Control+s"));
  assert.equal(await page.evaluate(() => window.msgkind), "saved");
  assert.equal((await h.status(page)).unsaved, false);
  assert.ok(h.readMap(name).includes("Home,a,t,,140,151,50,20,,,A"));
  h.assertNoErrors(page);
  await page.close();
});

test("one form per SNMP element: natural conditions, Test now, the agent changed across the map", kTimeout, async () => {
  const page = await h.newPage();
  const agent = h.world.agent;
  h.writeMap("snmpf", ["korvadex v1.1,", "snmp0,korvadex?snmpf+Home,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg", "",
    "Home,Home,Home,,0,", "Home," + agent + ",S,0,100,100,,,,,wrong", "Home," + agent + ",V,0,100,200,,,,,wrong",
    "Home,other,V,0,100,300,,,,,wrong", "Lab,Lab,Lab,,0,", "Lab," + agent + ",S,0,10,10,,,,,wrong", ""]);
  await h.openEditor(page, "snmpf", "Home");
  await h.elementMenuEntry(page, "x1", "Modify this element");
  const form = page.locator("#kx-snmpform");
  await form.waitFor({ state: "visible" });
  const value = (name) => form.locator("input[name=" + name + "]").inputValue();
  assert.deepEqual([await value("kxagent"), await value("kxcommunity"), await value("kxobject"), await value("kxcond")],
    [agent, "wrong", "sysUpTime", "> 0"]);

  // Test now: the reason in words when the community is wrong, the value
  // and the verdict when it is right.
  const result = form.locator(".kx-testresult");
  const testNow = async () => {
    await form.locator("button[name=kxtestnow]").click();
    await page.waitForFunction(() => !/^Asking/.test(document.querySelector("#kx-snmpform .kx-testresult").textContent),
      null, { timeout: 20000 });
    return result.textContent();
  };
  assert.match(await testNow(), /The test fails: no answer within 6 s: agent down, wrong address or wrong community/);
  await form.locator("input[name=kxcommunity]").fill("demo");
  assert.match(await testNow(), /^Answered: \d+\. The test passes\.$/);
  await form.locator("input[name=kxcond]").fill("= up");
  assert.match(await testNow(), /The test fails: the value does not meet the condition/);
  await form.locator("input[name=kxobject]").fill("ifOperStatus");
  assert.match(await testNow(), /needs an instance/);

  // A condition the grammar cannot take is refused in the form: nothing posted.
  const posts = page.posts.length;
  await form.locator("input[name=kxobject]").fill("sysUpTime");
  await form.locator("input[name=kxcond]").fill("> up");
  await form.locator("button[name=kxsnmpok]").click();
  assert.match(await result.textContent(), /can only be compared with = or !=/);
  assert.equal(page.posts.length, posts);

  // Updated: the condition goes to the map in its classic form, and the
  // new community to every element of the map on the same agent: this
  // page's in the page, the other page's in the file at once.
  await form.locator("input[name=kxcond]").fill(">= 1 and < 4000000000");
  const nav = page.waitForNavigation({ waitUntil: "load", timeout: 20000 });
  await form.locator("button[name=kxsnmpok]").click();
  await nav;
  await h.editorReady(page);
  assert.match(page.dialogs.at(-1).message, /1 other element\(s\) of this page, and the other pages' SNMP elements and links \(SNMP elements on Lab\)/);
  assert.ok(h.readMap("snmpf").includes("Lab," + agent + ",S,0,10,10,,,,,demo"));
  assert.ok(h.readMap("snmpf").includes("Home," + agent + ",S,0,100,100,,,,,wrong"));
  const posted = Object.fromEntries(h.decodeForm(page.posts.at(-1).body));
  assert.equal(posted.snmp0, "korvadex?snmpf+Home,1 <= 4000000000 > .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg");
  assert.equal(posted.v1, "Home," + agent + ",S,0,100,100,,,,,demo");
  assert.equal(posted.v2, "Home," + agent + ",V,0,100,200,,,,,demo");
  assert.equal(posted.v3, "Home,other,V,0,100,300,,,,,wrong");
  h.assertNoErrors(page);
  await page.close();
});

test("Test now is refused without a login and from another site", kTimeout, async () => {
  const body = "agent=127.0.0.1&community=demo&test=" + encodeURIComponent(",.1.3.6.1.2.1.1.3.0,,");
  const http = require("node:http");
  const ask = (headers) => new Promise((resolve, reject) => {
    const req = http.request(h.world.base + "/cgi-bin/korvadexed?testnow=1", { method: "POST",
      headers: Object.assign({ "Content-Type": "application/x-www-form-urlencoded",
        "Content-Length": Buffer.byteLength(body) }, headers) }, (res) => {
      let text = "";
      res.on("data", (d) => { text += d; });
      res.on("end", () => resolve({ status: res.statusCode, text }));
    });
    req.on("error", reject);
    req.end(body);
  });
  const auth = { Authorization: "Basic " + Buffer.from("operator:operator").toString("base64") };
  assert.equal((await ask({})).status, 401);
  const cross = await ask(Object.assign({ Origin: "http://elsewhere.example", "Sec-Fetch-Site": "cross-site" }, auth));
  assert.equal(cross.status, 403);
  assert.doesNotMatch(cross.text, /"asked"/);
});

test("two tabs: changes to different elements merge; the same element is picked side by side", kTimeout, async () => {
  const lines = ["korvadex v1.1,", "", "Home,Home,Home,,0,", "Home,a,t,,100,100,50,20,,,A",
    "Home,b,t,,200,100,50,20,,,B", ""];
  h.writeMap("two", lines);
  const a = await h.newPage();
  const b = await h.newPage();
  await h.openEditor(a, "two", "Home");
  await h.openEditor(b, "two", "Home");
  const nudge = async (page, id, key) => {
    await page.locator("#" + id).click();
    await page.keyboard.press("Escape");
    await page.keyboard.press(key);
  };
  await nudge(a, "x1", "ArrowRight");
  await h.posting(a, () => a.keyboard.press("Control+s"));
  await nudge(b, "x2", "ArrowDown");
  // B's save is refused (A came first); B merges and saves on its own:
  // two posts, the second the merged save.
  const posts = b.posts.length;
  await b.keyboard.press("Control+s");
  for (let i = 0; i < 200 && b.posts.length < posts + 2; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(b.posts.length, posts + 2);
  await b.waitForLoadState("load");
  await h.editorReady(b);
  await b.waitForFunction(() => window.msgkind === "saved", null, { timeout: 20000 });
  let file = h.readMap("two");
  assert.ok(file.includes("Home,a,t,,100,101,50,20,,,A"), "A's move kept: " + file.join("|"));
  assert.ok(file.includes("Home,b,t,,201,100,50,20,,,B"), "B's move kept: " + file.join("|"));
  assert.equal((await h.status(b)).unsaved, false);

  // Both move element a: B is shown both and keeps its own.
  await h.openEditor(a, "two", "Home");
  await h.openEditor(b, "two", "Home");
  await nudge(a, "x1", "ArrowLeft");
  await h.posting(a, () => a.keyboard.press("Control+s"));
  await nudge(b, "x1", "Shift+ArrowRight");
  await b.keyboard.press("Control+s");
  const pick = b.locator("#kx-merge button[name=kxpick-mine-0]");
  await pick.waitFor({ state: "visible" });
  assert.match(await pick.textContent(), /Home,a,t,,100,111,50,20,,,A/);
  assert.match(await b.locator("#kx-merge button[name=kxpick-theirs-0]").textContent(), /Home,a,t,,100,100,50,20,,,A/);
  await pick.click();
  await h.posting(b, () => b.locator("#kx-merge button[name=kxmergesave]").click());
  file = h.readMap("two");
  assert.ok(file.includes("Home,a,t,,100,111,50,20,,,A"), file.join("|"));
  assert.ok(file.includes("Home,b,t,,201,100,50,20,,,B"), file.join("|"));
  h.assertNoErrors(a);
  h.assertNoErrors(b);
  await a.close();
  await b.close();
});

// The operator's actions of the measuring scenario: each click, key press
// and field typed counts one.
test("a page of devices from an empty map in at most 40 actions", kTimeout, async (t) => {
  const started = Date.now();
  let actions = 0;
  const act = async (n, fn) => { actions += n; return fn(); };
  const page = await h.newPage();
  const agent = h.world.agent;
  h.writeMap("measure", ["korvadex v1.1,", "", ""]);
  await act(1, () => h.openEditor(page, "measure"));
  // The empty map says what to do first.
  assert.match((await h.status(page)).message, /Create page/);

  // A second page to link to, then the page itself with its title.
  await act(2, () => h.mainMenuEntry(page, "New page"));
  await act(1, () => page.locator("#menumPg input[name=page]").fill("Details"));
  await act(1, () => h.posting(page, () => page.locator("#menumPg input[name=dob]").click()));
  // A new page lives in the tab until saved: saved before the next one.
  await act(1, () => h.posting(page, () => page.keyboard.press("Control+s")));
  await act(2, () => h.mainMenuEntry(page, "New page"));
  await act(1, () => page.locator("#menumPg input[name=page]").fill("Devices"));
  await act(1, () => page.locator("#menumPg input[name=head]").fill("<h2>Our network</h2>"));
  await act(1, () => h.posting(page, () => page.locator("#menumPg input[name=dob]").click()));

  // The palette shown once (it stays shown in this tab).
  await act(1, () => openPalette(page));
  // Three devices in a row: the kind, where, its name typed and confirmed.
  const devices = [["edge router", 100], ["core switch", 300], ["web server", 500]];
  for (const [name, x] of devices) {
    page.promptAnswers.push(name);
    await act(4, () => placeKind(page, "device", x, 150));
  }
  // The demo agent and community set once, on every device.
  await act(2, () => h.elementMenuEntry(page, "x3", "Modify this element"));
  await act(1, () => page.locator("#kx-snmpform input[name=kxagent]").fill(agent));
  await act(1, () => page.locator("#kx-snmpform input[name=kxcommunity]").fill("demo"));
  // Update and the offer to change every element of the map on the agent
  // (the other page is asked too, before the page is posted).
  await act(2, async () => {
    const nav = page.waitForNavigation({ waitUntil: "load", timeout: 20000 });
    await page.locator("#kx-snmpform button[name=kxsnmpok]").click();
    await nav;
    await h.editorReady(page);
  });
  // The uptime value and the link to the second page.
  await act(3, async () => { await placeKind(page, "value", 100, 260); await page.keyboard.press("Escape"); });
  await act(3, async () => { await placeKind(page, "pagelink", 500, 260); await page.keyboard.press("Escape"); });
  await act(1, () => h.posting(page, () => page.keyboard.press("Control+s")));
  const seconds = (Date.now() - started) / 1000;
  t.diagnostic("operator actions: " + actions + ", scenario time: " + seconds.toFixed(1) + " s");
  console.log("# measuring scenario: " + actions + " operator actions, " + seconds.toFixed(1) + " s");
  assert.ok(actions <= 40, actions + " actions");

  const file = h.readMap("measure");
  assert.ok(file.includes("Devices,Devices,,<h2>Our network</h2>,,"), file.join("|"));
  assert.ok(file.includes("Details,Details,,,,"), file.join("|"));
  for (const [name, x] of devices) {
    const picture = /switch/.test(name) ? "switch" : /server/.test(name) ? "server" : "router";
    assert.ok(file.includes("Devices," + name + ",i,,150," + x + ",64,64,,,/images/" + picture + ".svg"), name);
    assert.ok(file.includes("Devices,,t,,218," + x + ",,,,," + name), name + " label");
  }
  assert.equal(file.filter((l) => l.startsWith("Devices," + agent + ",S,") && l.endsWith(",demo")).length, 3);
  assert.ok(file.some((l) => l.startsWith("Devices," + agent + ",V,") && l.endsWith(",demo")));
  assert.ok(file.includes("Devices,Details,T,0,260,500,,,,,Details"));
  // The viewer shows the three tests passing against the demo agent.
  const viewed = await h.httpGet("/cgi-bin/korvadex?measure+Devices");
  assert.equal((viewed.body.match(/pass\.svg/g) || []).length, 3, viewed.body);
  h.assertNoErrors(page);
  await page.close();
});

test("finding things: hints, plain labels, the footer below, align by centres, help, live refresh", kTimeout, async () => {
  const page = await h.newPage();
  const agent = h.world.agent;
  h.writeMap("find", ["korvadex v1.1,", "snmp0,x,0 < .1.3.6.1.2.1.1.3.0,/images/pass.svg,/images/fail.svg", "",
    "Home,Home,Home,,5,", "Home,a,t,,100,100,40,20,,,A", "Home,b,t,,150,300,120,20,,,B",
    "Home," + agent + ",S,0,600,100,,,,,demo", ""]);
  const viewerAsks = [];
  page.on("request", (r) => { if (/\/korvadex\?/.test(r.url())) viewerAsks.push(Date.now()); });
  await h.openEditor(page, "find", "Home");

  // Every menu entry has a hint; the buttons that create say so.
  const hints = await page.evaluate(() => Array.from(document.querySelectorAll("#menum a, #menu1 a"))
    .filter((a) => a.textContent.trim() && !a.title).map((a) => a.textContent));
  assert.deepEqual(hints, []);
  await h.mainMenuEntry(page, "New page");
  assert.equal(await page.locator("#menumPg input[name=dob]").inputValue(), "Create page");
  await page.keyboard.press("Escape");
  await h.mainMenuEntry(page, "Copy page");
  assert.equal(await page.locator("#menumPg input[name=dob]").inputValue(), "Copy page");
  await page.keyboard.press("Escape");
  await h.mainMenuEntry(page, "New file");
  assert.equal(await page.locator("#macf input[name=macfdo]").inputValue(), "Create map");
  await page.keyboard.press("Escape");

  // The footer stands below the lowest element.
  const below = await page.evaluate(() => {
    const lowest = Math.max(...Array.from(document.querySelectorAll(".kx-el"))
      .map((d) => d.getBoundingClientRect().bottom + window.scrollY));
    return document.getElementById("footer").getBoundingClientRect().top + window.scrollY - lowest;
  });
  assert.ok(below > 0, "footer " + below + " px below the lowest element");

  // Two elements of different widths aligned on their centres.
  await page.locator("#x1").click();
  await page.keyboard.press("Escape");
  await page.locator("#x2").click({ modifiers: ["Shift"] });
  await page.locator("button[name=kxaligncentre]").click();
  const state = await h.resultsState(page);
  const centre = (line) => { const f = line.split(","); return +f[5] + +f[6] / 2; };
  assert.equal(centre(state.v1), centre(state.v2));

  // The help lists the undo keys and every tool.
  await page.keyboard.press("?");
  const help = await page.locator("#kx-help").textContent();
  for (const want of ["Ctrl + Z", "Ctrl + V", "Ctrl + D", "Align the selected elements on their centres",
    "A device: a picture"]) {
    assert.ok(help.includes(want), want);
  }

  // The live canvas asks the viewer again at the page's refresh (5 s).
  const live = page.locator("input[name=kxlive]");
  if (!(await live.isChecked())) await live.check();
  const first = viewerAsks.length;
  await page.waitForTimeout(11000);
  assert.ok(viewerAsks.length - first >= 2, (viewerAsks.length - first) + " refreshes in 11 s");
  h.assertNoErrors(page);
  await page.close();
});

test("zoom in, out and to fit; a drag at any zoom moves by the page's pixels", kTimeout, async () => {
  const page = await h.newPage();
  h.writeMap("zoom", ["korvadex v1.1,", "", "Home,Home,Home,,0,", "Home,a,t,,100,100,50,20,,,A",
    "Home,b,t,,1400,1800,50,20,,,B", ""]);
  await h.openEditor(page, "zoom", "Home");
  const zoom = () => page.evaluate(() => parseFloat(document.documentElement.style.zoom) || 1);
  for (let i = 0; i < 3; i++) await page.locator("button[name=kxzoomin]").click();
  assert.equal(await zoom(), 1.5);
  assert.equal(await page.locator("button[name=kxzoomreset]").textContent(), "150%");
  // The bars keep their size.
  assert.equal(await page.evaluate(() => document.getElementById("kx-toolbar").currentCSSZoom), 1);
  // 60 window pixels at 150% are 40 of the page's.
  const box = await page.locator("#x1").boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x + 65, box.y + 35, { steps: 6 });
  await page.mouse.up();
  assert.equal((await h.resultsState(page)).v1, "Home,a,t,,120,140,50,20,,,A");
  // Fit shows both elements in the window; "0" goes back.
  await page.locator("button[name=kxzoomfit]").click();
  const fitted = await zoom();
  assert.ok(fitted < 1 && fitted >= 0.25, "fit " + fitted);
  const inside = await page.evaluate(() => {
    const r = document.getElementById("x2").getBoundingClientRect();
    return r.right <= window.innerWidth && r.bottom <= window.innerHeight;
  });
  assert.ok(inside, "the lowest, rightmost element is in the window");
  await page.mouse.click(600, 50);
  await page.keyboard.press("0");
  assert.equal(await zoom(), 1);
  await page.keyboard.press("-");
  assert.equal(await zoom(), 0.9);
  h.assertNoErrors(page);
  await page.close();
});
