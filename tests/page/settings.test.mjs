// The settings screen: the folder, the automatic updates, the games; Escape; "auto-updated".
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, screenshot, setting } from "./support/harness.mjs";
import { countCalls, shown, text, waitHidden, waitShown, waitText } from "./support/look.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const switchOf = (kind) => `#screen-settings input[data-kind="${kind}"]`;
const rowOf = (name) => `#games-list label:has-text("${name}")`;

// Flips a switch by its row and waits until its call has been answered and shown.
async function flip(page, rowSelector) {
  const answered = page.waitForResponse("**/invoke/set_auto");
  await page.click(rowSelector);
  await answered;
  await page.waitForFunction((selector) => !document.querySelector(selector + " input").disabled, rowSelector);
}

async function switchGame(page, name) {
  const answered = page.waitForResponse("**/invoke/set_game_enabled");
  await page.click(rowOf(name));
  await answered;
  // The list is drawn anew from the answer, with the focus back on the game's switch.
  await page.waitForFunction((name) => document.activeElement.closest("label")?.textContent.trim() === name, name);
}

// Going back to the list checks again; waits until that check has been drawn.
async function backToList(page, goBack) {
  const checked = page.waitForResponse("**/invoke/check_for_updates");
  await goBack();
  await checked;
  await waitShown(page, "#screen-main");
  await page.waitForFunction(() => !checking);
}

async function openSettings(page) {
  await waitShown(page, "#addon-list");
  await page.waitForFunction(() => !checking);
  await page.click("#btn-settings");
  await waitShown(page, "#screen-settings");
}

test("the automatic-update switches save, keep the data switch in step and say when they ran", async (t) => {
  const s = await setting(t, browser);
  const addons = s.world.game("_retail_", "wow");
  s.world.installed(addons, "cvdata", "2.0");
  const now = Math.floor(Date.now() / 1000);
  s.world.writeSettings({
    addons_path: addons,
    auto_last_check: now,
    auto_last_update: { at: now, items: ["Builds Data 2.0", "Corvane 1.1"] },
  });
  s.catalogue.add({ id: "cvdata", name: "Builds Data", latest: "2.0" });
  const page = await s.start();
  await openSettings(page);

  assert.equal(await page.evaluate(() => document.activeElement.id), "btn-back");
  assert.equal(await text(page, "#settings-path"), addons);
  assert.equal(await page.getAttribute("#settings-path", "title"), addons);
  assert.deepEqual(await page.$$eval("#screen-settings .switch-row", (rows) => rows.map((r) => r.textContent.trim())),
    ["Builds Data, every day", "Installed add-ons", "Corvane Updater"]);
  // All off: only the sentence of the last update.
  const updated = await page.evaluate((at) => when(at), now);
  assert.match(updated, /^today at /);
  assert.equal(await text(page, "#auto-status"), `Updated Builds Data 2.0, Corvane 1.1 ${updated}.`);
  assert.equal(await text(page, "#settings-version"), "Corvane Updater v1.0.7");

  await flip(page, '#screen-settings label:has(input[data-kind="addons"])');
  assert.equal(await page.isChecked(switchOf("addons")), true);
  assert.equal(s.world.readSettings().auto_addons, true);
  assert.equal(await text(page, "#auto-status"), `Last checked ${updated}. Updated Builds Data 2.0, Corvane 1.1 ${updated}.`);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.kind), "addons");
  await screenshot(page, "settings");

  // The data switch under the list row and the first settings switch are one setting.
  await backToList(page, () => page.keyboard.press("Escape"));
  await flip(page, 'li.row[data-id="cvdata"] .row-auto');
  assert.equal(await page.isChecked('li.row[data-id="cvdata"] input'), true);
  assert.equal(s.world.readSettings().auto_data, true);
  await openSettings(page);
  assert.equal(await page.isChecked(switchOf("data")), true);
  await flip(page, '#screen-settings label:has(input[data-kind="data"])');
  assert.equal(await page.isChecked(switchOf("data")), false);
  assert.equal(await page.isChecked('li.row[data-id="cvdata"] input'), false);
  assert.equal(s.world.readSettings().auto_data, false);
  assert.equal(await shown(page, "#auto-error"), false);
});

test("the games list keeps the last game on and Escape goes back to the list with a new check", async (t) => {
  const s = await setting(t, browser);
  const retail = s.world.game("_retail_", "wow");
  s.world.game("_ptr_", "wowt");
  s.world.writeSettings({ addons_path: retail });
  let checks;
  const page = await s.start((page) => (checks = countCalls(page, "check_for_updates")));
  await openSettings(page);

  await waitShown(page, "#games-section");
  assert.deepEqual(await page.$$eval("#games-list label", (rows) => rows.map((r) => r.textContent.trim())),
    ["Retail", "Retail PTR"]);
  assert.equal(await page.isChecked(rowOf("Retail") + " >> input"), true);
  assert.equal(await page.isDisabled(rowOf("Retail") + " >> input"), true);
  assert.equal(await page.getAttribute(rowOf("Retail"), "title"), "At least one game stays on.");
  assert.equal(await page.isChecked(rowOf("Retail PTR") + " >> input"), false);

  await switchGame(page, "Retail PTR");
  assert.equal(await page.isChecked(rowOf("Retail PTR") + " >> input"), true);
  assert.equal(s.world.readSettings().games.wowt, true);

  await switchGame(page, "Retail");
  assert.equal(await page.isChecked(rowOf("Retail") + " >> input"), false);
  assert.equal(await page.isDisabled(rowOf("Retail PTR") + " >> input"), true);
  assert.equal(await page.getAttribute(rowOf("Retail PTR"), "title"), "At least one game stays on.");
  assert.equal(s.world.readSettings().games.wow, false);

  assert.equal(checks.count, 1);
  await backToList(page, () => page.keyboard.press("Escape"));
  assert.equal(checks.count, 2);
  await waitText(page, "#folder-text", "Retail PTR");
});

test("with one game the games section is hidden; a changed folder is checked and shown", async (t) => {
  const s = await setting(t, browser);
  const retail = s.world.game("_retail_", "wow");
  s.world.writeSettings({ addons_path: retail });
  const other = s.world.folder("other addons");
  const page = await s.start();
  await openSettings(page);
  assert.equal(await shown(page, "#games-section"), false);

  await s.host.folderPicks(other + "/gone");
  await page.click("#btn-change-path");
  await waitShown(page, "#path-error");
  assert.equal(await text(page, "#path-error"), "Invalid path: Path does not exist");
  assert.equal(await text(page, "#settings-path"), retail);

  await s.host.folderPicks(other);
  await page.click("#btn-change-path");
  await waitText(page, "#settings-path", other);
  assert.equal(await shown(page, "#path-error"), false);
  assert.equal(s.world.readSettings().addons_path, other);

  await page.click("#btn-back");
  await waitShown(page, "#screen-main");
  // A hand-picked folder has no games to name: the bar shows the folder's last parts.
  const parts = other.split("/").filter(Boolean);
  await waitText(page, "#folder-text", parts.length > 4 ? "…\\" + parts.slice(-4).join("\\") : other);
  assert.equal(await page.getAttribute("#btn-folder", "title"), `AddOns folder: ${other}\nOpen settings`);
});

test('the "auto-updated" event reloads the list', async (t) => {
  const s = await setting(t, browser);
  const addons = s.world.game("_retail_", "wow");
  s.world.writeSettings({ addons_path: addons });
  s.world.installed(addons, "corvane", "1.0");
  s.catalogue.add({ id: "corvane", name: "Corvane", latest: "1.1" });
  const page = await s.start();
  await waitText(page, 'li.row[data-id="corvane"] .row-action', "Update");
  await page.waitForFunction(() => !checking);

  // The automatic pass installed it meanwhile.
  s.world.installed(addons, "corvane", "1.1");
  const settings = s.world.readSettings();
  s.world.writeSettings({ ...settings, installed_versions: { corvane: "1.1" } });
  await s.host.emit("auto-updated", ["Corvane 1.1"]);
  await waitHidden(page, 'li.row[data-id="corvane"] .row-btn');
  assert.equal(await text(page, 'li.row[data-id="corvane"] .row-version'), "1.1");
  assert.equal(await page.getAttribute('li.row[data-id="corvane"] .ok-mark', "aria-label"), "Up to date");
});
