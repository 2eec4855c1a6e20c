// Text rules of the page, run in the page itself, and hostile texts shown as text.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, setting } from "./support/harness.mjs";
import { text, waitShown } from "./support/look.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

async function plainPage(t) {
  const s = await setting(t, browser);
  const page = await s.start();
  await waitShown(page, "#screen-setup");
  return { s, page };
}

test("cleanNotes turns Markdown release notes into plain text", async (t) => {
  const { page } = await plainPage(t);
  const cases = [
    [null, ""],
    [undefined, ""],
    ["", ""],
    ["## Fixes\n- Faster", "Fixes\n• Faster"],
    ["line one\r\nline two\rline three", "line one\nline two\nline three"],
    ["   ### Deep heading", "Deep heading"],
    ["    #### Four blanks are not a heading", "#### Four blanks are not a heading"],
    // At most six marks go; a seventh stays.
    ["####### seven", "# seven"],
    ["* star\n+ plus\n  - indented", "• star\n• plus\n• indented"],
    ["-not a list", "-not a list"],
    ["See [the wiki](https://example.org/wiki) now", "See the wiki now"],
    ["[no target] stays", "[no target] stays"],
    ["**bold** and __also__ and **two** more**", "bold and also and two more**"],
    ["run `/cv reset` first", "run /cv reset first"],
    ["a\n\n\n\n\nb", "a\n\nb"],
    ["intro\n\n## Heading", "intro\nHeading"],
    ["intro\n\n- item", "intro\n• item"],
    ["  \n  padded  \n\n", "padded"],
  ];
  const got = await page.evaluate((inputs) => inputs.map((input) => cleanNotes(input)), cases.map(([input]) => input));
  assert.deepEqual(got.map((out, i) => [cases[i][0], out]), cases);
});

test("shortPath names the folder by its last four parts, joined as the path joins them", async (t) => {
  const { page } = await plainPage(t);
  const cases = [
    [null, "No AddOns folder"],
    ["", "No AddOns folder"],
    ["C:\\Games\\WoW\\AddOns", "C:\\Games\\WoW\\AddOns"],
    ["C:\\Games\\WoW\\_retail_\\Interface\\AddOns", "…\\WoW\\_retail_\\Interface\\AddOns"],
    ["/home/me/Games/World of Warcraft/_retail_/Interface/AddOns",
      "…/World of Warcraft/_retail_/Interface/AddOns"],
    ["/home/me/wow/_retail_/Interface/AddOns/", "…/wow/_retail_/Interface/AddOns"],
    ["C:/Games/WoW/_retail_/Interface/AddOns", "…/WoW/_retail_/Interface/AddOns"],
    // One backslash makes it a Windows path.
    ["C:\\Games/WoW\\_retail_/Interface\\AddOns", "…\\WoW\\_retail_\\Interface\\AddOns"],
    ["C:\\\\Games//WoW\\/Interface", "C:\\\\Games//WoW\\/Interface"],
    ["a/b/c/d/e", "…/b/c/d/e"],
  ];
  const got = await page.evaluate((inputs) => inputs.map((input) => shortPath(input)), cases.map(([input]) => input));
  assert.deepEqual(got.map((out, i) => [cases[i][0], out]), cases);
});

test("when names today, yesterday and older days", async (t) => {
  const { page } = await plainPage(t);
  const got = await page.evaluate(() => {
    const at = (days, hour, minute) => {
      const date = new Date();
      date.setDate(date.getDate() - days);
      date.setHours(hour, minute, 0, 0);
      return Math.floor(date.getTime() / 1000);
    };
    const time = (secs) => new Date(secs * 1000).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
    const day = (secs) => new Date(secs * 1000).toLocaleDateString(undefined, { month: "short", day: "numeric" });
    return [at(0, 0, 5), at(1, 23, 59), at(2, 7, 30)].map((secs) => [when(secs), time(secs), day(secs)]);
  });
  const [[today, t0], [yesterday, t1], [older, t2, d2]] = got;
  assert.equal(today, "today at " + t0);
  assert.equal(yesterday, "yesterday at " + t1);
  assert.equal(older, `${d2} at ${t2}`);
  assert.match(t0, /05/, "the minute in two digits");
});

test("hostile names, authors, ids and notes are shown as text and never run or load", async (t) => {
  const s = await setting(t, browser);
  const addons = s.world.game("_retail_", "wow");
  s.world.writeSettings({ addons_path: addons });
  const name = '<img src="/x-name.png" onerror="window.pwned=1">Evil';
  const author = `"Quote' & <b>bold</b>`;
  const notes = '<script>window.pwned=2</script>\n<img src="/x-notes.png" onerror="window.pwned=3">\n[click](javascript:window.pwned=4)';
  s.catalogue.add({ id: 'odd id"<x>', name, author, latest: "1.0", notes });
  let loads = [];
  const page = await s.start((page) => page.on("request", (r) => loads.push(new URL(r.url()).pathname)));
  await waitShown(page, "#addon-list");

  const row = page.locator("#addon-main li.row").first();
  assert.equal(await row.locator(".row-name").textContent(), name);
  await row.locator(".row-toggle").click();
  assert.equal(await row.getAttribute("data-id"), 'odd id"<x>');
  assert.equal(await row.locator(".row-toggle").getAttribute("id"), "toggle-odd_id__x_");
  assert.equal(await row.locator(".row-notes").getAttribute("id"), "notes-odd_id__x_");
  assert.equal(await text(page, "#notes-odd_id__x_ .notes-meta"), `by ${author}·Latest 1.0`);
  assert.equal(await row.locator(".notes-text").textContent(),
    '<script>window.pwned=2</script>\n<img src="/x-notes.png" onerror="window.pwned=3">\nclick');
  assert.equal(await page.locator("#addon-list img, #addon-list script, #addon-list b").count(), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(loads.filter((p) => p.startsWith("/x-")), []);
});
