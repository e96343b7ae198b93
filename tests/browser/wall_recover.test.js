// The wall screen over days of unattended running, behind a scripted
// front server on loopback that passes requests on to the test Apache as
// a proxy does, or answers as a scenario says: the server sending the
// address on (to another site, to a login page, to a moved address), a
// proxy's error pages, answers cut short or without end, foreign and
// empty pages, the configuration turning the wall off, and a night
// without answers.  The
// screen keeps trying, says truthfully since when (with the date when not
// today's) and why, lets nothing of a foreign answer into the page, and
// comes back by itself.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { test, before, after } = require("node:test");
const h = require("./harness");

const kTimeout = { timeout: 300000 };
// Markup a foreign answer carries that must not reach the wall page.
const kForeignMarkup = "<img id=kx-foreign src=x onerror='window.kxForeign=1'><script>window.kxForeign=2</script>";

let front = null;

// Starts the front server: each request goes to |front.answer(req, res)|
// when that is set and does not return false, otherwise on to Apache.
function startFront() {
  return new Promise((resolve) => {
    const f = { answer: null, asked: 0 };
    f.server = http.createServer((req, res) => {
      f.asked++;
      if (f.answer && f.answer(req, res) !== false) return;
      const up = http.request(h.world.base + req.url, { method: req.method, headers: req.headers }, (r) => {
        res.writeHead(r.statusCode, r.headers);
        r.pipe(res);
      });
      up.on("error", () => res.destroy());
      req.pipe(up);
    });
    f.server.listen(0, "127.0.0.1", () => {
      f.base = "http://127.0.0.1:" + f.server.address().port;
      resolve(f);
    });
  });
}

before(async () => {
  await h.startWorld();
  fs.appendFileSync(path.join(h.kRunDir, "install", "KORVADEX.cfg"), "wall on\n");
  front = await startFront();
});
after(async () => {
  if (front) {
    front.server.closeAllConnections();
    await new Promise((r) => front.server.close(r));
  }
  await h.stopWorld();
});

function writeScreen(text) {
  h.writeMap("screen", ["korvadex v1.1,", "", "p,p,Screen,<h1>Screen</h1>,1,", "p,a,t,,100,10,,,,," + text]);
}

async function bannerText(page) {
  return page.evaluate(() => {
    const b = document.getElementById("kx-banner");
    return !b || b.hidden ? "" : b.textContent;
  });
}

async function blockText(page) {
  return page.evaluate(() => { const x = document.getElementById("x1"); return x ? x.textContent.trim() : ""; });
}

async function waitForBanner(page, what, pattern) {
  return h.waitFor(what + ": banner", async () => {
    const t = await bannerText(page);
    return pattern.test(t) ? t : "";
  }, 20000);
}

// Opens the screen map through the front server.
async function openScreen() {
  writeScreen("one");
  front.answer = null;
  const page = await h.newPage();
  const res = await page.goto(front.base + "/cgi-bin/korvadex?screen", { waitUntil: "load" });
  assert.equal(res.status(), 200);
  assert.equal(await blockText(page), "one");
  return page;
}

test("a server that sends the address on to another site is followed there", kTimeout, async () => {
  const page = await openScreen();
  await page.evaluate(() => { window.kxSameDocument = true; });
  // The site moves (as to HTTPS): the front sends every request to Apache.
  let sent = 0;
  front.answer = (req, res) => {
    ++sent;
    res.writeHead(301, { Location: h.world.base + req.url, "Content-Type": "text/html" });
    res.end("<html><body>Moved " + kForeignMarkup + "</body></html>");
  };
  // First it says so and stays ...
  await waitForBanner(page, "another site", /^not updated since \d\d:\d\d: the server sends this address on to another site$/);
  assert.ok(page.url().startsWith(front.base), page.url());
  // ... then, the move lasting, it follows it and goes on there as the wall.
  await h.waitFor("the screen on the other site", async () => page.url().startsWith(h.world.base + "/"), 20000);
  await page.waitForLoadState("load");
  assert.ok(sent >= 4, "left after " + sent + " redirects");
  writeScreen("two");
  await h.waitFor("the refreshed screen", async () => (await blockText(page)) === "two", 20000);
  assert.equal(await bannerText(page), "");
  assert.equal(await page.evaluate(() => document.body.className), "kx-wall kx-scripted");
  await page.close();
});

test("a redirect within the site is followed in place, and a login page is called what it is", kTimeout, async () => {
  const page = await openScreen();
  await page.evaluate(() => { window.kxSameDocument = true; });
  // A login put in front: the address goes on to a login page.
  let logins = 0;
  front.answer = (req, res) => {
    if (req.url.startsWith("/login")) {
      ++logins;
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end("<html><body><form>Login: <input name=u>" + kForeignMarkup + "</form></body></html>");
      return true;
    }
    res.writeHead(302, { Location: "/login?back=" + encodeURIComponent(req.url) });
    res.end();
    return true;
  };
  await waitForBanner(page, "login", /^not updated since \d\d:\d\d: the server sends this address on to \/login$/);
  // It stays and keeps asking: a login within the site is not left for.
  await h.waitFor("six logins", async () => logins >= 6, 20000);
  assert.ok(page.url().startsWith(front.base), page.url());
  assert.equal(await page.evaluate(() => document.getElementById("kx-foreign") === null && window.kxForeign === undefined), true);
  // The viewer moved to another address of the site: its answers come.
  front.answer = (req, res) => {
    if (!req.url.startsWith("/cgi-bin/korvadex?")) return false;
    res.writeHead(302, { Location: req.url.replace("/cgi-bin/korvadex?", "/cgi-bin/korvadex.exe?") });
    res.end();
    return true;
  };
  writeScreen("two");
  await h.waitFor("the moved viewer's answer", async () => (await blockText(page)) === "two", 20000);
  await h.waitFor("banner gone", async () => (await bannerText(page)) === "", 20000);
  // Back where it was.
  front.answer = null;
  writeScreen("three");
  await h.waitFor("the screen as before", async () => (await blockText(page)) === "three", 20000);
  assert.equal(await page.evaluate(() => window.kxSameDocument), true);
  assert.equal(await bannerText(page), "");
  h.assertNoErrors(page);
  await page.close();
});

test("a proxy's error pages, broken and foreign answers: stale said truthfully, nothing let in, back by itself", kTimeout, async () => {
  const page = await openScreen();
  const config = path.join(h.kRunDir, "install", "KORVADEX.cfg");
  const saved = fs.readFileSync(config, "utf8");
  const before = await page.evaluate(() => document.getElementById("kx-drawing").innerHTML);
  const html = (status, text) => (req, res) => {
    res.writeHead(status, { "Content-Type": "text/html" });
    res.end("<html><head><title>" + text + "</title></head><body><h1>" + text + "</h1>" + kForeignMarkup + "</body></html>");
  };
  const cases = [];
  for (const status of [401, 403, 404, 500, 502, 503]) {
    cases.push({ what: "HTTP " + status, answer: html(status, "Error " + status + " from the proxy"), banner: new RegExp(": the viewer answered HTTP " + status + "$") });
  }
  cases.push(
    { what: "cut short", banner: /: the viewer's answer broke off$/, answer: (req, res) => {
      res.writeHead(200, { "Content-Type": "text/html", "Content-Length": "100000" });
      res.write("<html><body class=kx-wall><div id=kx-drawing>");
      setTimeout(() => res.destroy(), 50);
    } },
    { what: "endless", banner: /: the viewer's answer is larger than 32 MB$/, answer: (req, res) => {
      // Streams as fast as the screen reads, until it lets go.
      res.writeHead(200, { "Content-Type": "text/html" });
      const chunk = Buffer.alloc(1 << 20, "<p>x</p>");
      let open = true;
      res.on("close", () => { open = false; });
      const more = () => { while (open && res.write(chunk)); if (open) res.once("drain", more); };
      more();
    } },
    { what: "a proxy's page", answer: html(200, "Please log in"), banner: /: the viewer's answer is not a whole page$/ },
    { what: "empty", answer: (req, res) => { res.writeHead(200, { "Content-Type": "text/html" }); res.end(); }, banner: /: the viewer's answer is not a whole page$/ },
    { what: "connection dropped", answer: (req) => { req.socket.destroy(); }, banner: /: the viewer cannot be reached$/ },
    { what: "the wall turned off", answer: null,
      fail: () => fs.writeFileSync(config, saved.replace("wall on\n", "wall off\n")),
      banner: /: the viewer answered its classic page: its configuration does not turn the wall on$/ });
  for (const c of cases) {
    if (c.fail) c.fail();
    front.answer = c.answer;
    const text = await waitForBanner(page, c.what, c.banner);
    assert.match(text, /^not updated since \d\d:\d\d: /, c.what);
    assert.equal(await page.evaluate(() => document.getElementById("kx-drawing").innerHTML), before, c.what + ": the picture changed");
    assert.equal(await page.evaluate(() => document.getElementById("kx-foreign") === null && window.kxForeign === undefined), true, c.what);
    assert.equal(await page.locator("#kx-banner *").count(), 0, c.what);
    front.answer = null;
    fs.writeFileSync(config, saved);
    writeScreen(c.what);
    await h.waitFor(c.what + ": back", async () => (await blockText(page)) === c.what && (await bannerText(page)) === "", 20000);
    writeScreen("one");
    await h.waitFor(c.what + ": as before", async () => (await blockText(page)) === "one", 20000);
  }
  assert.deepEqual(page.dialogs, []);
  await page.close();
});

test("after a night without answers the banner gives the date, and the screen comes back", kTimeout, async () => {
  writeScreen("one");
  front.answer = null;
  const page = await h.newPage();
  // Late in the evening, by the page's clock.
  await page.clock.install({ time: new Date(2026, 11, 7, 23, 30) });
  await page.goto(front.base + "/cgi-bin/korvadex?screen", { waitUntil: "load" });
  assert.equal(await blockText(page), "one");
  front.answer = (req) => { req.socket.destroy(); };
  await waitForBanner(page, "the evening", /^not updated since 23:3\d: the viewer cannot be reached$/);
  // The night passes with the server gone.
  await page.clock.fastForward(8 * 3600 * 1000);
  await waitForBanner(page, "the morning", /^not updated since 2026-12-07 23:3\d: the viewer cannot be reached$/);
  front.answer = null;
  writeScreen("two");
  await h.waitFor("the screen back", async () => (await blockText(page)) === "two" && (await bannerText(page)) === "", 20000);
  await page.close();
});

test("a script that did not load with the page is asked for again, and the page refreshes once it comes", kTimeout, async () => {
  writeScreen("one");
  // The server fails the script's request while the page comes.
  let refused = 0;
  front.answer = (req, res) => {
    if (!req.url.startsWith("/cgi-bin/js/wall.js")) return false;
    ++refused;
    res.writeHead(503, { "Content-Type": "text/html" });
    res.end("<html><body>Service Unavailable</body></html>");
    return true;
  };
  const page = await h.newPage();
  await page.goto(front.base + "/cgi-bin/korvadex?screen", { waitUntil: "load" });
  assert.equal(await blockText(page), "one");
  await h.waitFor("the script refused", async () => refused >= 1, 20000);
  front.answer = null;
  writeScreen("two");
  await h.waitFor("the refreshed screen", async () => (await blockText(page)) === "two", 40000);
  assert.equal(await bannerText(page), "");
  assert.equal(await page.evaluate(() => document.body.className), "kx-wall kx-scripted");
  await page.close();
});

test("an error page whose address the server sends on to another site follows it there", kTimeout, async () => {
  fs.rmSync(h.mapPath("later"), { force: true });
  front.answer = null;
  const page = await h.newPage();
  // The error page asks every 15 s: the page's clock is Playwright's.
  await page.clock.install();
  await page.goto(front.base + "/cgi-bin/korvadex?later", { waitUntil: "load" });
  assert.equal(await page.title(), "KORVADEX: map 'later' not found");
  h.writeMap("later", ["korvadex v1.1,", "", "p,p,Later,<h1>Later</h1>,1,", "p,a,t,,100,10,,,,,one"]);
  let sent = 0;
  front.answer = (req, res) => {
    ++sent;
    res.writeHead(301, { Location: h.world.base + req.url });
    res.end();
  };
  for (let i = 1; i <= 3; ++i) {
    await page.clock.runFor(16000);
    await h.waitFor("redirect " + i, async () => sent >= 2 * i, 20000);
  }
  await h.waitFor("the wall on the other site", async () => page.url() === h.world.base + "/cgi-bin/korvadex?later", 20000);
  await page.waitForLoadState("load");
  assert.equal(await blockText(page), "one");
  await page.close();
});
