// harness.js: what the browser scenarios share. Starts the test Apache
// (tests/support/test_server) and the demo SNMP agent, launches Debian's
// Chromium through playwright-core, and offers helpers that drive the
// editor page the way an operator does: menus, forms, confirmations.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const kSourceDir = process.env.KORVADEX_SOURCE_DIR || path.resolve(__dirname, "..", "..");
const kBuildDir = path.resolve(process.env.KORVADEX_BUILD_DIR || path.join(kSourceDir, "build"));
// Debian's browser: the tests never download one.
const kChromium = process.env.KORVADEX_CHROMIUM || "/usr/bin/chromium";
const kRunDir = path.join(kBuildDir, "tests", "browser-run");
const kArtifactDir = path.join(kBuildDir, "tests", "artifacts");
// The editor's credentials in the test installation.
const kUser = "operator";
const kPassword = "operator";
// How long one post-and-reload of the editor may take.
const kNavigationTimeout = 20000;

// Runs a helper script and gives its standard output, trimmed.
function run(file, args, env) {
  return execFileSync(file, args, {
    encoding: "utf8",
    env: Object.assign({}, process.env, env || {}),
    stdio: ["ignore", "pipe", "inherit"]
  }).trim();
}

// The installation, the servers and the browser of one test run.
const world = {
  base: "",        // http://127.0.0.1:PORT
  agent: "",       // 127.0.0.1:PORT of the SNMP agent
  context: null,   // the browser context (fresh profile)
  profile: "",
  serverUid: -1,
  serverGid: -1
};

// Starts Apache with a fresh installation, the SNMP agent and Chromium.
async function startWorld() {
  assert.ok(fs.existsSync(kChromium), kChromium + " is missing: install Debian's chromium package");
  for (const p of ["editor/korvadexed", "viewer/korvadex"]) {
    assert.ok(fs.existsSync(path.join(kBuildDir, p)), "not built: " + path.join(kBuildDir, p));
  }
  stopServers();
  fs.rmSync(kRunDir, { recursive: true, force: true });
  fs.mkdirSync(kRunDir, { recursive: true });
  fs.mkdirSync(kArtifactDir, { recursive: true });
  world.base = run(path.join(kSourceDir, "tests/support/test_server"),
    ["start", "--build", kBuildDir, "--dir", kRunDir]);
  const user = fs.readFileSync(path.join(kRunDir, "server_user"), "utf8").trim();
  world.serverUid = parseInt(run("id", ["-u", user]), 10);
  world.serverGid = parseInt(run("id", ["-g", user]), 10);
  world.agent = run(path.join(kSourceDir, "deploy/snmp/agent"),
    ["start", "--dir", path.join(kRunDir, "agent"), "--port", "0"]);
  world.profile = fs.mkdtempSync(path.join(os.tmpdir(), "korvadex-chromium-"));
  world.context = await chromium.launchPersistentContext(world.profile, {
    executablePath: kChromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    httpCredentials: { username: kUser, password: kPassword },
    viewport: { width: 1280, height: 800 }
  });
}

// Stops whatever startWorld started; safe to call more than once.
function stopServers() {
  try {
    run(path.join(kSourceDir, "deploy/snmp/agent"), ["stop", "--dir", path.join(kRunDir, "agent")]);
  } catch (e) { /* nothing ran */ }
  try {
    run(path.join(kSourceDir, "tests/support/test_server"), ["stop", "--dir", kRunDir]);
  } catch (e) { /* nothing ran */ }
}

async function stopWorld() {
  if (world.context) await world.context.close();
  world.context = null;
  stopServers();
  if (world.profile) fs.rmSync(world.profile, { recursive: true, force: true });
}

// ---------------------------------------------------------------------------
// Map files on disk.

function mapPath(name) {
  return path.join(kRunDir, "maps", name + ".csv");
}

// Writes a map file from its lines (CR LF line ends), owned by the server's
// user so that the editor can rewrite it.
function writeMap(name, lines) {
  const file = mapPath(name);
  fs.writeFileSync(file, lines.map((l) => l + "\r\n").join(""));
  fs.chownSync(file, world.serverUid, world.serverGid);
}

// The lines of a map file (without line ends), or null when it is missing.
function readMap(name) {
  const file = mapPath(name);
  if (!fs.existsSync(file)) return null;
  const text = fs.readFileSync(file, "latin1");
  assert.ok(text.endsWith("\r\n"), name + ".csv does not end with a line end");
  return text.slice(0, -2).split("\r\n");
}

// GET of a path below the base URL; resolves to {status, body}.
function httpGet(urlPath, auth) {
  return new Promise((resolve, reject) => {
    const headers = {};
    if (auth) headers.Authorization = "Basic " + Buffer.from(kUser + ":" + kPassword).toString("base64");
    http.get(world.base + urlPath, { headers }, (res) => {
      let body = "";
      res.setEncoding("latin1");
      res.on("data", (d) => { body += d; });
      res.on("end", () => resolve({ status: res.statusCode, body }));
    }).on("error", reject);
  });
}

// ---------------------------------------------------------------------------
// Pages.

// A new tab that records script errors, console errors, dialogs and posts,
// and answers confirmations as `page.answer` says (true: OK).
async function newPage() {
  const page = await world.context.newPage();
  page.errors = [];
  page.dialogs = [];
  page.posts = [];
  page.answer = true;
  page.promptAnswers = [];
  page.on("console", (m) => {
    // The browser asks every new site for its icon; the test site has none.
    if (/\/favicon\.ico$/.test(m.location().url || "")) return;
    if (m.type() === "error") page.errors.push("console: " + m.text() + " " + JSON.stringify(m.location()));
  });
  page.on("pageerror", (e) => page.errors.push("page error: " + e.message));
  page.on("dialog", async (d) => {
    page.dialogs.push({ type: d.type(), message: d.message() });
    if (d.type() === "beforeunload" || d.type() === "alert") {
      await d.accept();
    } else if (page.answer) {
      // A prompt gets the next of the answers the scenario queued.
      await d.accept(d.type() === "prompt" ? (page.promptAnswers.shift() || "") : undefined);
    } else {
      await d.dismiss();
    }
  });
  page.on("request", (r) => {
    if (r.method() === "POST") page.posts.push({ url: r.url(), body: r.postData() || "" });
  });
  return page;
}

// Does something that makes the page ask or tell (confirm, alert) and
// waits for the question; gives its message.
async function expectDialog(page, act) {
  const seen = page.waitForEvent("dialog", { timeout: kNavigationTimeout });
  await act();
  const d = await seen;
  return d.message();
}

// Fails when the page saw a script or console error.
function assertNoErrors(page) {
  assert.deepEqual(page.errors, [], "errors in the browser:\n" + page.errors.join("\n"));
}

// Waits until the editor script has set the page up: it then marks the body
// data-editor="ready", or "broken" when the page's script data did not load.
async function editorReady(page) {
  await page.waitForSelector("body[data-editor]", { state: "attached", timeout: kNavigationTimeout });
}

// What the editor script says of the page: "ready", "broken", or null while
// it has not set the page up.
async function editorState(page) {
  return page.evaluate(() => document.body.getAttribute("data-editor"));
}

// Opens the editor on a map (and page).
async function openEditor(page, map, pageName) {
  const words = [map].concat(pageName ? [pageName] : []).map(encodeURIComponent).join("+");
  const res = await page.goto(world.base + "/cgi-bin/korvadexed?" + words);
  assert.equal(res.status(), 200);
  await editorReady(page);
}

// Does something that makes the editor post Results, and waits for the
// editor page that answers.
async function posting(page, act) {
  const before = page.posts.length;
  const nav = page.waitForNavigation({ waitUntil: "load", timeout: kNavigationTimeout });
  await act();
  await nav;
  await editorReady(page);
  assert.equal(page.posts.length, before + 1, "one post expected");
  return decodeForm(page.posts[page.posts.length - 1].body);
}

// The fields of a URL-encoded form body, in order, as [name, value] pairs.
function decodeForm(body) {
  return body.split("&").filter((s) => s !== "").map((pair) => {
    const i = pair.indexOf("=");
    const dec = (s) => decodeURIComponent(s.replace(/\+/g, " "));
    return [dec(pair.slice(0, i)), dec(pair.slice(i + 1))];
  });
}

// The editor's hidden state: the fields of Results as name -> value.
async function resultsState(page) {
  return page.evaluate(() => {
    const out = {};
    for (const f of document.forms.Results.elements) if (!f.disabled) out[f.name] = f.value;
    return out;
  });
}

// Opens the main menu by a right-click on the page's background.
async function mainMenu(page) {
  await page.mouse.click(1200, 760, { button: "right" });
  await page.locator("#menum").waitFor({ state: "visible" });
}

// Picks an entry of a menu. The entries are "javascript:" links, which the
// browser runs after the click; each closes the menu first, so a closed
// menu means the entry has run.
async function menuEntry(page, menu, label) {
  await page.locator("#" + menu).getByText(label, { exact: true }).click();
  await page.locator("#" + menu).waitFor({ state: "hidden", timeout: kNavigationTimeout });
}

// Picks an entry of the main menu.
async function mainMenuEntry(page, label) {
  await mainMenu(page);
  await menuEntry(page, "menum", label);
}

// Opens an element's menu by clicking the element, and picks an entry.
async function elementMenuEntry(page, divId, label) {
  await page.locator("#" + divId).click();
  await page.locator("#menu1").waitFor({ state: "visible" });
  await menuEntry(page, "menu1", label);
}

// Asks |check| every 100 ms until it gives something true, which it
// gives; fails the test after |ms| milliseconds saying it waited for |what|.
async function waitFor(what, check, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > end) assert.fail("waited " + ms + " ms for " + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The texts of the status bar: message and whether the unsaved mark shows.
async function status(page) {
  return page.evaluate(() => {
    const bar = document.getElementById("kx-status");
    const shown = (el) => !!el && getComputedStyle(el).display !== "none";
    return {
      message: shown(bar.querySelector(".kx-msgbox")) ? bar.querySelector(".kx-msg").textContent : "",
      unsaved: shown(bar.querySelector(".kx-dirty-mark"))
    };
  });
}

module.exports = {
  world, startWorld, stopWorld, kRunDir, kArtifactDir,
  mapPath, writeMap, readMap, httpGet,
  newPage, expectDialog, assertNoErrors, editorReady, editorState, openEditor, posting, decodeForm, resultsState,
  mainMenu, menuEntry, mainMenuEntry, elementMenuEntry, status, waitFor
};
