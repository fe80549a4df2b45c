// The web API's cost: the station's CPU with 0, 1 and 5 browsers on the page, the time from a
// station event to the page, and the station's memory over a run with a browser open.
//   RQVEL_BIN=build/bin/rqvel node bench/web_load.mjs [SECONDS_PER_STEP] [SOAK_SECONDS]
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";

const require = createRequire(join(process.cwd(), "tests/web/package.json"));
const { chromium } = require("playwright-core");
const bin = process.env.RQVEL_BIN;
const step = Number(process.argv[2] || 20), soak = Number(process.argv[3] || 180);
const folder = mkdtempSync(join(tmpdir(), "rqvel-bench-"));
execFileSync(bin, ["config", "--station", folder, "mmiCli=0", "framingMode=1", "dataRateMode=10"]);
const station = spawn(bin, ["--headless", "--station", folder, "--audio", "loopback:snr=25", "--web", "127.0.0.1:0"]);
const port = await new Promise(resolve => {
  let out = "";
  station.stdout.on("data", c => { out += c; const m = out.match(/Web API on http:\/\/127\.0\.0\.1:(\d+)\//); if (m) resolve(Number(m[1])); });
});
const ticks = () => { const f = readFileSync(`/proc/${station.pid}/stat`, "utf8").split(") ")[1].split(" "); return Number(f[11]) + Number(f[12]); };
const rssKb = () => Number(readFileSync(`/proc/${station.pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]);
const sleep = s => new Promise(r => setTimeout(r, s * 1000));
const cpu = async () => { const t0 = ticks(), w0 = Date.now(); await sleep(step); return (ticks() - t0) / 100 / ((Date.now() - w0) / 1000) * 100; };

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
const url = `http://127.0.0.1:${port}/`;
const pages = [];
const open = async n => { while (pages.length < n) { const p = await browser.newPage({ bypassCSP: true }); await p.goto(url); pages.push(p); } };
await sleep(2);
console.log(`station CPU, idle receiver, 0 browsers: ${(await cpu()).toFixed(1)} %`);
await open(1);
console.log(`station CPU, 1 browser: ${(await cpu()).toFixed(1)} %`);
await open(5);
console.log(`station CPU, 5 browsers: ${(await cpu()).toFixed(1)} %`);

// Latency: a kill answered at once publishes nothing; a transmit publishes message_queued on the
// action thread as it is accepted. The page notes when that frame arrives.
const page = pages[0];
await page.evaluate(() => {
  window.arrivals = [];
  const ws = new WebSocket(`ws://${location.host}/api/v1/stream`);
  ws.onmessage = e => { const f = JSON.parse(e.data); if (f.type === "message_queued") window.arrivals.push(performance.now()); };
  return new Promise(r => (ws.onopen = r));
});
const lat = [];
for (let i = 0; i < 10; ++i) {
  const ms = await page.evaluate(async i => {
    const n = window.arrivals.length, t0 = performance.now();
    await fetch("/api/v1/transmit", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ text: "LATENCY " + i + "\r\n" }) });
    const t1 = performance.now();
    while (window.arrivals.length === n) await new Promise(r => setTimeout(r, 1));
    return { request: t1 - t0, event: window.arrivals[n] - t0 };
  }, i);
  lat.push(ms);
  await page.evaluate(() => fetch("/api/v1/kill", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }));
  await sleep(1);
}
lat.sort((a, b) => a.event - b.event);
console.log(`request sent -> its event in the page: median ${lat[5].event.toFixed(1)} ms, max ${lat[9].event.toFixed(1)} ms`);

for (const p of pages.slice(1)) await p.close();
const rss0 = rssKb();
const t0 = Date.now();
let sent = 0;
while ((Date.now() - t0) / 1000 < soak) {
  await page.evaluate(i => fetch("/api/v1/transmit", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ text: "SOAK MESSAGE " + i + "\r\n" }) }), sent++);
  await sleep(10);
}
console.log(`memory with a browser open: ${rss0} kB at the start, ${rssKb()} kB after ${soak} s and ${sent} messages`);
await browser.close();
station.kill("SIGTERM");
await new Promise(r => station.on("exit", r));
rmSync(folder, { recursive: true, force: true });
