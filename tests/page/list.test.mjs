// The add-on list: row states, installs, "Update all" and when checks run.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, screenshot, setting } from "./support/harness.mjs";
import { countCalls, row, rows, shown, text, waitShown, waitText } from "./support/look.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

// A retail game chosen as the AddOns folder.
function retailChosen(s) {
  const addons = s.world.game("_retail_", "wow");
  s.world.writeSettings({ addons_path: addons });
  return addons;
}

async function listShown(page) {
  await waitShown(page, "#addon-list");
  await page.waitForFunction(() => !document.getElementById("btn-refresh").classList.contains("is-spinning"));
}

test("the list shows update, new, up-to-date and error rows and the standalone group", async (t) => {
  const s = await setting(t, browser);
  const addons = retailChosen(s);
  s.world.installed(addons, "corvane", "1.0");
  s.world.installed(addons, "cvdata", "2.0");
  s.world.installed(addons, "minimap", "0.9");
  s.catalogue
    .add({ id: "corvane", name: "Corvane", latest: "1.1", github: true, notes: "## Fixes\n- Faster **loading**" })
    .add({ id: "cvdata", name: "Builds Data", latest: "2.0" })
    .add({ id: "newthing", name: "New Thing", latest: "0.3" })
    .add({ id: "broken", name: "Broken", versionStatus: 404 })
    .add({ id: "minimap", name: "Minimap Module", latest: "0.9", standalone: true });
  const page = await s.start();
  await listShown(page);

  assert.deepEqual(
    (await rows(page, "addon-main")).map(({ id, state, version, action }) => [id, state, version, action]),
    [
      ["corvane", "is-update", "1.0→ to 1.1", "Update"],
      ["cvdata", "is-ok", "2.0", "Up to date"],
      ["newthing", "is-new", "Not installed", "Install"],
      ["broken", "is-error", "", "Error"],
    ]);
  assert.deepEqual(
    (await rows(page, "addon-modules")).map(({ id, state, version }) => [id, state, version]),
    [["minimap", "is-ok", "0.9"]]);
  assert.equal(await text(page, "#modules-label"), "Standalone modules");
  assert.equal(await text(page, "#modules-group .modules-note"), "Already included in Corvane");
  assert.equal(await shown(page, "#list-empty"), false);
  // The data add-on's row carries the daily switch.
  assert.equal(await text(page, 'li.row[data-id="cvdata"] .row-auto'), "Update every day");
  // One updatable add-on: its own button is the way, not "Update all".
  assert.equal(await shown(page, "#btn-update-all"), false);
  assert.equal(await text(page, "#folder-text"), "Retail");
  await waitText(page, "#app-version", "v1.0.7");
  await screenshot(page, "list");

  // Notes: one open row at a time, Markdown cleaned to text.
  await row(page, "corvane").locator(".row-toggle").click();
  assert.equal(await text(page, "#notes-corvane .notes-meta"), "by Corvane·Latest 1.1·Installed 1.0");
  assert.equal(await text(page, "#notes-corvane .notes-text"), "Fixes\n• Faster loading");
  await row(page, "broken").locator(".row-toggle").click();
  assert.deepEqual((await rows(page, "addon-main")).map((r) => r.open), [false, false, false, true]);
  assert.equal(await text(page, "#notes-broken .notes-error"), "Couldn't check for updates.");
  assert.equal(await text(page, "#notes-broken .notes-detail"),
    "Invalid version data for Broken: error decoding response body");
  await screenshot(page, "error-row");

  // Escape closes the open row and leaves the focus on its toggle; arrows walk both groups.
  await page.keyboard.press("Escape");
  assert.equal((await rows(page, "addon-main"))[3].open, false);
  assert.equal(await page.evaluate(() => document.activeElement.id), "toggle-broken");
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.id), "toggle-minimap");
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.id), "toggle-minimap");
  await page.keyboard.press("Home");
  assert.equal(await page.evaluate(() => document.activeElement.id), "toggle-corvane");
  await page.keyboard.press("End");
  assert.equal(await page.evaluate(() => document.activeElement.id), "toggle-minimap");
  await page.keyboard.press("ArrowUp");
  assert.equal(await page.evaluate(() => document.activeElement.id), "toggle-broken");
});

test("an install that succeeds reads Updated with the new version until the next check", async (t) => {
  const s = await setting(t, browser);
  const addons = retailChosen(s);
  s.world.installed(addons, "corvane", "1.0");
  s.catalogue.add({ id: "corvane", name: "Corvane", latest: "1.1" }).add({ id: "other", latest: "1.0" });
  s.world.installed(addons, "other", "1.0");
  let checks;
  const page = await s.start((page) => (checks = countCalls(page, "check_for_updates")));
  await listShown(page);

  const release = s.remote.hold(s.catalogue.archivePath("corvane"));
  await row(page, "corvane").locator(".row-btn").click();
  await s.remote.requested(s.catalogue.archivePath("corvane"));
  assert.equal(await text(page, 'li.row[data-id="corvane"] .row-action'), "Updating");
  assert.equal(await page.getAttribute('li.row[data-id="corvane"] .tag', "role"), "status");
  // No check and no settings while an install runs.
  assert.equal(await page.isDisabled("#btn-refresh"), true);
  assert.equal(await page.isDisabled("#btn-settings"), true);
  assert.equal(await page.isDisabled("#btn-folder"), true);
  const autoInfo = page.waitForResponse("**/invoke/auto_info");
  await s.host.emit("auto-updated", ["Other 1.0"]);
  await autoInfo;
  release();

  await waitText(page, 'li.row[data-id="corvane"] .row-action', "Updated");
  assert.equal(await text(page, 'li.row[data-id="corvane"] .row-version'), "1.1");
  assert.equal(await page.isDisabled("#btn-refresh"), false);
  assert.match(fs.readFileSync(path.join(addons, "corvane", "corvane.toc"), "utf8"), /## Version: 1\.1/);
  assert.equal(s.world.readSettings().installed_versions.corvane, "1.1");
  assert.equal(checks.count, 1, "the check asked for during the install is dropped");

  // The next check shows the checked state again; no dropped check was waiting behind it.
  await page.click("#btn-refresh");
  await waitShown(page, 'li.row[data-id="corvane"] .ok-mark');
  await listShown(page);
  assert.equal(checks.count, 2);
});

for (const { title, prepare, expected } of [
  {
    title: "a refused download",
    prepare: () => {},
    expected: "Update failed: Download failed: 404 Not Found",
  },
  {
    title: "a failed unpacking, whose message is shown unchanged",
    // A file where the add-on's folder goes.
    prepare: (addons) => fs.writeFileSync(path.join(addons, "newthing"), "in the way"),
    expected: /^Couldn't update Retail \(/,
  },
]) {
  test(`an install that fails offers Retry and opens its notes with the reason: ${title}`, async (t) => {
    const s = await setting(t, browser);
    const addons = retailChosen(s);
    s.catalogue
      .add({ id: "first", latest: "1.0" })
      .add({ id: "newthing", name: "New Thing", latest: "0.3", notes: "Shiny",
             archiveStatus: typeof expected === "string" ? 404 : 200 });
    s.world.installed(addons, "first", "1.0");
    prepare(addons);
    const page = await s.start();
    await listShown(page);
    await row(page, "first").locator(".row-toggle").click();

    await row(page, "newthing").locator(".row-btn").click();
    await waitText(page, 'li.row[data-id="newthing"] .row-action', "Retry");
    const [first, failed] = await rows(page, "addon-main");
    assert.equal(failed.state, "is-failed");
    assert.equal(failed.version, "Not installed");
    assert.equal(failed.open && failed.notesShown, true);
    assert.equal(first.open || first.notesShown, false, "the failed row closes any other");
    const reason = await text(page, "#notes-newthing .notes-error");
    if (typeof expected === "string") assert.equal(reason, expected);
    else assert.match(reason, expected);
    assert.equal(await text(page, "#notes-newthing .notes-text"), "Shiny");
    // The button went away while the install ran, so the focus went to the row's toggle.
    assert.equal(await page.evaluate(() => document.activeElement.id), "toggle-newthing");
    if (typeof expected === "string") await screenshot(page, "failed-row");
  });
}

test("an install whose download never answers fails with Retry, and the next install runs", async (t) => {
  const s = await setting(t, browser);
  s.host.options.push("--stall-limit", "1000");
  retailChosen(s);
  s.catalogue.add({ id: "alpha", name: "Alpha", latest: "1.0" }).add({ id: "beta", name: "Beta", latest: "2.0" });
  const page = await s.start();
  await listShown(page);

  const stalled = s.catalogue.archivePath("alpha");
  const release = s.remote.hold(stalled);
  t.after(release);
  await row(page, "alpha").locator(".row-btn").click();
  await s.remote.requested(stalled);
  assert.equal(await text(page, 'li.row[data-id="alpha"] .row-action'), "Installing");
  await waitText(page, 'li.row[data-id="alpha"] .row-action', "Retry");
  assert.equal(await text(page, "#notes-alpha .notes-error"),
    `Update failed: Download failed: error sending request for url (${s.remote.url(stalled)})`);
  assert.equal(await page.isDisabled("#btn-refresh"), false);
  assert.equal(await page.isDisabled("#btn-settings"), false);
  await screenshot(page, "stalled-install");

  await row(page, "beta").locator(".row-btn").click();
  await waitText(page, 'li.row[data-id="beta"] .row-action', "Updated");
  assert.deepEqual(s.world.readSettings().installed_versions, { beta: "2.0" });
});

test('"Update all" is offered only for two or more installed add-ons that are behind', async (t) => {
  const s = await setting(t, browser);
  const addons = retailChosen(s);
  s.world.installed(addons, "alpha", "1.0");
  s.catalogue.add({ id: "alpha", latest: "2.0" }).add({ id: "beta", latest: "2.0" })
    .add({ id: "fresh", latest: "1.0" });
  const page = await s.start();
  await listShown(page);
  assert.equal(await shown(page, "#btn-update-all"), false, "one behind and one not installed");

  s.world.installed(addons, "beta", "1.5");
  await page.click("#btn-refresh");
  await listShown(page);
  await waitShown(page, "#btn-update-all");
  assert.equal(await text(page, "#btn-update-all"), "Update all (2)");

  const release = s.remote.hold(s.catalogue.archivePath("alpha"));
  await page.click("#btn-update-all");
  await s.remote.requested(s.catalogue.archivePath("alpha"));
  assert.equal(await text(page, "#btn-update-all"), "Updating…");
  assert.equal(await page.isDisabled("#btn-update-all"), true);
  assert.equal(s.remote.count(s.catalogue.archivePath("beta")), 0, "one after another, in list order");
  release();

  await waitText(page, 'li.row[data-id="beta"] .row-action', "Updated");
  await waitText(page, 'li.row[data-id="alpha"] .row-action', "Updated");
  await page.waitForFunction(() => document.getElementById("btn-update-all").hidden);
  assert.equal(await text(page, 'li.row[data-id="fresh"] .row-action'), "Install", "never installed by Update all");
  assert.deepEqual(s.world.readSettings().installed_versions, { alpha: "2.0", beta: "2.0" });
});

test("a check asked for during a check gives exactly one more, with the list kept on screen", async (t) => {
  const s = await setting(t, browser);
  const addons = retailChosen(s);
  s.world.installed(addons, "corvane", "1.0");
  s.catalogue.add({ id: "corvane", name: "Corvane", latest: "1.1" });
  let checks;
  const page = await s.start((page) => (checks = countCalls(page, "check_for_updates")));
  await listShown(page);

  const version = s.catalogue.versionPath("corvane");
  const release = s.remote.hold(version);
  await page.click("#btn-refresh");
  await s.remote.requested(version, 2);
  assert.equal(await shown(page, "#addon-list"), true);
  assert.equal(await shown(page, "#status-checking"), false);
  assert.equal(await page.evaluate(() => document.getElementById("addon-list").classList.contains("is-checking")), true);
  assert.equal(await page.evaluate(() => document.getElementById("btn-refresh").classList.contains("is-spinning")), true);
  assert.equal(await page.isDisabled("#btn-refresh"), true);
  assert.equal(await row(page, "corvane").locator(".row-btn").evaluate((b) => getComputedStyle(b).pointerEvents), "none");

  // Each event asks for a check once its settings have been read again; the flag is cleared
  // before each, so that the wait sees that very event's request arrive, not the one before.
  for (let i = 0; i < 2; i++) {
    await page.evaluate(() => (recheck = false));
    await s.host.emit("auto-updated", ["Corvane 1.1"]);
    await page.waitForFunction(() => recheck === true);
  }
  assert.equal(checks.count, 2);
  release();

  await s.remote.requested(version, 3);
  await listShown(page);
  await page.waitForFunction(() => !checking);
  assert.equal(checks.count, 3, "exactly one follow-up check");
  assert.equal(s.remote.count(version), 3);
});

test("a rejected check shows the error state with Try again, and the next check the spinner", async (t) => {
  const s = await setting(t, browser);
  retailChosen(s);
  s.remote.serve("/addons.json", { status: 404, type: "text/html", body: "<html>no</html>" });
  const page = await s.start();
  await waitShown(page, "#status-error");
  assert.equal(await text(page, "#status-error .status-title"), "Couldn't check for updates");
  assert.equal(await text(page, "#error-msg"), "Invalid addon list: error decoding response body");
  assert.equal(await page.evaluate(() => document.activeElement.id), "btn-retry");

  s.catalogue.add({ id: "solo", latest: "1.0", standalone: true });
  const release = s.remote.hold(s.catalogue.versionPath("solo"));
  await page.click("#btn-retry");
  await waitShown(page, "#status-checking");
  assert.equal(await text(page, "#status-checking"), "Checking for updates…");
  release();
  await listShown(page);
  assert.equal(await shown(page, "#addon-main"), false, "only standalone add-ons");
  assert.equal(await shown(page, "#modules-group"), true);
});

// Whether an element's text is cut: it is wider than the room it has.
function isCut(page, selector) {
  return page.locator(selector).evaluate((element) => element.scrollWidth > element.clientWidth);
}

test("names cut with an ellipsis read whole in their tooltip", async (t) => {
  const s = await setting(t, browser);
  const addons = retailChosen(s);
  const long = "Corvane Builds Data — Mythic+ Talent Loadouts, Gear Sets and Stat Weights for Every Specialization";
  const module = "Corvane Minimap Module with Coordinates, Zone Names, Instance Difficulty and Mail Notifications";
  s.world.installed(addons, "cvdata", "2.0");
  s.catalogue
    .add({ id: "cvdata", name: long, latest: "2.1" })
    .add({ id: "short", name: "Short", latest: "1.0" })
    .add({ id: "minimap", name: module, latest: "0.9", standalone: true });
  const page = await s.start();
  await listShown(page);

  for (const [id, name] of [["cvdata", long], ["short", "Short"], ["minimap", module]]) {
    const nameOf = `li.row[data-id="${id}"] .row-name`;
    assert.equal(await text(page, nameOf), name);
    assert.equal(await page.getAttribute(nameOf, "title"), name);
    assert.equal(await isCut(page, nameOf), id !== "short", `${id} is cut at the window's width`);
  }
  // The cut name leaves the version and the action in the row.
  assert.equal(await text(page, 'li.row[data-id="cvdata"] .row-version'), "2.0→ to 2.1");
  assert.equal(await page.locator('li.row[data-id="cvdata"] .row-btn').isVisible(), true);
  const [line, action] = await Promise.all([
    page.locator('li.row[data-id="cvdata"] .row-line').boundingBox(),
    page.locator('li.row[data-id="cvdata"] .row-btn').boundingBox(),
  ]);
  assert.ok(action.x + action.width <= line.x + line.width, "the button stays inside its row");
  await screenshot(page, "cut-names");
  for (const [width, height] of [[1280, 800], [1024, 768]]) {
    await page.setViewportSize({ width, height });
    assert.equal(await page.getAttribute('li.row[data-id="cvdata"] .row-name', "title"), long);
    await screenshot(page, `cut-names-${width}x${height}`);
  }
});

// A folder in which no game is recognised (its game folder lacks the underscores) is named by
// its path, in the path's own form.
test("the status bar names a folder of this system with its own separator", async (t) => {
  const s = await setting(t, browser);
  const addons = s.world.folder(path.join("Games", "World of Warcraft", "retail", "Interface", "AddOns"));
  s.world.writeSettings({ addons_path: addons });
  s.catalogue.add({ id: "corvane", name: "Corvane", latest: "1.1" });
  const page = await s.start();
  await listShown(page);
  await waitText(page, "#folder-text", "…/World of Warcraft/retail/Interface/AddOns");
  assert.equal(await page.getAttribute("#btn-folder", "title"), `AddOns folder: ${addons}\nOpen settings`);
  await screenshot(page, "folder-label");
  for (const [width, height] of [[1280, 800], [1024, 768]]) {
    await page.setViewportSize({ width, height });
    await screenshot(page, `folder-label-${width}x${height}`);
  }
});
