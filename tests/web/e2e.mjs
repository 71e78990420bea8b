// The page end to end in headless chromium: the built site served as plain static files, the
// emulated keyboard behind the page's navigator.hid stand-in (?simulate=...), everything done
// by clicks and read back from the page's log lines.
//
//   node e2e.mjs SITE_DIR ARTEFACT_DIR
import {spawn} from "node:child_process";
import fs from "node:fs";
import {createServer} from "node:net";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [site, artefacts] = process.argv.slice(2);
fs.mkdirSync(artefacts, {recursive: true});

// A raw image whose identity block names `model` and `version`, `size` bytes long.
function firmware(model, version, size = 1024) {
  const text = (s) => [...Buffer.from(s, "ascii")];
  const identity = [...text("DVFWID"), 1, model.length, ...text(model), 2, version.length,
                    ...text(version), 0];
  const image = [0x00, 0x20, 0x00, 0x20, 0x41, 0x01, 0x00, 0x08, ...identity];
  while (image.length < size) image.push((image.length * 7 + 3) & 0xFF);
  return Buffer.from(image);
}

async function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

const files = fs.mkdtempSync("/tmp/halvane-web-");
fs.writeFileSync(path.join(files, "hv-k75-1.0.3.bin"), firmware("HV-K75", "1.0.3"));
fs.writeFileSync(path.join(files, "hv-k99-1.0.3.bin"), firmware("HV-K99", "1.0.3"));

const port = await freePort();
const server = spawn("python3", ["-m", "http.server", "--bind", "127.0.0.1", String(port),
                                 "--directory", site], {stdio: "ignore"});
const profile = fs.mkdtempSync("/tmp/halvane-chromium-");
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run",
         `--user-data-dir=${profile}`],
});

const failures = [];
let current = "";
async function scenario(name, body) {
  current = name;
  const started = Date.now();
  try {
    await body();
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failures.push(name);
    console.log(`FAIL ${name}: ${error.message}`);
  }
}

async function openPage(query) {
  const page = await browser.newPage();
  await page.setViewport({width: 760, height: 560});
  page.on("pageerror", (error) => console.log(`  [${current}] page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") console.log(`  [${current}] console: ${message.text()}`);
  });
  await page.goto(`http://127.0.0.1:${port}/index.html${query}`);
  // The first visit installs the service worker that isolates the page and reloads under it.
  await page.waitForFunction(() => document.body.dataset.ready === "1", {timeout: 30000});
  return page;
}

async function logLines(page) {
  return page.$$eval("#log li", (rows) => rows.map((row) => ({
    text: row.textContent, colour: getComputedStyle(row).color})));
}

async function waitForLine(page, pattern, timeout = 60000) {
  await page.waitForFunction((source) => [...document.querySelectorAll("#log li")]
    .some((row) => new RegExp(source).test(row.textContent)), {timeout, polling: 50},
    pattern.source);
}

async function waitForIdle(page, timeout = 60000) {
  await page.waitForFunction(() => !document.getElementById("update").disabled,
                             {timeout, polling: 50});
}

async function chooseFile(page, name) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#browse")]);
  await chooser.accept([path.join(files, name)]);
  await page.waitForFunction((n) => document.getElementById("path").value === n, {}, name);
}

function expectLine(lines, pattern, colour) {
  const line = lines.find((l) => pattern.test(l.text));
  if (!line) throw new Error(`no log line ${pattern} in:\n${lines.map((l) => l.text).join("\n")}`);
  if (colour && line.colour !== colour)
    throw new Error(`"${line.text}" is ${line.colour}, not ${colour}`);
}

const kRed = "rgb(255, 0, 0)";

await scenario("a whole update by clicks, then Get Version", async () => {
  const page = await openPage("?simulate");
  await page.waitForFunction(() => document.getElementById("device").options.length === 1,
                             {timeout: 60000, polling: 50});
  await chooseFile(page, "hv-k75-1.0.3.bin");
  await page.click("#update");
  await waitForLine(page, /Bootloader connected/);
  // The keyboard comes back running the new firmware, and the page reads its version.
  await waitForLine(page, /Device firmware version: 1\.0\.3/);
  await waitForIdle(page);
  await page.click("#get-version");
  await page.waitForFunction(() => [...document.querySelectorAll("#log li")]
    .filter((row) => row.textContent.includes("Device firmware version: 1.0.3")).length >= 2,
    {timeout: 60000, polling: 50});
  const lines = await logLines(page);
  expectLine(lines, /Switching Bootloader/);
  expectLine(lines, /Bootloader connected/);
  // The last position sent is that of the last block, as on the desktop.
  const percent = parseInt(await page.$eval("#progress-text", (e) => e.textContent), 10);
  if (!(percent >= 90)) throw new Error(`progress shows ${percent}%`);
  await page.screenshot({path: path.join(artefacts, "update-done.png")});
  await page.close();
});

await scenario("the chosen file's name is remembered by the browser", async () => {
  const page = await openPage("?simulate");
  await chooseFile(page, "hv-k99-1.0.3.bin");
  await page.waitForFunction(() => Object.keys(localStorage).some((key) =>
    (localStorage.getItem(key) || "").includes("hv-k99-1.0.3.bin")));
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === "1", {timeout: 30000});
  const shown = await page.$eval("#path", (e) => e.value);
  if (shown !== "hv-k99-1.0.3.bin") throw new Error(`the path box shows "${shown}"`);
  await page.close();
});

await scenario("the bootloader is picked in the chooser; no deadline while asked", async () => {
  const page = await openPage("?simulate&ask-bootloader");
  await chooseFile(page, "hv-k75-1.0.3.bin");
  await page.click("#update");
  await page.waitForSelector("#bootloader-question:not([hidden])", {timeout: 20000});
  // Longer than the bootloader's deadline: the question holds it.
  await new Promise((resolve) => setTimeout(resolve, 11500));
  let lines = await logLines(page);
  if (lines.some((l) => /timeout/i.test(l.text))) throw new Error("timed out while asking");
  await page.click("#connect-bootloader");
  await waitForLine(page, /Bootloader connected/);
  await waitForIdle(page);
  lines = await logLines(page);
  if (lines.some((l) => l.colour === kRed))
    throw new Error(`red lines:\n${lines.map((l) => l.text).join("\n")}`);
  await page.close();
});

await scenario("the cable is pulled mid-write", async () => {
  const page = await openPage("?simulate=pull-after=20");
  await chooseFile(page, "hv-k75-1.0.3.bin");
  await page.click("#update");
  await page.waitForFunction(() => [...document.querySelectorAll("#log li")]
    .some((row) => row.style.color === "rgb(255, 0, 0)"), {timeout: 60000, polling: 50});
  await waitForIdle(page);
  const lines = await logLines(page);
  if (!lines.some((l) => l.colour === kRed && /Write data failed|failed/i.test(l.text)))
    throw new Error(`no red line:\n${lines.map((l) => l.text).join("\n")}`);
  await page.close();
});

await scenario("a mute bootloader", async () => {
  const page = await openPage("?simulate=mute=bootloader");
  await chooseFile(page, "hv-k75-1.0.3.bin");
  await page.click("#update");
  await waitForLine(page, /Switch to bootloader timeout/, 40000);
  await waitForIdle(page);
  expectLine(await logLines(page), /Switch to bootloader timeout/, kRed);
  await page.close();
});

await scenario("a file for another model", async () => {
  const page = await openPage("?simulate");
  await chooseFile(page, "hv-k99-1.0.3.bin");
  await page.click("#update");
  await waitForLine(page, /HV-K99/);
  await waitForIdle(page);
  const lines = await logLines(page);
  expectLine(lines, /This file is not compatible with current device\./, kRed);
  expectLine(lines, /"HV-K99".*"HV-K75"/);
  await page.close();
});

// The picture of the page mid-update (docs/screenshot-web.png comes from here): a larger image
// at 1 ms a report, so the update stays on the screen long enough.
await scenario("mid-update, as a picture", async () => {
  fs.writeFileSync(path.join(files, "hv-k75-1.0.4.bin"), firmware("HV-K75", "1.0.4", 48 * 1024));
  const page = await openPage("?simulate=latency-ms=1");
  await chooseFile(page, "hv-k75-1.0.4.bin");
  await page.click("#update");
  await page.waitForFunction(() => parseInt(document.getElementById("progress-text").textContent,
                                            10) >= 40, {timeout: 60000, polling: 20});
  await page.screenshot({path: path.join(artefacts, "screenshot-web.png")});
  // Leaving now would strand the keyboard in its bootloader: the page says so first.
  const asked = new Promise((resolve) => page.once("dialog", async (dialog) => {
    resolve(dialog.type());
    await dialog.dismiss();
  }));
  await page.evaluate(() => { window.location.reload(); });
  const type = await Promise.race([asked, new Promise((r) => setTimeout(() => r("none"), 5000))]);
  if (type !== "beforeunload") throw new Error(`reloading mid-transfer asked: ${type}`);
  await waitForIdle(page);
  await page.close();
});

await browser.close();
server.kill();
fs.rmSync(profile, {recursive: true, force: true});
fs.rmSync(files, {recursive: true, force: true});
if (failures.length) {
  console.log(`${failures.length} failed: ${failures.join("; ")}`);
  process.exit(1);
}
