// The self-update banner on the list screen.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, screenshot, setting } from "./support/harness.mjs";
import { shown, text, waitShown, waitText } from "./support/look.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const UNAVAILABLE = "The self-update facility is not available";
const installer = Buffer.alloc(300 * 1024, 0x4d);

// A list screen with a release 1.0.8 on the remote; skips the test while the host has no
// self-update facility behind its bridge.
const NOTES = '## New\n- Faster **checks**\n<img src="/x-notes.png" onerror="window.pwned=1">';
const CLEANED = 'New\n• Faster checks\n<img src="/x-notes.png" onerror="window.pwned=1">';

async function withRelease(t, { notes = NOTES, url = "/installer.exe" } = {}) {
  const s = await setting(t, browser);
  const addons = s.world.game("_retail_", "wow");
  s.world.writeSettings({ addons_path: addons });
  s.remote.json("/updater.json", {
    version: "1.0.8",
    notes,
    pub_date: "2024-05-01T12:00:00Z",
    url: s.remote.url(url),
    signature: Buffer.from("untrusted comment: test\nnot a real signature\n").toString("base64"),
  });
  s.remote.serve("/installer.exe", { type: "application/octet-stream", body: installer });
  const page = await s.start();
  const probe = await s.host.post("/bridge/updater:check", {});
  if (probe.status === 422 && probe.text === UNAVAILABLE) {
    t.skip(`waiting for the self-update facility (the host answers "${UNAVAILABLE}")`);
    return null;
  }
  await waitShown(page, "#app-update-banner");
  return { s, page };
}

test("an offered release shows the banner with its notes behind What's new", async (t) => {
  const ready = await withRelease(t);
  if (!ready) return;
  const { page } = ready;
  assert.equal(await text(page, "#app-update-text"), "Updater 1.0.8 is available");
  assert.equal(await page.getAttribute("#app-update-text", "title"), "Updater 1.0.8 is available");
  assert.equal(await text(page, "#btn-app-update"), "Install & restart");
  assert.equal(await shown(page, "#app-update-notes"), false);
  assert.equal(await page.getAttribute("#btn-app-notes", "aria-expanded"), "false");
  await page.click("#btn-app-notes");
  assert.equal(await shown(page, "#app-update-notes"), true);
  assert.equal(await page.getAttribute("#btn-app-notes", "aria-expanded"), "true");
  assert.equal(await text(page, "#app-update-notes"), CLEANED);
  assert.equal(await page.locator("#app-update-notes img").count(), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  await screenshot(page, "banner");
  await page.click("#btn-app-notes");
  assert.equal(await shown(page, "#app-update-notes"), false);
});

test("release notes that clean to nothing leave What's new out", async (t) => {
  const ready = await withRelease(t, { notes: "  \n## \n" });
  if (!ready) return;
  assert.equal(await shown(ready.page, "#btn-app-notes"), false);
});

test("installing shows the download's progress up to 100 % and then Installing…", async (t) => {
  const ready = await withRelease(t);
  if (!ready) return;
  const { s, page } = ready;
  await page.evaluate(() => {
    window.seen = [];
    const button = document.getElementById("btn-app-update");
    new MutationObserver(() => window.seen.push(button.textContent)).observe(button, { childList: true, characterData: true, subtree: true });
  });
  await page.click("#btn-app-update");
  // The end is either the restart or the facility's refusal of the test installer.
  await page.waitForFunction(() => window.seen.includes("Installing…") &&
    (document.getElementById("btn-app-update").textContent === "Retry" || window.seen.at(-1) === "Installing…"));
  const seen = await page.evaluate(() => window.seen);
  assert.equal(seen[0], "Downloading…");
  const percents = seen.filter((t) => /^Downloading \d+%$/.test(t)).map((t) => Number(t.match(/\d+/)[0]));
  assert.ok(percents.length > 0, "progress is shown");
  assert.deepEqual([...percents].sort((a, b) => a - b), percents, "never goes back");
  assert.equal(percents.at(-1), 100);
  assert.ok(seen.indexOf("Installing…") > seen.indexOf("Downloading 100%"));
  assert.equal(s.remote.count("/installer.exe"), 1);
});

test("a failed download says why and offers Retry", async (t) => {
  const ready = await withRelease(t, { url: "/missing.exe" });
  if (!ready) return;
  const { s, page } = ready;
  await page.click("#btn-app-update");
  await waitText(page, "#btn-app-update", "Retry");
  const line = "Update failed: Download request failed with status: 404 Not Found";
  assert.equal(await text(page, "#app-update-text"), line);
  // Cut to the window's width, the line reads whole in its tooltip.
  assert.equal(await page.getAttribute("#app-update-text", "title"), line);
  assert.equal(await page.locator("#app-update-text").evaluate((element) => element.scrollWidth > element.clientWidth),
    true);
  assert.equal(await page.isDisabled("#btn-app-update"), false);
  assert.equal(await s.host.restarts(), 0);
  await screenshot(page, "banner-failed");
  for (const [width, height] of [[1280, 800], [1024, 768]]) {
    await page.setViewportSize({ width, height });
    await screenshot(page, `banner-failed-${width}x${height}`);
  }

  await page.click("#btn-app-update");
  await page.waitForFunction(() => document.getElementById("btn-app-update").textContent === "Retry" && !document.getElementById("btn-app-update").disabled);
  assert.equal(s.remote.count("/missing.exe"), 2, "Retry tries the same release again");
});

// Until the facility lands: the same page and bridge, with the host's two self-update answers
// played by the browser's request routing and the progress sent through the host's events.
test("the banner's progress and failure over a stand-in for the self-update answers", async (t) => {
  const s = await setting(t, browser);
  const addons = s.world.game("_retail_", "wow");
  s.world.writeSettings({ addons_path: addons });
  const offer = { version: "1.0.8", currentVersion: "1.0.7", date: null, body: NOTES };
  const page = await s.start(async (page) => {
    await page.route("**/bridge/updater:check", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(offer) }));
    await page.route("**/bridge/updater:download-and-install", async (route) => {
      const progress = (value) => s.host.emit("update-progress", value);
      await progress({ event: "Started", data: { contentLength: 1000 } });
      for (const chunk of [250, 250, 400, 300]) await progress({ event: "Progress", data: { chunkLength: chunk } });
      await progress({ event: "Finished" });
      await s.host.emit("bridge-answered", { call: route.request().headers()["x-bridge-call"] });
      await route.fulfill({ status: 422, contentType: "text/plain", body: "The signature verification failed" });
    });
  });
  await waitShown(page, "#app-update-banner");
  assert.equal(await text(page, "#app-update-text"), "Updater 1.0.8 is available");
  await page.click("#btn-app-notes");
  assert.equal(await text(page, "#app-update-notes"), CLEANED);
  await screenshot(page, "banner");

  await page.evaluate(() => {
    window.seen = [];
    const button = document.getElementById("btn-app-update");
    new MutationObserver(() => window.seen.push(button.textContent)).observe(button, { childList: true, characterData: true, subtree: true });
  });
  await page.click("#btn-app-update");
  await waitText(page, "#btn-app-update", "Retry");
  assert.deepEqual(await page.evaluate(() => window.seen),
    ["Downloading…", "Downloading 25%", "Downloading 50%", "Downloading 90%", "Downloading 100%", "Installing…", "Retry"]);
  assert.equal(await text(page, "#app-update-text"), "Update failed: The signature verification failed");
  assert.equal(await page.isDisabled("#btn-app-update"), false);
  assert.equal(await s.host.restarts(), 0);
});
