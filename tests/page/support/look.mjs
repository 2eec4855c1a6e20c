// What the user sees, read from the page.
export const byId = (id) => "#" + id;

export async function shown(page, selector) {
  return page.locator(selector).isVisible();
}

export async function text(page, selector) {
  return (await page.locator(selector).textContent()).trim();
}

export function waitShown(page, selector) {
  return page.locator(selector).first().waitFor({ state: "visible" });
}

export function waitHidden(page, selector) {
  return page.locator(selector).first().waitFor({ state: "hidden" });
}

export function waitText(page, selector, expected) {
  return page.waitForFunction(
    ([selector, expected]) => {
      const element = document.querySelector(selector);
      return element !== null && element.textContent.trim() === expected;
    },
    [selector, expected],
  );
}

export function focusedId(page) {
  return page.evaluate(() => document.activeElement && document.activeElement.id);
}

// The rows of one list as the user reads them.
export function rows(page, listId) {
  return page.evaluate((listId) =>
    [...document.querySelectorAll(`#${listId} > li.row`)].map((row) => ({
      id: row.dataset.id,
      state: [...row.classList].find((name) => name.startsWith("is-") && name !== "is-open"),
      name: row.querySelector(".row-name").textContent,
      version: row.querySelector(".row-version").textContent,
      action: row.querySelector(".row-action").textContent.trim() ||
        row.querySelector(".row-action [aria-label]")?.getAttribute("aria-label"),
      open: row.querySelector(".row-toggle").getAttribute("aria-expanded") === "true",
      notesShown: !row.querySelector(".row-notes").hidden,
    })), listId);
}

export function row(page, id) {
  return page.locator(`li.row[data-id="${id}"]`);
}

// Counts the page's own calls of a command.
export function countCalls(page, command) {
  const counter = { count: 0 };
  page.on("request", (request) => {
    if (request.url().endsWith("/invoke/" + command)) counter.count += 1;
  });
  return counter;
}
