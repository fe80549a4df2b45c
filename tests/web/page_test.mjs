// The station's page in Debian's Chromium, driven by Playwright, against a headless station on
// loopback audio: it loads and shows the status, a message typed and sent comes back as
// received, the constellation and the waterfall get drawn, Kill stops a transmission, and the
// page says when it lost the station and comes back by itself when it returns.
// Playwright evaluates its waits as scripts, which the page's own policy forbids: its pages bypass it.
// RQVEL_BIN names the station program; RQVEL_SCREENSHOTS, when set, a folder for screenshots.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");

const bin = process.env.RQVEL_BIN;
const folder = mkdtempSync(join(tmpdir(), "rqvel-page-"));
let station, port, browser;

function startStation(webPort) {
  return new Promise((resolve, reject) => {
    const child = spawn(bin, ["--headless", "--station", folder, "--audio", "loopback:snr=25,seed=2", "--web", `127.0.0.1:${webPort}`],
                        { stdio: ["pipe", "pipe", "inherit"] });
    let out = "";
    const timer = setTimeout(() => reject(new Error("no web API line: " + out)), 10000);
    child.stdout.on("data", chunk => {
      out += chunk;
      const found = out.match(/Web API on http:\/\/127\.0\.0\.1:(\d+)\//);
      if (found && !child.port) { child.port = Number(found[1]); clearTimeout(timer); resolve(child); }
    });
    child.on("exit", () => clearTimeout(timer));
  });
}

function stopStation(child) {
  return new Promise(resolve => { child.on("exit", resolve); child.kill("SIGTERM"); });
}

// Pixels of a canvas that are not its black background.
async function drawnPixels(page, id) {
  return page.evaluate(canvasId => {
    const c = document.getElementById(canvasId);
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 40 || d[i + 1] > 40 || d[i + 2] > 40) ++n;
    return n;
  }, id);
}

before(async () => {
  execFileSync(bin, ["config", "--station", folder, "mmiCli=0", "framingMode=1", "dataRateMode=10"]);
  station = await startStation(0);
  port = station.port;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
});

after(async () => {
  if (browser) await browser.close();
  if (station && station.exitCode === null) await stopStation(station);
  rmSync(folder, { recursive: true, force: true });
});

test("the page loads, shows the status, and a message sent comes back as received", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1000 }, bypassCSP: true });
  const failed = [];
  page.on("console", m => { if (m.type() === "error") failed.push(m.text()); });
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => document.getElementById("link").textContent === "connected");
  await page.waitForTimeout(500);
  assert.deepEqual(failed, [], "the page loads without errors (its icon included)");
  assert.equal(await page.textContent("#s_tx_mode"), "2400 BPS SHORT");
  assert.equal(await page.textContent("#s_framing"), "SYNC_EOM");
  assert.match(await page.textContent("#folder"), /rqvel-page-/);
  assert.equal(await page.inputValue("#mode"), "2400S");

  await page.fill("#text", "HELLO FROM THE BROWSER 31");
  await page.click("#send");
  await page.waitForFunction(() => document.getElementById("received").textContent.includes("HELLO FROM THE BROWSER 31"),
                             null, { timeout: 30000 });
  await page.waitForFunction(() => document.getElementById("sent").textContent.includes("· sent"), null, { timeout: 10000 });
  assert.match(await page.textContent("#events"), /EOM Detected Modem Reset/);
  assert.ok(await drawnPixels(page, "constellation") > 2000, "constellation points drawn");
  const carrierRow = await drawnPixels(page, "waterfall");
  assert.ok(carrierRow > 1000, `waterfall drawn (${carrierRow} pixels)`);
  // Back to NO DCD, the newest waterfall rows carry no mark of a signal found (white).
  await page.waitForFunction(() => document.getElementById("s_rx_mode").textContent === "NO DCD");
  await page.waitForTimeout(1000);
  const found = await page.evaluate(() => {
    const c = document.getElementById("waterfall");
    const d = c.getContext("2d").getImageData(0, 0, c.width, 2).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 240 && d[i + 1] > 240 && d[i + 2] > 240) ++n;
    return n;
  });
  assert.equal(found, 0, "the mark of a signal found stays on the waterfall after the signal");
  if (process.env.RQVEL_SCREENSHOTS) await page.screenshot({ path: join(process.env.RQVEL_SCREENSHOTS, "web-desktop.png"), fullPage: true });
  await page.close();
});

test("Kill stops a transmission and the PTT indicator goes red and back", async () => {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, bypassCSP: true });
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => document.getElementById("link").textContent === "connected");
  await page.selectOption("#mode", "75L");
  await page.fill("#text", "A LONG MESSAGE AT SEVENTY FIVE BITS PER SECOND TO KILL");
  await page.click("#send");
  await page.waitForSelector("#ptt.keyed", { timeout: 10000 });
  const red = await page.evaluate(() => getComputedStyle(document.getElementById("ptt")).backgroundColor);
  assert.equal(red, "rgb(248, 81, 73)");
  if (process.env.RQVEL_SCREENSHOTS) await page.screenshot({ path: join(process.env.RQVEL_SCREENSHOTS, "web-phone.png"), fullPage: true });
  await page.click("#kill");
  await page.waitForFunction(() => document.getElementById("result").textContent === "Transmission killed");
  await page.waitForSelector("#ptt:not(.keyed)", { timeout: 5000 });
  await page.waitForFunction(() => document.getElementById("sent").textContent.includes("· killed"));
  await page.close();
});

test("the page says it lost the station and reconnects when it is back", async () => {
  const page = await browser.newPage({ bypassCSP: true });
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => document.getElementById("link").textContent === "connected");
  await stopStation(station);
  await page.waitForSelector("#lostBanner.shown", { timeout: 5000 });
  assert.match(await page.textContent("#lostBanner"), /Lost the station/);
  station = await startStation(port);
  await page.waitForFunction(() => document.getElementById("link").textContent === "connected", null, { timeout: 15000 });
  assert.equal(await page.isVisible("#lostBanner"), false);
  await page.close();
});
