// The album page in a real browser: Debian's Chromium, headless, driven by puppeteer-core
// against a service of this build on loopback, with albums of camera photos uploaded as the
// client sends them.
//
//   node page_test.mjs --service BIN --chromium PATH --photos DIR --artifacts DIR [CASE...]
//
// Exits 77 (skipped) without Chromium or the photos. Screenshots of each theme at both widths
// are left in the artifacts folder.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const { values: args, positionals: only } = parseArgs({
  options: {
    service: { type: "string" }, chromium: { type: "string" }, photos: { type: "string" },
    artifacts: { type: "string" }, modules: { type: "string" },
  },
  allowPositionals: true,
});
if (args.modules) process.env.NODE_PATH = args.modules;
const modules = args.modules ? [args.modules] : [here];
const puppeteer = require(require.resolve("puppeteer-core", { paths: modules }));
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js", { paths: modules }), "utf8");

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}
if (!args.chromium || !fs.existsSync(args.chromium)) skip("no Chromium");
if (!args.photos || !fs.existsSync(path.join(args.photos, "MANIFEST.tsv"))) skip("no photos laid out (VANDARO_PHOTOS)");

function check(condition, what) {
  if (!condition) throw new Error(`check failed: ${what}`);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "vandaro-page-test."));
const artifacts = args.artifacts || path.join(work, "artifacts");
fs.mkdirSync(artifacts, { recursive: true });

// --- the service and its albums -------------------------------------------------------------

async function startService() {
  const data = path.join(work, "data");
  const child = spawn(args.service, [data, "0"], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  const port = await new Promise((resolve, reject) => {
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = out.match(/^(\d+)\n/);
      if (m) resolve(Number(m[1]));
    });
    child.on("exit", (code) => reject(new Error(`service ended (${code}): ${out}`)));
  });
  return { child, port, data };
}

function request(port, method, target, { body, headers } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path: target, headers }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    if (body) req.write(body);
    req.end();
  });
}

// The body as the client lays it out: fields, then each file with its "desc" part, then EOF.
async function upload(port, fields, files) {
  const boundary = "---------------------------VANDARO--PAGETEST";
  const parts = [];
  const text = (name, value) =>
    parts.push(Buffer.from(`\r\n${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}`));
  for (const [name, value] of Object.entries(fields)) text(name, value);
  for (const f of files) {
    parts.push(Buffer.from(`\r\n${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${f.sent}"\r\n` +
      "Content-Type: application/octet-stream\r\n\r\n"), f.bytes);
    if (f.desc !== undefined) text("desc", f.desc);
  }
  text("EOF", "EOF");
  parts.push(Buffer.from(`\r\n${boundary}--\r\n\0`));
  const body = Buffer.concat(parts);
  const reply = await request(port, "POST", "/upload", {
    body, headers: { "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": body.length },
  });
  const line = reply.body.toString();
  const m = line.match(/^VDRURL \d+ ([0-9a-f]{16}) /);
  check(m, `the album was stored: ${line}`);
  return m[1];
}

// --- the browser ----------------------------------------------------------------------------

async function launch() {
  const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${fs.mkdtempSync(path.join(work, "profile."))}`];
  if (process.getuid?.() === 0) flags.push("--no-sandbox");  // Chromium refuses its sandbox as root
  return puppeteer.launch({ executablePath: args.chromium, headless: true, args: flags,
    ignoreDefaultArgs: ["--headless=new"], protocolTimeout: 60000 });
}

// Waits until no request of the page has been open for idleMs; names the open ones when that
// does not come within 15 s.
function trackRequests(page) {
  const open = new Set();
  page.on("request", (r) => open.add(r));
  page.on("requestfinished", (r) => open.delete(r));
  page.on("requestfailed", (r) => open.delete(r));
  // What the last document asked for and never got is dropped with it.
  page.on("framenavigated", (frame) => { if (frame === page.mainFrame()) for (const r of open) if (r.frame() === frame && !r.isNavigationRequest()) open.delete(r); });
  page.settle = async (idleMs = 200) => {
    const end = Date.now() + 15000;
    let quietSince = Date.now();
    while (Date.now() < end) {
      if (open.size > 0) quietSince = Date.now();
      else if (Date.now() - quietSince >= idleMs) return;
      await new Promise((r) => setTimeout(r, 25));
    }
    throw new Error(`requests still open: ${[...open].map((r) => r.url()).join(", ")}`);
  };
}

async function openPage(browser, { width, height, scheme, scripts = true } = {}) {
  const page = await browser.newPage();
  trackRequests(page);
  await page.setViewport({ width, height });
  await page.setJavaScriptEnabled(scripts);
  if (scheme) await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
  return page;
}

// Bytes on the wire per address, from the DevTools network log.
async function networkLog(page) {
  const session = await page.createCDPSession();
  await session.send("Network.enable");
  const urls = new Map();
  const bytes = new Map();
  session.on("Network.requestWillBeSent", (e) => urls.set(e.requestId, e.request.url));
  session.on("Network.loadingFinished", (e) => bytes.set(urls.get(e.requestId), e.encodedDataLength));
  return { urls, bytes, total: () => [...bytes.values()].reduce((a, b) => a + b, 0) };
}

// The boxes of the grid's pictures, and where a gap between neighbours is wider than the gutter.
async function gridHoles(page) {
  return page.evaluate(() => {
    const gutter = parseFloat(getComputedStyle(document.querySelector(".grid")).columnGap);
    const boxes = [...document.querySelectorAll(".grid li")].map((li) => li.getBoundingClientRect());
    const grid = document.querySelector(".grid").getBoundingClientRect();
    const rows = [];
    for (const b of boxes) {
      const row = rows.find((r) => Math.abs(r.top - b.top) < 1);
      if (row) row.boxes.push(b); else rows.push({ top: b.top, boxes: [b] });
    }
    const holes = [];
    rows.forEach((row, i) => {
      row.boxes.sort((a, b) => a.left - b.left);
      if (Math.abs(row.boxes[0].left - grid.left) > 1) holes.push(`row ${i} starts at ${row.boxes[0].left}`);
      for (let j = 1; j < row.boxes.length; ++j) {
        const gap = row.boxes[j].left - row.boxes[j - 1].right;
        if (gap > gutter + 1) holes.push(`row ${i}: gap ${gap}`);
      }
      const heights = row.boxes.map((b) => b.height);
      if (Math.max(...heights) - Math.min(...heights) > 1.5) holes.push(`row ${i}: heights ${heights}`);
      const last = row.boxes[row.boxes.length - 1];
      if (i < rows.length - 1 && grid.right - last.right > 1) holes.push(`row ${i} ends ${grid.right - last.right} short`);
      if (i > 0) {
        const above = rows[i - 1].boxes;
        const gap = row.top - Math.max(...above.map((b) => b.bottom));
        if (gap > gutter + 1) holes.push(`row ${i}: ${gap} below the row above`);
      }
    });
    return { rows: rows.length, holes, gutter };
  });
}

// --- the cases ------------------------------------------------------------------------------

const cases = {};

cases.loads_little_before_scrolling = async ({ browser, base, big }) => {
  const page = await openPage(browser, { width: 390, height: 844 });
  const log = await networkLog(page);
  await page.goto(`${base}/album/${big.key}`, { waitUntil: "load" });
  await page.settle(500);
  const total = log.total();
  const thumbs = [...log.bytes.keys()].filter((u) => u && u.includes("/thumbs/"));
  console.log(`50 pictures at 390x844: ${total} bytes before scrolling (${thumbs.length} thumbnails)`);
  check(total < 400 * 1024, `fewer than 400 KiB before scrolling (${total})`);
  // Every address the last row's pictures could be fetched from (src and each srcset candidate).
  const lastRow = await page.$$eval(".grid li", (items) => {
    const bottom = Math.max(...items.map((li) => li.getBoundingClientRect().top));
    return items.filter((li) => li.getBoundingClientRect().top === bottom).flatMap((li) => {
      const img = li.querySelector("img");
      return [img.src, ...img.srcset.split(",").map((c) => new URL(c.trim().split(" ")[0], img.src).href)];
    });
  });
  check(lastRow.length > 0 && lastRow.every((url) => !thumbs.includes(url)),
    `the last row is not fetched before scrolling (${lastRow.filter((u) => thumbs.includes(u))})`);
  check(!thumbs.some((u) => /\/\d{4}\.jpg$/.test(u)), "no picture itself is fetched for the grid");
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await page.settle(300);
  const after = [...log.bytes.keys()].filter((u) => u && u.includes("/thumbs/")).length;
  check(after > thumbs.length, `scrolling fetches the rest (${thumbs.length} then ${after})`);
  await page.close();
};

cases.grid_has_no_holes = async ({ browser, base, big }) => {
  for (const [width, height] of [[1280, 900], [390, 844]]) {
    const page = await openPage(browser, { width, height });
    await page.goto(`${base}/album/${big.key}`, { waitUntil: "load" });
    const { rows, holes } = await gridHoles(page);
    console.log(`grid at ${width}: ${rows} rows`);
    check(rows > 2 && holes.length === 0, `no hole in the grid at ${width}: ${holes.join("; ")}`);
    await page.close();
  }
};

cases.viewer_moves_by_click_key_and_without_scripts = async ({ browser, base, small }) => {
  const album = `${base}/album/${small.key}`;
  const counter = (page) => page.$eval(".count", (e) => e.textContent);
  for (const scripts of [true, false]) {
    const page = await openPage(browser, { width: 1280, height: 900, scripts });
    await page.goto(album, { waitUntil: "load" });
    await Promise.all([page.waitForNavigation(), page.click(".grid li:nth-child(2) a")]);
    check(await counter(page) === `2 of ${small.pictures}`, "the second picture opens");
    check(await page.$eval("h1", (e) => e.textContent) === "Wet leaves", "its caption is its text");
    await Promise.all([page.waitForNavigation(), page.click('a[rel="next"]')]);
    check(await counter(page) === `3 of ${small.pictures}`, "next by click");
    await Promise.all([page.waitForNavigation(), page.click('a[rel="prev"]')]);
    await Promise.all([page.waitForNavigation(), page.click('a[rel="prev"]')]);
    check(await counter(page) === `1 of ${small.pictures}`, "previous by click");
    check(await page.$('a[rel="prev"]') === null, "the first picture has no previous");
    await Promise.all([page.waitForNavigation(), page.click('a[rel="up"]')]);
    check(page.url().endsWith(`/album/${small.key}/`), "back to the album");
    await page.close();
  }
  let page = await openPage(browser, { width: 1280, height: 900 });
  await page.goto(`${album}/1`, { waitUntil: "load" });
  const key = async (name, count) => {
    await Promise.all([page.waitForNavigation(), page.keyboard.press(name)]);
    if (count) check(await counter(page) === count, `${name} leads to ${count}`);
  };
  await key("ArrowRight", `2 of ${small.pictures}`);
  await key("ArrowRight", `3 of ${small.pictures}`);
  await key("ArrowLeft", `2 of ${small.pictures}`);
  await key("Escape");
  check(page.url().endsWith(`/album/${small.key}/`), "Escape goes back to the album");
  // The script fetches the next picture ahead.
  const log = await networkLog(page);
  await page.goto(`${album}/2`, { waitUntil: "load" });
  const ahead = Date.now() + 10000;
  while (Date.now() < ahead && ![...log.bytes.keys()].some((u) => u && u.endsWith("/0004.jpg")))
    await new Promise((r) => setTimeout(r, 50));
  check([...log.bytes.keys()].some((u) => u && u.endsWith("/0004.jpg")), "the next picture is fetched ahead");
  await page.close();

  // A swipe on a touch screen: right to left is the next picture, left to right the previous.
  const phone = await browser.newPage();
  await phone.setViewport({ width: 390, height: 844, hasTouch: true, isMobile: true });
  await phone.goto(`${album}/2`, { waitUntil: "load" });
  const swipe = async (from, to, count) => {
    // Touches reach the page once its first frames are drawn (the compositor then knows where
    // the page listens for them).
    await phone.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await Promise.all([phone.waitForNavigation(), (async () => {
      await phone.touchscreen.touchStart(from, 400);
      await phone.touchscreen.touchMove((from + to) / 2, 402);
      await phone.touchscreen.touchMove(to, 404);
      await phone.touchscreen.touchEnd();
    })()]);
    check(await counter(phone) === count, `a swipe leads to ${count}`);
  };
  await swipe(330, 60, `3 of ${small.pictures}`);
  await swipe(60, 330, `2 of ${small.pictures}`);
  await phone.close();
  // The controls are reachable by Tab, in order, each with a visible focus ring.
  page = await openPage(browser, { width: 1280, height: 900 });
  await page.goto(`${album}/2`, { waitUntil: "load" });
  const focused = [];
  for (let i = 0; i < 3; ++i) {
    await page.keyboard.press("Tab");
    focused.push(await page.evaluate(() => {
      const e = document.activeElement;
      return `${e.textContent.trim()}|${getComputedStyle(e).outlineStyle}`;
    }));
  }
  check(focused.join(",") === "Back to the album|solid,← Previous|solid,Next →|solid", `focus order: ${focused}`);
  await page.close();
};

cases.zip_holds_every_file = async ({ base, small }) => {
  const reply = await request(small.port, "GET", `/album/${small.key}/album.zip`);
  check(reply.status === 200 && reply.headers["content-type"] === "application/zip", "the ZIP is served");
  const file = path.join(work, "album.zip");
  fs.writeFileSync(file, reply.body);
  execFileSync("unzip", ["-tq", file]);
  const out = path.join(work, "unzipped");
  execFileSync("unzip", ["-q", "-d", out, file]);
  const listing = execFileSync("zipinfo", ["-v", file]).toString();
  check(!/compression method:\s+deflated/.test(listing), "entries are stored, not compressed");
  for (const f of small.files) {
    const got = fs.readFileSync(path.join(out, f.zipName));
    check(got.equals(f.bytes), `${f.zipName} is byte for byte the upload`);
  }
  check(fs.readdirSync(out).length === small.files.length, "nothing else in the ZIP");
};

cases.accessible_in_every_theme = async ({ browser, base, themed }) => {
  for (const { theme, key, scheme } of themed) {
    for (const target of [`/album/${key}`, `/album/${key}/2`]) {
      const page = await openPage(browser, { width: 1280, height: 900, scheme });
      await page.setBypassCSP(true);  // axe is injected from here, not from the service
      await page.goto(base + target, { waitUntil: "load" });
      await page.addScriptTag({ content: axeSource });
      const result = await page.evaluate(async () => {
        // eslint-disable-next-line no-undef
        const show = (r) => r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).slice(0, 3).join(", ")}`);
        // Level A and AA, and the structure rules beside them: headings in order, one main.
        const levels = await axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"] } });
        const structure = await axe.run(document, { runOnly: { type: "rule", values: ["heading-order", "page-has-heading-one", "landmark-one-main", "region", "empty-heading"] } });
        return [...show(levels), ...show(structure)];
      });
      check(result.length === 0, `${theme} ${target}: ${result.join("; ")}`);
      await page.close();
    }
  }
};

cases.fits_a_small_phone_and_screenshots = async ({ browser, base, themed, small }) => {
  for (const target of [`/album/${small.key}`, `/album/${small.key}/1`, `/album/${small.key}/3`]) {
    const page = await openPage(browser, { width: 320, height: 640 });
    await page.goto(base + target, { waitUntil: "load" });
    const { scroll, client, small: tiny } = await page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      client: document.documentElement.clientWidth,
      small: [...document.querySelectorAll("a")].filter((a) => {
        const r = a.getBoundingClientRect();
        return r.width > 0 && (r.height < 44 || r.width < 44);
      }).map((a) => a.textContent.trim()).filter((t) => t),
    }));
    check(scroll <= client, `${target}: no horizontal scrolling at 320 (${scroll} > ${client})`);
    check(tiny.length === 0, `${target}: tap targets of 44 px at least: ${tiny}`);
    const size = await page.evaluate(() => parseFloat(getComputedStyle(document.body).fontSize));
    check(size >= 16, "text readable without zoom");
    await page.close();
  }
  for (const { theme, key, scheme } of themed) {
    for (const [width, height] of [[1280, 900], [390, 844]]) {
      const page = await openPage(browser, { width, height, scheme });
      await page.goto(`${base}/album/${key}`, { waitUntil: "load" });
      await page.settle(100);
      await page.screenshot({ path: path.join(artifacts, `album-${theme}-${width}.png`) });
      await page.goto(`${base}/album/${key}/2`, { waitUntil: "load" });
      await page.screenshot({ path: path.join(artifacts, `viewer-${theme}-${width}.png`) });
      await page.close();
    }
  }
};

// --- main -----------------------------------------------------------------------------------

async function main() {
  const pictures = path.join(work, "pictures");
  const made = execFileSync("/usr/bin/python3", [path.join(here, "make_pictures.py"), args.photos, pictures, "50"])
    .toString().trim().split("\n").map((l) => l.split(" ")[0]);
  const service = await startService();
  let browser;
  try {
    const { port } = service;
    const base = `http://127.0.0.1:${port}`;
    const picture = (name, desc) => ({ sent: name, bytes: fs.readFileSync(path.join(pictures, name)), desc });
    // The client sends a picture under its own number, its name (and text) in "desc".
    const bigFiles = made.map((name, i) => ({ ...picture(name), sent: `${String(i + 1).padStart(4, "0")}.jpg`, desc: name }));
    const big = { key: await upload(port, { title: "Fifty pictures", comment: "Portrait and landscape, mixed" }, bigFiles) };
    const smallFiles = [
      { sent: "notes.txt", bytes: Buffer.from("A plain file before the pictures\n"), desc: "notes.txt: what we saw" },
      { ...picture(made[0]), sent: "0001.jpg", desc: `${made[0]}` },
      { ...picture(made[1]), sent: "0002.jpg", desc: `${made[1]}: Wet leaves` },
      { ...picture(made[2]), sent: "0003.jpg", desc: "By the creek" },
      { sent: "0004.jpg", bytes: Buffer.from("\xff\xd8 not really a JPEG", "latin1"), desc: "broken.jpg: A damaged picture" },
      { ...picture(made[3]), sent: "0001.jpg", desc: `${made[3]}` },
    ];
    const smallAlbum = { title: "Autumn walk", comment: "Three days by the creek" };
    const small = { key: await upload(port, smallAlbum, smallFiles), port, pictures: 5,
      files: smallFiles.map((f, i) => ({ ...f, zipName: ["notes.txt", made[0], made[1], "0003.jpg", "broken.jpg", made[3]][i] })) };
    const themed = [];
    for (const [theme, style, scheme] of [["light", "light", "dark"], ["dark", "dark", "light"],
      ["auto-light", "", "light"], ["auto-dark", "", "dark"], ["unknown", "sepia", "dark"]]) {
      themed.push({ theme, scheme, key: await upload(port, { ...smallAlbum, style }, smallFiles) });
    }
    browser = await launch();
    const context = { browser, base, big, small, themed };
    let passed = 0;
    for (const [name, run] of Object.entries(cases)) {
      if (only.length && !only.includes(name)) continue;
      const started = Date.now();
      try {
        await run(context);
      } catch (error) {
        error.message = `${name}: ${error.message}`;
        throw error;
      }
      console.log(`ok ${name} (${Date.now() - started} ms)`);
      ++passed;
    }
    console.log(`screenshots in ${artifacts}`);
    console.log(`${passed} passed, 0 failed`);
  } finally {
    if (browser) await browser.close();
    service.child.kill("SIGTERM");
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
