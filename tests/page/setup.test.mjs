// First run: finding the AddOns folder or asking for it.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, screenshot, setting } from "./support/harness.mjs";
import { focusedId, shown, text, waitShown, waitText } from "./support/look.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

test("a detected folder is offered with Confirm focused, and confirming opens the list", async (t) => {
  const s = await setting(t, browser);
  const addons = s.world.game("_retail_", "wow");
  let releaseDetect;
  const detectHeld = new Promise((resolve) => (releaseDetect = resolve));
  const page = await s.start(async (page) => {
    await page.route("**/invoke/detect_wow_path", async (route) => {
      await detectHeld;
      await route.continue();
    });
  });

  await waitShown(page, "#screen-setup");
  assert.equal(await text(page, "#setup-label"), "Looking for World of Warcraft…");
  assert.equal(await shown(page, "#setup-actions"), false);
  releaseDetect();

  await waitText(page, "#setup-label", "Found your AddOns folder:");
  assert.equal(await text(page, "#path-text"), addons);
  assert.equal(await shown(page, "#detected-path"), true);
  assert.equal(await shown(page, "#setup-browse-only"), false);
  assert.equal(await text(page, "#btn-confirm"), "Confirm");
  assert.equal(await text(page, "#btn-browse"), "Change");
  assert.equal(await focusedId(page), "btn-confirm");
  assert.equal(await shown(page, "#screen-main"), false);
  await screenshot(page, "setup");

  await page.click("#btn-confirm");
  await waitShown(page, "#screen-main");
  await waitShown(page, "#list-empty");
  assert.equal(await text(page, "#list-empty"), "No add-ons for your games yet.");
  assert.equal(await shown(page, "#screen-setup"), false);
  assert.equal(s.world.readSettings().addons_path, addons);
});

test("the game the prefix's registry names, on another drive, is found by its own files", async (t) => {
  const s = await setting(t, browser);
  const disk = s.world.folder("games");
  const addons = s.world.installedGame(path.join(disk, "World of Warcraft"), "_retail_", "wow", "11.0.2.56421");
  s.world.drives({ d: disk });
  s.world.registerInstallPath("D:\\World of Warcraft\\_retail_\\");
  const page = await s.start();

  await waitText(page, "#setup-label", "Found your AddOns folder:");
  assert.equal(await text(page, "#path-text"), addons);
  assert.equal(await shown(page, "#setup-error"), false);
  await screenshot(page, "setup-registered-game");

  await page.click("#btn-confirm");
  await waitShown(page, "#screen-main");
  assert.equal(s.world.readSettings().addons_path, addons);
});

test("without a detected folder only browsing is offered; a rejected pick says why", async (t) => {
  const s = await setting(t, browser);
  const chosen = s.world.folder("my addons");
  const page = await s.start();

  await waitShown(page, "#setup-browse-only");
  assert.equal(await shown(page, "#setup-label"), false);
  assert.equal(await shown(page, "#detected-path"), false);
  assert.equal(await shown(page, "#setup-actions"), false);
  assert.equal(await text(page, "#setup-browse-only p"),
    "Couldn't find World of Warcraft. Choose your AddOns folder to continue.");
  assert.equal(await text(page, "#btn-browse-only"), "Browse for AddOns folder");
  assert.equal(await shown(page, "#setup-error"), false);

  await s.host.folderPicks(chosen + "/missing");
  const asked = page.waitForRequest("**/bridge/dialog:open");
  await page.click("#btn-browse-only");
  assert.deepEqual((await asked).postDataJSON(), { directory: true, title: "Select WoW AddOns folder" });
  await waitShown(page, "#setup-error");
  assert.equal(await text(page, "#setup-error"), "Invalid path: Path does not exist");
  assert.equal(await page.getAttribute("#setup-error", "role"), "alert");
  assert.equal(await shown(page, "#screen-setup"), true);

  // A later good pick clears the message and goes on to the list.
  await s.host.folderPicks(chosen);
  await page.click("#btn-browse-only");
  await waitShown(page, "#screen-main");
  assert.equal(await shown(page, "#setup-error"), false);
  assert.equal(s.world.readSettings().addons_path, chosen);
});

test("cancelling the folder picker changes nothing", async (t) => {
  const s = await setting(t, browser);
  s.world.game("_retail_", "wow");
  const page = await s.start();
  await waitShown(page, "#setup-actions");
  const before = await page.locator("#screen-setup").innerHTML();

  const answered = page.waitForResponse("**/bridge/dialog:open");
  await page.click("#btn-browse");
  assert.equal(await (await answered).text(), "null");
  // A round trip through the page lets the answer's handling finish.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));

  assert.equal(await page.locator("#screen-setup").innerHTML(), before);
  assert.equal(await shown(page, "#screen-setup"), true);
  assert.equal(await shown(page, "#setup-error"), false);
  assert.throws(() => s.world.readSettings());
});
