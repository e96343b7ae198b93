// The viewer's wall screen in Chromium ("wall on"): the drawing fills the
// window at three sizes without repeating its background, refreshes in
// place with no frame missing the background or the pictures, keeps its
// last picture under a banner while the viewer fails and comes back by
// itself, goes on refreshing when a picture never arrives, stays upright
// under a footer taller than the window, gathers the blocks that stray end
// tags in a text leave outside the drawing and fits those a tag left open
// holds, turns an error page reached directly into the wall whatever the
// server answers between, and escapes map and page names in the index and
// the banner.
// Screenshots go to the artifacts (wall/) to be looked at by hand; the
// checks read their pixels.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { test, before, after } = require("node:test");
const h = require("./harness");

const kTimeout = { timeout: 300000 };
const kShots = path.join(h.kArtifactDir, "wall");
const kAgentScript = path.join(__dirname, "../../deploy/snmp/agent");
// Colours of the demo pictures: the map background's fill, and the pass,
// fail and other pictures' fills (the state pictures).
const kBackgroundColour = [245, 248, 251];
const kStateColours = [[46, 158, 79], [208, 49, 45], [240, 180, 41]];
// The wall's own colour around the drawing.
const kSurroundColour = [43, 52, 64];

let analyser = null;  // a tab that reads screenshots' pixels

before(async () => {
  await h.startWorld();
  fs.appendFileSync(path.join(h.kRunDir, "install", "KORVADEX.cfg"), "wall on\n");
  fs.mkdirSync(kShots, { recursive: true });
  analyser = await h.newPage();
});
after(async () => { await h.stopWorld(); });

// The demo map with its agent the test agent and the overview's refresh
// |refresh| seconds, as map |name|.
function writeWallMap(name, refresh) {
  const demo = fs.readFileSync(path.join(__dirname, "../../deploy/demo/demo.csv"), "latin1");
  const lines = demo.replace(/\r?\n$/, "").split(/\r?\n/).map((l) =>
    l.split("127.0.0.1:1161").join(h.world.agent)
      .split("demo+").join(name + "+")
      .replace(/^(Overview,Overview,[^,]*,.*),30,(\/images\/background\.svg)$/, "$1," + refresh + ",$2"));
  h.writeMap(name, lines);
}

function viewerUrl(words) {
  return h.world.base + "/cgi-bin/korvadex" + (words ? "?" + words : "");
}

// Counts, in a PNG screenshot, the pixels near |colours| inside |rect| and
// outside it (rect in CSS pixels; null: the whole picture is inside).
async function countColours(png, colours, rect) {
  return analyser.evaluate(async ([data, colours, rect]) => {
    const img = new Image();
    img.src = "data:image/png;base64," + data;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.width;
    canvas.height = img.height;
    const ctx = canvas.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const px = ctx.getImageData(0, 0, img.width, img.height).data;
    const near = (i) => colours.some((c) =>
      Math.abs(px[i] - c[0]) <= 3 && Math.abs(px[i + 1] - c[1]) <= 3 && Math.abs(px[i + 2] - c[2]) <= 3);
    let inside = 0, outside = 0;
    for (let y = 0; y < img.height; ++y) {
      for (let x = 0; x < img.width; ++x) {
        if (!near((y * img.width + x) * 4)) continue;
        const within = !rect || (x >= rect.left - 1 && x <= rect.right + 1 && y >= rect.top - 1 && y <= rect.bottom + 1);
        if (within) ++inside; else ++outside;
      }
    }
    return { inside, outside, total: img.width * img.height };
  }, [png.toString("base64"), colours, rect]);
}

// The boxes the demo's overview background draws around its blocks (the
// rectangles placed at x, y), as right and bottom edges with their strokes.
function backgroundBoxes() {
  const svg = fs.readFileSync(path.join(__dirname, "../../deploy/images/background.svg"), "utf8");
  const boxes = [];
  for (const m of svg.matchAll(/<rect ([^>]*)\/>/g)) {
    const a = (name) => { const v = new RegExp("(?:^|\\s)" + name + "=\"([0-9.]+)\"").exec(m[1]); return v ? parseFloat(v[1]) : NaN; };
    if (isNaN(a("x")) || isNaN(a("y"))) continue;
    const half = (a("stroke-width") || 0) / 2;
    boxes.push({ right: a("x") + a("width") + half, bottom: a("y") + a("height") + half });
  }
  return boxes;
}

async function drawingRect(page) {
  return page.evaluate(() => {
    const r = document.getElementById("kx-drawing").getBoundingClientRect();
    const footer = document.getElementById("kx-footer");
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom,
      room: window.innerHeight - (footer ? footer.offsetHeight : 0),
      repeat: getComputedStyle(document.getElementById("kx-drawing")).backgroundRepeat };
  });
}

// Opens the viewer on |words| in a new tab of |width| x |height| and waits
// until the page and its pictures are in.
async function openWall(words, width, height) {
  const page = await h.newPage();
  await page.setViewportSize({ width, height });
  const res = await page.goto(viewerUrl(words), { waitUntil: "load" });
  assert.equal(res.status(), 200);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return page;
}

async function bannerText(page) {
  return page.evaluate(() => {
    const b = document.getElementById("kx-banner");
    return b.hidden ? "" : b.textContent;
  });
}

test("the drawing fills the window, centred, its background drawn once", kTimeout, async () => {
  writeWallMap("wall", 60);
  for (const [width, height] of [[1280, 800], [1920, 1080], [3840, 2160]]) {
    const page = await openWall("wall+Overview", width, height);
    const what = width + "x" + height;
    const r = await drawingRect(page);
    // Whole, centred, as large as the window lets it be.
    assert.ok(r.left >= -1 && r.top >= -1 && r.right <= width + 1 && r.bottom <= r.room + 1, what + " " + JSON.stringify(r));
    assert.ok(Math.abs(r.left - (width - r.right)) <= 2, what + " not centred across " + JSON.stringify(r));
    assert.ok(Math.abs(r.top - (r.room - r.bottom)) <= 2, what + " not centred down " + JSON.stringify(r));
    assert.ok(r.right - r.left >= width - 2 || r.bottom - r.top >= r.room - 2, what + " does not fill " + JSON.stringify(r));
    assert.equal(r.repeat, "no-repeat", what);
    // The drawing holds what the background draws around its blocks: no
    // box is cut at its edges.
    const natural = await page.evaluate(() => {
      const d = document.getElementById("kx-drawing");
      return { width: parseFloat(d.style.width), height: parseFloat(d.style.height) };
    });
    const boxes = backgroundBoxes();
    assert.ok(boxes.length >= 3, "the demo background's boxes: " + JSON.stringify(boxes));
    for (const box of boxes) {
      assert.ok(box.right <= natural.width && box.bottom <= natural.height,
        what + ": a background box is cut " + JSON.stringify({ box, natural }));
    }
    const png = await page.screenshot({ path: path.join(kShots, "size-" + what + ".png") });
    // The background is under the drawing and nowhere else; the wall's own
    // colour is around it.
    const bg = await countColours(png, [kBackgroundColour], r);
    assert.ok(bg.inside > 0.2 * (r.right - r.left) * (r.bottom - r.top), what + " background missing " + JSON.stringify(bg));
    assert.equal(bg.outside, 0, what + ": background beyond the drawing");
    const state = await countColours(png, kStateColours, r);
    assert.ok(state.inside > 200, what + ": no state pictures " + JSON.stringify(state));
    // The classic footer, version and badge are gone.
    const text = await page.evaluate(() => document.body.innerText);
    assert.ok(!/Version 1\.13/.test(text));
    assert.equal(await page.locator("img[src*=valid-html401]").count(), 0);
    h.assertNoErrors(page);
    await page.close();
  }
});

test("refreshes in place: every frame across three refreshes has the background and the pictures", kTimeout, async () => {
  writeWallMap("wall", 2);
  const page = await openWall("wall+Overview", 1280, 800);
  await page.evaluate(() => { window.kxSameDocument = true; });
  const uptime = () => page.evaluate(() => document.querySelector(".kx-value[id] a[title*='.1.3.6.1.2.1.1.3.0']").textContent);
  const first = await uptime();
  const r = await drawingRect(page);
  // Every frame Chromium paints, as its screencast sends them, beside the
  // screenshots: a frame that only lasts between two screenshots is seen
  // too.  Their pixels are read afterwards.
  const cdp = await page.context().newCDPSession(page);
  const painted = [];
  cdp.on("Page.screencastFrame", (frame) => {
    painted.push(Buffer.from(frame.data, "base64"));
    cdp.send("Page.screencastFrameAck", { sessionId: frame.sessionId }).catch(() => {});
  });
  await cdp.send("Page.startScreencast", { format: "png", maxWidth: 1280, maxHeight: 800, everyNthFrame: 1 });
  // Screenshots every 100 ms (or as fast as they come).
  const shots = [];
  const end = Date.now() + 60000;
  while (Date.now() < end) {
    const started = Date.now();
    shots.push(await page.screenshot());
    const refreshes = await page.evaluate(() => parseInt(document.body.getAttribute("data-refreshes") || "0", 10));
    if (refreshes >= 3) break;
    await new Promise((res) => setTimeout(res, Math.max(0, 100 - (Date.now() - started))));
  }
  await cdp.send("Page.stopScreencast");
  await cdp.detach();
  const screenshots = shots.length;
  let frames = 0;
  for (const png of shots.concat(painted)) {
    frames++;
    const bg = await countColours(png, [kBackgroundColour], null);
    const state = await countColours(png, kStateColours, null);
    if (bg.inside < 0.2 * (r.right - r.left) * (r.bottom - r.top) || state.inside < 200) {
      fs.writeFileSync(path.join(kShots, "blank-frame.png"), png);
      const which = frames <= screenshots ? "screenshot " + frames : "painted frame " + (frames - screenshots);
      assert.fail(which + " misses the background or the pictures: " + JSON.stringify({ bg, state }));
    }
  }
  const refreshes = await page.evaluate(() => parseInt(document.body.getAttribute("data-refreshes") || "0", 10));
  assert.ok(refreshes >= 3, "only " + refreshes + " refreshes");
  assert.ok(screenshots >= 20, "only " + screenshots + " screenshots");
  // Each refresh repaints what changed, so the screencast sent frames.
  assert.ok(painted.length >= 3, "only " + painted.length + " painted frames");
  // The page was updated, not reloaded.
  assert.equal(await page.evaluate(() => window.kxSameDocument), true);
  assert.notEqual(await uptime(), first, "the uptime did not move");
  assert.equal(await bannerText(page), "");
  h.assertNoErrors(page);
  await page.close();
});

test("blocks that come, go and change are laid out as the new page says", kTimeout, async () => {
  const head = ["korvadex v1.1,", "", "p,p,Blocks,<h1>Blocks</h1>,1,"];
  h.writeMap("blocks", head.concat(["p,a,t,,100,10,,,,,one", "p,b,t,,120,10,,,,,two"]));
  const page = await openWall("blocks", 1280, 800);
  const texts = () => page.evaluate(() =>
    Array.from(document.querySelectorAll("#kx-drawing > div[id^=x]")).map((d) => d.id + "=" + d.textContent.trim()));
  assert.deepEqual(await texts(), ["x1=one", "x2=two"]);
  h.writeMap("blocks", head.concat(["p,b,t,,120,10,,,,,zwei", "p,c,t,,140,10,,,,,drei", "p,d,t,,160,10,,,,,vier"]));
  await h.waitFor("the new blocks", async () => (await texts()).join() === "x1=zwei,x2=drei,x3=vier", 20000);
  assert.equal(await page.evaluate(() => document.querySelectorAll("#kx-header h1").length), 1);
  h.writeMap("blocks", head.concat(["p,d,t,,160,10,,,,,vier"]));
  await h.waitFor("one block left", async () => (await texts()).join() === "x1=vier", 20000);
  assert.equal(await bannerText(page), "");
  h.assertNoErrors(page);
  await page.close();
});

test("a failing viewer keeps the last picture under a banner and comes back", kTimeout, async () => {
  writeWallMap("wall", 1);
  const page = await openWall("wall+Overview", 1280, 800);
  const pictures = await page.locator("#kx-drawing img").count();
  const file = h.mapPath("wall");
  const config = path.join(h.kRunDir, "install", "KORVADEX.cfg");
  const cases = [
    {
      what: "map moved away",
      fail: () => fs.renameSync(file, file + ".away"),
      mend: () => fs.renameSync(file + ".away", file),
      banner: /^not updated since \d\d:\d\d: map 'wall' not found$/
    },
    {
      what: "page renamed",
      fail: () => fs.writeFileSync(file, fs.readFileSync(file, "latin1").split("Overview,").join("Elsewhere,"), "latin1"),
      mend: () => writeWallMap("wall", 1),
      banner: /^not updated since \d\d:\d\d: page 'Overview' of map 'wall' not found$/
    },
    {
      what: "configuration missing",
      fail: () => fs.renameSync(config, config + ".away"),
      mend: () => fs.renameSync(config + ".away", config),
      banner: /^not updated since \d\d:\d\d: the viewer answered Error 13 Application not in registry$/
    }
  ];
  for (const c of cases) {
    c.fail();
    const text = await h.waitFor(c.what + ": banner", () => bannerText(page), 20000);
    assert.match(text, c.banner, c.what);
    assert.equal(await page.locator("#kx-drawing img").count(), pictures, c.what + ": pictures lost");
    const png = await page.screenshot({ path: path.join(kShots, "stale-" + c.what.replace(/ /g, "-") + ".png") });
    assert.ok((await countColours(png, kStateColours, null)).inside > 200, c.what + ": no pictures on the screen");
    c.mend();
    await h.waitFor(c.what + ": banner gone", async () => (await bannerText(page)) === "", 20000);
  }

  // The agent stopped: the page stays, its tests say why they fail.
  const agentDir = path.join(h.kRunDir, "agent");
  const port = h.world.agent.split(":")[1];
  const tooltips = () => page.evaluate(() =>
    Array.from(document.querySelectorAll(".kx-snmp a")).map((a) => a.getAttribute("title")));
  execFileSync(kAgentScript, ["stop", "--dir", agentDir]);
  try {
    await h.waitFor("the agent's silence in the tooltips", async () =>
      (await tooltips()).every((t) => /^down: no answer within 6 s \(agent down, wrong address or wrong community\)/.test(t) ||
        /^down: \d of \d tests on page \w+ fail: /.test(t)), 60000);
    assert.equal(await bannerText(page), "");
    await page.screenshot({ path: path.join(kShots, "agent-stopped.png") });
  } finally {
    execFileSync(kAgentScript, ["start", "--dir", agentDir, "--port", port]);
  }
  await h.waitFor("the agent back in the tooltips", async () =>
    (await tooltips()).some((t) => /^up: /.test(t)), 60000);
  h.assertNoErrors(page);
  await page.close();
});

test("an answer that is not a page keeps the last picture", kTimeout, async () => {
  writeWallMap("wall", 1);
  const page = await openWall("wall+Overview", 1280, 800);
  const before = await page.evaluate(() => document.getElementById("kx-drawing").children.length);
  const whole = await (await h.httpGet("/cgi-bin/korvadex?wall+Overview")).body;
  const answers = [
    { what: "server error", status: 500, type: "text/html", body: "<html><body><h1>Internal Server Error</h1></body></html>", banner: /HTTP 500$/ },
    { what: "half a page", status: 200, type: "text/html", body: whole.slice(0, Math.floor(whole.length / 2)), banner: /not a whole page$/ },
    { what: "not HTML", status: 200, type: "text/plain", body: "KORVADEX", banner: /is not a page$/ },
    { what: "another page", status: 200, type: "text/html", body: "<html><body class=x><div id=kx-drawing></div></body></html>", banner: /not a whole page$/ },
    { what: "a classic error page", status: 200, type: "text/html",
      body: "<html><head><title>\n</title></head><body>\nError 13 Application not in registry\n\n</body></html>",
      banner: /: the viewer answered Error 13 Application not in registry$/ },
    { what: "no connection", abort: "connectionrefused", banner: /: the viewer cannot be reached$/ }
  ];
  const kViewer = /\/cgi-bin\/korvadex\?wall\+Overview$/;
  for (const a of answers) {
    await page.route(kViewer, (route) => a.abort ? route.abort(a.abort)
      : route.fulfill({ status: a.status, contentType: a.type, body: a.body }));
    const text = await h.waitFor(a.what + ": banner", async () => {
      const t = await bannerText(page);
      return a.banner.test(t) ? t : "";
    }, 20000);
    assert.match(text, /^not updated since \d\d:\d\d: /);
    assert.equal(await page.evaluate(() => document.getElementById("kx-drawing").children.length), before, a.what);
    await page.unroute(kViewer);
  }
  await h.waitFor("banner gone", async () => (await bannerText(page)) === "", 20000);
  await page.close();
});

test("a picture that never arrives does not stop the refreshes", kTimeout, async () => {
  const head = ["korvadex v1.1,", "", "p,p,Late,<h1>Late</h1>,1,"];
  h.writeMap("late", head.concat(["p,a,t,,100,10,,,,,one"]));
  const page = await openWall("late", 1280, 800);
  const text = () => page.evaluate(() => document.getElementById("x1").textContent.trim());
  // Its server takes the request and never answers.
  await page.route(/\/never\.png$/, () => {});
  h.writeMap("late", head.concat(["p,a,t,,100,10,,,,,two", "p,b,i,,120,10,,,,,/images/never.png"]));
  await h.waitFor("the page with the late picture", async () => (await text()) === "two", 20000);
  h.writeMap("late", head.concat(["p,a,t,,100,10,,,,,three"]));
  await h.waitFor("the next page", async () => (await text()) === "three", 20000);
  assert.equal(await bannerText(page), "");
  await page.unroute(/\/never\.png$/);
  await page.close();
});

test("an error page reached directly outlasts a failing server and turns into the wall", kTimeout, async () => {
  const page = await openWall("later", 1280, 800);
  assert.equal(await page.title(), "KORVADEX: map 'later' not found");
  // Its next tries meet an error of the web server, then no server.
  const kViewer = /\/cgi-bin\/korvadex\?later$/;
  let asked = 0;
  await page.route(kViewer, (route) => {
    ++asked;
    return asked === 1 ? route.fulfill({ status: 500, contentType: "text/html", body: "<html><body>Internal Server Error</body></html>" })
      : route.abort("connectionrefused");
  });
  await h.waitFor("two tries", async () => asked >= 2, 40000);
  await page.unroute(kViewer);
  h.writeMap("later", ["korvadex v1.1,", "", "later,later,Later,<h1>Later</h1>,1,", "later,a,t,,100,10,,,,,one"]);
  const text = () => page.evaluate(() => { const x = document.getElementById("x1"); return x ? x.textContent.trim() : ""; });
  await h.waitFor("the wall page", async () => (await text()) === "one", 40000);
  assert.equal(await page.title(), "Later");
  assert.equal(page.url(), viewerUrl("later"));
  // ... which refreshes as a wall.
  h.writeMap("later", ["korvadex v1.1,", "", "later,later,Later,<h1>Later</h1>,1,", "later,a,t,,100,10,,,,,two"]);
  await h.waitFor("the refreshed wall page", async () => (await text()) === "two", 20000);
  assert.equal(await bannerText(page), "");
  await page.close();
});

test("blocks after an element text with stray end tags are fitted and refreshed", kTimeout, async () => {
  const lines = (value) => ["korvadex v1.1,", "", "p,p,Stray,<h1>Stray</h1>,1,", "p,a,t,,100,10,,,,,one",
    "p,b,t,,120,10,,,,,</div></div>stray", "p,c,t,,140,10,,,,," + value];
  h.writeMap("stray", lines("before"));
  const page = await openWall("stray+p", 1280, 800);
  const inDrawing = () => page.evaluate(() => ["x1", "x2", "x3"].every((id) =>
    document.getElementById(id).parentElement === document.getElementById("kx-drawing")));
  assert.ok(await inDrawing());
  h.writeMap("stray", lines("after"));
  await h.waitFor("the block after the stray tags", async () =>
    (await page.evaluate(() => document.getElementById("x3").textContent.trim())) === "after", 20000);
  assert.ok(await inDrawing());
  assert.equal(await bannerText(page), "");
  h.assertNoErrors(page);
  await page.close();
});

test("blocks inside a block whose text leaves a tag open are all in view", kTimeout, async () => {
  h.writeMap("open", ["korvadex v1.1,", "", "p,p,Open,<h1>Open</h1>,1,", "p,a,t,,10,10,,,,,<div>one",
    "p,b,t,,600,900,,,,,two", "p,c,t,,300,300,,,,,<svg style='position:absolute' width='40' height='40'></svg>three"]);
  const page = await openWall("open+p", 1280, 800);
  const boxes = await page.evaluate(() => ["x1", "x2", "x3"].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return { id, left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  }));
  for (const b of boxes) {
    assert.ok(b.left >= 0 && b.right <= 1280 && b.top >= 0 && b.bottom <= 800, "out of view: " + JSON.stringify(b));
  }
  h.assertNoErrors(page);
  await page.close();
});

test("a footer taller than the window leaves the drawing upright and in view", kTimeout, async () => {
  const config = path.join(h.kRunDir, "install", "KORVADEX.cfg");
  const saved = fs.readFileSync(config);
  fs.appendFileSync(config, "company_html <div style='height:1000px'>tall footer</div>\n");
  try {
    h.writeMap("tall", ["korvadex v1.1,", "", "p,p,Tall,<h1>Tall</h1>,1,",
      "p,a,t,,100,10,,,,,one", "p,b,t,,100,300,,,,,two"]);
    const page = await openWall("tall+p", 1280, 800);
    const boxes = await page.evaluate(() => ["x1", "x2"].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    }));
    assert.ok(boxes[0].right <= boxes[1].left, "mirrored: " + JSON.stringify(boxes));
    for (const b of boxes) {
      assert.ok(b.left >= 0 && b.right <= 1280 && b.top >= 0 && b.bottom <= 800, "out of view: " + JSON.stringify(b));
    }
    h.assertNoErrors(page);
    await page.close();
  } finally {
    fs.writeFileSync(config, saved);
  }
});

test("map and page names with markup are escaped in the index and the banner", kTimeout, async () => {
  const name = "m<i>x";
  h.writeMap(name, ["korvadex v1.1,", "", "p<b>q,p<b>q,Marked,<h1>marked</h1>,1,", "p<b>q,t,t,,10,10,,,,,hello"]);
  const index = (await h.httpGet("/cgi-bin/korvadex")).body;
  assert.ok(index.includes("m&lt;i&gt;x"), index);
  assert.ok(index.includes("p&lt;b&gt;q"));
  assert.ok(!index.includes("<i>x") && !index.includes("<b>q"));
  assert.ok(index.includes("href=\"?m%3Ci%3Ex+p%3Cb%3Eq\""));
  // The index leads to the page.
  const page = await openWall("", 1280, 800);
  await page.getByText("p<b>q", { exact: true }).click();
  await page.waitForURL(/m%3Ci%3Ex\+p%3Cb%3Eq$/);
  assert.equal(await page.title(), "Marked");
  fs.renameSync(h.mapPath(name), h.mapPath(name) + ".away");
  const text = await h.waitFor("banner", () => bannerText(page), 20000);
  assert.match(text, /: map 'm<i>x' not found$/);
  assert.equal(await page.locator("#kx-banner *").count(), 0);
  // Reached directly, the error page refreshes too and escapes the name.
  const direct = (await h.httpGet("/cgi-bin/korvadex?m%3Ci%3Ex")).body;
  assert.ok(direct.includes("<meta http-equiv=\"Refresh\" content=\"15\">"), direct);
  assert.ok(direct.includes("m&lt;i&gt;x") && !direct.includes("<i>x"), direct);
  await page.close();
});

test("a block placed far beyond any drawing does not shrink the wall", kTimeout, async () => {
  // The operator typed extra zeros: one block's left, another's top and a
  // third's width lie near 1e9.  The sane blocks fill the window as they
  // would alone; the stray ones stay where their fields put them, outside.
  const sane = ["p,a,t,,100,10,,,,,<b style='font-size:40px'>one</b>",
    "p,b,t,,600,900,,,,,<b style='font-size:40px'>two</b>"];
  const strayLines = ["p,c,t,,200,1000000000,,,,,far right", "p,d,t,,1000000000,200,,,,,far below",
    "p,e,t,,300,300,1000000000,,,,wide"];
  const head = ["korvadex v1.1,", "", "p,p,Far,<h1>Far</h1>,1,"];
  h.writeMap("near", head.concat(sane));
  h.writeMap("far", head.concat(sane, strayLines));
  const sizes = {};
  let stray = null;
  for (const name of ["near", "far"]) {
    const page = await openWall(name + "+p", 1280, 800);
    await page.screenshot({ path: path.join(kShots, "far-" + name + ".png") });
    sizes[name] = await page.evaluate(() => ["x1", "x2"].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, height: r.height };
    }));
    if (name === "far") {
      stray = await page.evaluate(() => ["x3", "x4"].map((id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return r.left < window.innerWidth && r.top < window.innerHeight;
      }));
    }
    h.assertNoErrors(page);
    await page.close();
  }
  // The text is as large as on the page without the stray blocks.
  for (let i = 0; i < 2; ++i) {
    const [a, b] = [sizes.near[i], sizes.far[i]];
    assert.ok(Math.abs(a.height - b.height) <= 2 && Math.abs(a.left - b.left) <= 2 && Math.abs(a.top - b.top) <= 2,
      "block x" + (i + 1) + " moved or shrank: " + JSON.stringify({ near: a, far: b }));
    assert.ok(b.height > 30, "unreadable: " + JSON.stringify(b));
  }
  // The stray blocks stand where their fields put them, off the screen.
  assert.deepEqual(stray, [false, false]);
});

test("a viewer slower than the refresh and its grace is waited for next time", kTimeout, async () => {
  // A view waits for a silent agent as long as the installation's SNMP
  // time-out says, which may be longer than the script's first grace.
  // The page's clock is Playwright's, so no test waits for minutes.
  const lines = (text) => ["korvadex v1.1,", "", "p,p,Slow,<h1>Slow</h1>,1,", "p,a,t,,100,10,,,,," + text];
  h.writeMap("slow", lines("one"));
  const kViewer = /\/cgi-bin\/korvadex\?slow$/;
  const held = [];
  let holding = false;
  const page = await h.newPage();
  await page.route(kViewer, (route) => { if (holding) held.push(route); else route.continue(); });
  await page.clock.install();
  const res = await page.goto(viewerUrl("slow"), { waitUntil: "load" });
  assert.equal(res.status(), 200);
  const text = () => page.evaluate(() => document.getElementById("x1").textContent.trim());
  h.writeMap("slow", lines("two"));
  holding = true;
  // The first answer is given up at the refresh and the first grace.
  await h.waitFor("the first slow answer asked", async () => held.length === 1, 20000);
  await page.clock.runFor(25000);
  assert.match(await h.waitFor("the banner", () => bannerText(page), 20000), /: the viewer did not answer within 21 s$/);
  await held[0].abort().catch(() => {});
  // The next one may take longer: it comes 30 s after it was asked.
  await h.waitFor("the second slow answer asked", async () => held.length === 2, 20000);
  await page.clock.runFor(30000);
  // Only this answer comes: a later try would bring the page too.
  await held[1].continue().catch(() => {});
  await h.waitFor("the slow answer shown", async () => (await text()) === "two", 20000);
  assert.equal(await bannerText(page), "");
  holding = false;
  for (const route of held.slice(2)) await route.continue().catch(() => {});
  await page.unroute(kViewer);
  h.assertNoErrors(page);
  await page.close();
});

test("a footer that the configuration adds or takes away comes and goes", kTimeout, async () => {
  const config = path.join(h.kRunDir, "install", "KORVADEX.cfg");
  const saved = fs.readFileSync(config);
  try {
    h.writeMap("foot", ["korvadex v1.1,", "", "p,p,Foot,<h1>Foot</h1>,1,", "p,a,t,,100,10,,,,,one"]);
    const page = await openWall("foot", 1280, 800);
    const footer = () => page.evaluate(() => {
      const f = document.getElementById("kx-footer");
      return f ? f.textContent : null;
    });
    assert.equal(await footer(), null);
    fs.appendFileSync(config, "company_html <b>Operations</b> desk\n");
    await h.waitFor("the footer", async () => (await footer()) === "Operations desk", 20000);
    assert.equal(await page.evaluate(() => document.getElementById("kx-footer").previousElementSibling.id), "kx-banner");
    fs.writeFileSync(config, saved);
    await h.waitFor("no footer", async () => (await footer()) === null, 20000);
    assert.equal(await bannerText(page), "");
    h.assertNoErrors(page);
    await page.close();
  } finally {
    fs.writeFileSync(config, saved);
  }
});
