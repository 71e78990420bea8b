// A figure, not a check: one 128 KiB update on the page against the emulated keyboard at 1 ms
// per report, and the same update by halvane-flash on the same pace, each from the request to
// the returned keyboard's version in the log.
//
//   node bench/web/page_update.mjs SITE_DIR HALVANE_FLASH
// Prints web_update_ms=N and cli_update_ms=N, a line each (bench/run.sh reads them).
import {spawn, spawnSync} from "node:child_process";
import fs from "node:fs";
import {createRequire} from "node:module";
import {createServer} from "node:net";
import path from "node:path";
import {fileURLToPath} from "node:url";

// The test driver is installed beside the page's tests (make test-web).
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../tests/web/package.json"));
const puppeteer = require("puppeteer-core");

const [site, flash] = process.argv.slice(2);
const kSettings = "latency-ms=1";

function firmware(model, version, size) {
  const text = (s) => [...Buffer.from(s, "ascii")];
  const identity = [...text("DVFWID"), 1, model.length, ...text(model), 2, version.length,
                    ...text(version), 0];
  const image = [0x00, 0x20, 0x00, 0x20, 0x41, 0x01, 0x00, 0x08, ...identity];
  while (image.length < size) image.push((image.length * 7 + 3) & 0xFF);
  return Buffer.from(image);
}

const work = fs.mkdtempSync("/tmp/halvane-web-bench-");
const file = path.join(work, "hv-k75-1.0.4.bin");
fs.writeFileSync(file, firmware("HV-K75", "1.0.4", 128 * 1024));

const port = await new Promise((resolve) => {
  const server = createServer();
  server.listen(0, "127.0.0.1", () => {
    const {port: free} = server.address();
    server.close(() => resolve(free));
  });
});
const server = spawn("python3", ["-m", "http.server", "--bind", "127.0.0.1", String(port),
                                 "--directory", site], {stdio: "ignore"});
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run",
         `--user-data-dir=${path.join(work, "profile")}`],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${port}/index.html?simulate=${kSettings}`);
await page.waitForFunction(() => document.body.dataset.ready === "1", {timeout: 30000});
const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#browse")]);
await chooser.accept([file]);
await page.waitForFunction(() => document.getElementById("path").value !== "");
const webStart = Date.now();
await page.click("#update");
await page.waitForFunction(() => [...document.querySelectorAll("#log li")]
  .some((row) => row.textContent.includes("Device firmware version: 1.0.4")),
  {timeout: 600000, polling: 10});
const webMs = Date.now() - webStart;
await browser.close();
server.kill();

const cliStart = Date.now();
const cli = spawnSync(flash, [`--simulate=${kSettings}`, "update", file], {encoding: "utf8"});
const cliMs = Date.now() - cliStart;
fs.rmSync(work, {recursive: true, force: true});
if (cli.status !== 0) {
  console.error(cli.stdout, cli.stderr);
  process.exit(1);
}
console.log(`web_update_ms=${webMs}`);
console.log(`cli_update_ms=${cliMs}`);
