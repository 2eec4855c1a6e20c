"use strict";
// The page's only script. Everything it knows comes from the native side through window.corvane;
// it keeps nothing beyond the life of the window.

// ---------------------------------------------------------------------------------------------
// Bridge: without these two nothing on the page works, so they are taken at once.

const invoke = window.corvane.invoke.bind(window.corvane);
const openFolderPicker = window.corvane.dialog.open.bind(window.corvane.dialog);

function pickFolder() {
  return openFolderPicker({ directory: true, title: "Select WoW AddOns folder" });
}

// A rejection carries the native side's text; anything else thrown is named by its message.
function messageOf(failure) {
  if (typeof failure === "string") return failure;
  if (failure && typeof failure.message === "string") return failure.message;
  return String(failure);
}

// ---------------------------------------------------------------------------------------------
// Page state

let currentScreen = null;
const DATA_ID = "cvdata";
let autoInfo = { data: false, addons: false, self_update: false, last_check: null, last_update: null };

let addonStatuses = [];
const busy = new Set();
const failed = new Map();
const updatedNow = new Set();
let openId = null;
let checking = false;
let recheck = false;
let updatingAll = false;
let pendingAppUpdate = null;

// ---------------------------------------------------------------------------------------------
// Shared helpers

function $(id) {
  return document.getElementById(id);
}

function showScreen(name) {
  for (const screen of ["setup", "main", "settings"]) $("screen-" + screen).hidden = screen !== name;
  currentScreen = name;
}

function showError(id, msg) {
  const element = $(id);
  element.textContent = msg || "";
  element.hidden = !msg;
}

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

function esc(text) {
  if (text === undefined || text === null || text === "") return "";
  return String(text).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

function isInstalled(addon) {
  return typeof addon.current_version === "string" && addon.current_version !== "";
}

const ICON = {
  chevron: '<svg class="icon chevron" viewBox="0 0 24 24" aria-hidden="true"><path d="m9 6 6 6-6 6"/></svg>',
  check: '<svg class="icon" viewBox="0 0 24 24" aria-hidden="true"><path d="M5 12.5 9.5 17 19 7.5"/></svg>',
  alert:
    '<svg class="icon" viewBox="0 0 24 24" aria-hidden="true"><circle cx="12" cy="12" r="9"/>' +
    '<path d="M12 7.5v5.5"/><path d="M12 16.6v.1"/></svg>',
};

// ---------------------------------------------------------------------------------------------
// Start-up and the setup screen

async function init() {
  let config = null;
  try {
    config = await invoke("load_config");
  } catch {
    config = null;
  }
  const path = config ? config.addons_path : null;
  if (typeof path === "string" && path !== "") showMain();
  else initSetup();
  checkAppUpdate();
  try {
    const version = await window.corvane.app.getVersion();
    $("app-version").textContent = "v" + version;
    $("settings-version").textContent = "Corvane Updater v" + version;
  } catch {
    // Without a version both lines stay empty.
  }
}

async function initSetup() {
  showScreen("setup");
  const label = $("setup-label");
  label.textContent = "Looking for World of Warcraft…";
  label.hidden = false;
  showError("setup-error", "");

  let found = null;
  try {
    found = await invoke("detect_wow_path");
  } catch {
    found = null;
  }
  if (typeof found === "string" && found !== "") {
    label.textContent = "Found your AddOns folder:";
    $("path-text").textContent = found;
    $("detected-path").hidden = false;
    $("setup-actions").hidden = false;
    $("setup-browse-only").hidden = true;
    $("btn-confirm").onclick = () => confirmPath(found);
    $("btn-browse").onclick = browsePath;
    $("btn-confirm").focus();
  } else {
    label.hidden = true;
    $("detected-path").hidden = true;
    $("setup-actions").hidden = true;
    $("setup-browse-only").hidden = false;
    $("btn-browse-only").onclick = browsePath;
  }
}

async function browsePath() {
  let path = null;
  try {
    path = await pickFolder();
  } catch {
    return;
  }
  if (path) await confirmPath(path);
}

async function confirmPath(path) {
  showError("setup-error", "");
  try {
    await invoke("confirm_path", { path });
  } catch (failure) {
    showError("setup-error", "Invalid path: " + messageOf(failure));
    return;
  }
  showMain();
}

// ---------------------------------------------------------------------------------------------
// Settings screen

function showSettingsPath(path) {
  const box = $("settings-path");
  box.textContent = path || "Not set";
  box.title = path || "";
}

async function openSettings() {
  if (busy.size > 0) return;
  let config = null;
  try {
    config = await invoke("load_config");
  } catch {
    config = null;
  }
  showSettingsPath(config && typeof config.addons_path === "string" ? config.addons_path : "");
  showError("path-error", "");
  showError("auto-error", "");
  await loadAuto();
  await loadGames();
  // An install may have started from the list while the settings were being read.
  if (busy.size > 0) return;
  showScreen("settings");
  $("btn-back").focus();
}

async function changeFolder() {
  let path = null;
  try {
    path = await pickFolder();
  } catch {
    return;
  }
  if (!path) return;
  showError("path-error", "");
  try {
    await invoke("confirm_path", { path });
  } catch (failure) {
    showError("path-error", "Invalid path: " + messageOf(failure));
    return;
  }
  showSettingsPath(path);
  await loadGames();
}

// One row of a switch list: the name, the checkbox (invisible; the label toggles it) and the
// drawn switch.
function switchRow(name) {
  const row = document.createElement("label");
  row.className = "switch-row";
  const text = document.createElement("span");
  text.className = "switch-name";
  text.textContent = name;
  const input = document.createElement("input");
  input.type = "checkbox";
  input.setAttribute("role", "switch");
  const track = document.createElement("span");
  track.className = "switch";
  track.setAttribute("aria-hidden", "true");
  row.append(text, input, track);
  return { row, input };
}

async function loadGames() {
  showError("games-error", "");
  let games = [];
  try {
    games = await invoke("list_games");
  } catch {
    games = [];
  }
  renderGames(Array.isArray(games) ? games : []);
}

function renderGames(games) {
  const list = $("games-list");
  const choosable = games.filter((game) => game && typeof game.key === "string" && game.key !== "");
  if (choosable.length < 2) {
    $("games-section").hidden = true;
    list.replaceChildren();
    return;
  }
  $("games-section").hidden = false;
  const onCount = choosable.filter((game) => game.enabled).length;
  list.replaceChildren(
    ...choosable.map((game) => {
      const { row, input } = switchRow(game.name);
      input.checked = Boolean(game.enabled);
      if (game.enabled && onCount === 1) {
        input.disabled = true;
        row.title = "At least one game stays on.";
      }
      input.addEventListener("change", () => changeGame(games, game, input.checked));
      return row;
    }),
  );
}

async function changeGame(before, game, enabled) {
  for (const input of $("games-list").querySelectorAll("input")) input.disabled = true;
  showError("games-error", "");
  let games = before;
  try {
    const answer = await invoke("set_game_enabled", { key: game.key, enabled });
    games = Array.isArray(answer) ? answer : before;
  } catch (failure) {
    showError("games-error", messageOf(failure));
    games = before;
  }
  renderGames(games);
  const row = [...$("games-list").querySelectorAll("label")].find(
    (label) => label.textContent.trim() === game.name,
  );
  const input = row ? row.querySelector("input") : null;
  if (input && !input.disabled) input.focus();
}

// ---------------------------------------------------------------------------------------------
// Automatic updates

async function loadAuto() {
  try {
    const info = await invoke("auto_info");
    if (info && typeof info === "object") autoInfo = info;
  } catch {
    // The state shown stays as it was.
  }
  renderAuto();
}

function autoState(kind) {
  if (kind === "data") return Boolean(autoInfo.data);
  if (kind === "addons") return Boolean(autoInfo.addons);
  if (kind === "self") return Boolean(autoInfo.self_update);
  return false;
}

function renderAuto() {
  for (const input of document.querySelectorAll("input[data-kind]"))
    if (!input.disabled) input.checked = autoState(input.dataset.kind);

  const sentences = [];
  const anyOn = autoInfo.data || autoInfo.addons || autoInfo.self_update;
  if (anyOn && autoInfo.last_check !== null && autoInfo.last_check !== undefined)
    sentences.push("Last checked " + when(autoInfo.last_check) + ".");
  const last = autoInfo.last_update;
  if (last && Array.isArray(last.items) && last.items.length > 0)
    sentences.push("Updated " + last.items.join(", ") + " " + when(last.at) + ".");
  const status = $("auto-status");
  status.textContent = sentences.join(" ");
  status.hidden = sentences.length === 0;
}

function startOfDay(date) {
  const day = new Date(date.getTime());
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

function when(secs) {
  const moment = new Date(secs * 1000);
  const time = moment.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  const today = new Date();
  const yesterday = new Date(today.getTime());
  yesterday.setDate(today.getDate() - 1);
  const day = startOfDay(moment);
  if (day === startOfDay(today)) return "today at " + time;
  if (day === startOfDay(yesterday)) return "yesterday at " + time;
  return moment.toLocaleDateString(undefined, { month: "short", day: "numeric" }) + " at " + time;
}

async function setAuto(kind, enabled, input) {
  const sameKind = () =>
    [...document.querySelectorAll("input[data-kind]")].filter((box) => box.dataset.kind === kind);
  for (const box of sameKind()) box.disabled = true;
  showError("auto-error", "");
  try {
    const info = await invoke("set_auto", { kind, enabled });
    if (info && typeof info === "object") autoInfo = info;
  } catch (failure) {
    showError("auto-error", messageOf(failure));
  }
  for (const box of sameKind()) box.disabled = false;
  renderAuto();
  if (input) input.focus();
}

function dataSwitch() {
  const row = document.createElement("label");
  row.className = "row-auto";
  const input = document.createElement("input");
  input.type = "checkbox";
  input.setAttribute("role", "switch");
  input.dataset.kind = "data";
  input.checked = Boolean(autoInfo.data);
  input.addEventListener("change", () => setAuto("data", input.checked, input));
  const track = document.createElement("span");
  track.className = "switch";
  track.setAttribute("aria-hidden", "true");
  const text = document.createElement("span");
  text.textContent = "Update every day";
  row.append(input, track, text);
  return row;
}

// ---------------------------------------------------------------------------------------------
// The add-on list

async function showMain() {
  showScreen("main");
  loadFolderLabel();
  await loadAuto();
  await checkForUpdates();
}

function showMainStatus(id) {
  for (const state of ["status-checking", "status-error", "addon-list"]) $(state).hidden = state !== id;
}

async function checkForUpdates() {
  if (checking) {
    recheck = true;
    return;
  }
  if (busy.size > 0) return;
  checking = true;
  const list = $("addon-list");
  if (!(addonStatuses.length > 0 && !list.hidden)) showMainStatus("status-checking");
  list.classList.add("is-checking");
  updateToolbar();

  try {
    const answer = await invoke("check_for_updates");
    addonStatuses = Array.isArray(answer) ? answer : [];
    failed.clear();
    updatedNow.clear();
    if (openId !== null && !addonStatuses.some((addon) => addon.id === openId)) openId = null;
    renderAddonList();
    showMainStatus("addon-list");
  } catch (failure) {
    $("error-msg").textContent = messageOf(failure);
    showMainStatus("status-error");
    $("btn-retry").focus();
  }

  checking = false;
  list.classList.remove("is-checking");
  updateToolbar();
  if (recheck) {
    recheck = false;
    checkForUpdates();
  }
}

function renderAddonList() {
  const main = $("addon-main");
  const modules = $("addon-modules");
  main.replaceChildren();
  modules.replaceChildren();
  for (const addon of addonStatuses) (addon.standalone === true ? modules : main).append(makeRow(addon));
  main.hidden = main.children.length === 0;
  $("modules-group").hidden = modules.children.length === 0;
  $("list-empty").hidden = addonStatuses.length !== 0;
  updateToolbar();
}

function hasCheckError(addon) {
  return typeof addon.patch_notes === "string" && addon.patch_notes.startsWith("Error:");
}

function rowState(addon) {
  if (busy.has(addon.id)) return "busy";
  if (failed.has(addon.id)) return "failed";
  if (hasCheckError(addon)) return "error";
  if (addon.update_available && isInstalled(addon)) return "update";
  if (addon.update_available) return "new";
  return "ok";
}

// Element ids take only letters, digits, "_" and "-".
function rowKey(id) {
  return String(id).replace(/[^A-Za-z0-9_-]/g, "_");
}

function versionHtml(addon, state) {
  if (state === "busy" || state === "failed") state = isInstalled(addon) ? "update" : "new";
  switch (state) {
    case "update":
      return (
        '<span class="row-version">' +
        `<span class="ver-old">${esc(addon.current_version)}</span>` +
        '<span class="ver-arrow" aria-hidden="true">→</span><span class="sr-only"> to </span>' +
        `<span class="ver-new">${esc(addon.latest_version)}</span></span>`
      );
    case "new":
      return '<span class="row-version"><span class="ver-none">Not installed</span></span>';
    case "error":
      return `<span class="row-version"><span class="ver-current">${esc(addon.current_version)}</span></span>`;
    default:
      return `<span class="row-version"><span class="ver-current">${esc(addon.latest_version)}</span></span>`;
  }
}

function actionHtml(addon, state) {
  switch (state) {
    case "update":
      return '<button type="button" class="btn btn-primary btn-xs row-btn">Update</button>';
    case "new":
      return '<button type="button" class="btn btn-ghost btn-xs row-btn">Install</button>';
    case "failed":
      return '<button type="button" class="btn btn-primary btn-xs row-btn">Retry</button>';
    case "busy":
      return (
        '<span class="tag tag-busy" role="status"><span class="spinner-mini" aria-hidden="true"></span>' +
        (isInstalled(addon) ? "Updating" : "Installing") +
        "</span>"
      );
    case "error":
      return `<span class="tag tag-error">${ICON.alert}Error</span>`;
    default:
      if (updatedNow.has(addon.id)) return `<span class="tag tag-ok">${ICON.check}Updated</span>`;
      return `<span class="ok-mark" role="img" title="Up to date" aria-label="Up to date">${ICON.check}</span>`;
  }
}

function notesHtml(addon, state) {
  const latest = typeof addon.latest_version === "string" ? addon.latest_version : "";
  const current = isInstalled(addon) ? addon.current_version : null;
  const meta = ["by " + esc(addon.author)];
  if (latest !== "") meta.push(current !== latest ? "Latest " + esc(latest) : "Version " + esc(latest));
  if (current !== null && current !== latest) meta.push("Installed " + esc(current));
  let html = `<p class="notes-meta">${meta.join('<span class="dot" aria-hidden="true">·</span>')}</p>`;

  if (state === "failed") {
    const message = failed.get(addon.id) || "";
    const line = message.startsWith("Couldn't") ? message : "Update failed: " + message;
    html += `<p class="notes-error">${esc(line)}</p>`;
  }
  if (state === "error") {
    html += '<p class="notes-error">Couldn\'t check for updates.</p>';
    html += `<p class="notes-detail">${esc(addon.patch_notes.replace(/^Error:\s*/, ""))}</p>`;
  } else {
    const notes = cleanNotes(addon.patch_notes);
    html += notes
      ? `<div class="notes-text">${esc(notes)}</div>`
      : '<p class="notes-detail">No notes for this version.</p>';
  }
  return html;
}

// Markdown release notes to plain text (the page shows them as text, never as markup).
function cleanNotes(text) {
  let notes = text === undefined || text === null ? "" : String(text);
  notes = notes.replace(/\r\n?/g, "\n");
  notes = notes.replace(/^\s{0,3}#{1,6}\s*/gm, "");
  notes = notes.replace(/^\s*[-*+]\s+/gm, "• ");
  notes = notes.replace(/\[([^\]]*)\]\([^)]*\)/g, "$1");
  notes = notes.replace(/\*\*(.+?)\*\*/g, "$1").replace(/__(.+?)__/g, "$1");
  notes = notes.replace(/`([^`]+)`/g, "$1");
  notes = notes.replace(/\n{3,}/g, "\n\n");
  return notes.trim();
}

function makeRow(addon) {
  const state = rowState(addon);
  const key = rowKey(addon.id);
  const open = openId === addon.id;
  const row = document.createElement("li");
  row.className = `row is-${state}` + (open ? " is-open" : "");
  row.dataset.id = addon.id;
  row.innerHTML =
    '<div class="row-line">' +
    `<button type="button" class="row-toggle" id="toggle-${key}" aria-expanded="${open}" aria-controls="notes-${key}">` +
    `${ICON.chevron}<span class="row-name" title="${esc(addon.name)}">${esc(addon.name)}</span>` +
    `${versionHtml(addon, state)}</button>` +
    `<div class="row-action">${actionHtml(addon, state)}</div></div>` +
    `<div class="row-notes" id="notes-${key}" role="region" aria-labelledby="toggle-${key}"${open ? "" : " hidden"}>` +
    `${notesHtml(addon, state)}</div>`;
  if (addon.id === DATA_ID) row.insertBefore(dataSwitch(), row.querySelector(".row-notes"));
  row.querySelector(".row-toggle").addEventListener("click", () => toggleRow(addon.id));
  const button = row.querySelector(".row-btn");
  if (button)
    button.addEventListener("click", () => {
      if (!button.disabled) performUpdate(addon);
    });
  return row;
}

function rowOf(id) {
  return [...$("addon-list").querySelectorAll("li.row")].find((row) => row.dataset.id === id) || null;
}

function refreshRow(id) {
  const addon = addonStatuses.find((candidate) => candidate.id === id);
  const old = rowOf(id);
  if (!addon || !old) return;
  const focused = document.activeElement;
  const focusInside = old.contains(focused);
  const onButton = focusInside && focused.classList.contains("row-btn");
  const row = makeRow(addon);
  old.replaceWith(row);
  if (!focusInside) return;
  const button = row.querySelector(".row-btn");
  if (onButton && button && !button.disabled) button.focus();
  else row.querySelector(".row-toggle").focus();
}

function toggleRow(id) {
  setOpen(openId === id ? null : id);
}

function setOpen(id) {
  openId = id;
  for (const row of $("addon-list").querySelectorAll("li.row")) {
    const open = id !== null && row.dataset.id === id;
    row.classList.toggle("is-open", open);
    row.querySelector(".row-toggle").setAttribute("aria-expanded", String(open));
    row.querySelector(".row-notes").hidden = !open;
    if (open) row.scrollIntoView({ block: "nearest" });
  }
}

function updatable() {
  return addonStatuses.filter((addon) => addon.update_available && isInstalled(addon) && !hasCheckError(addon));
}

function updateToolbar() {
  const installing = busy.size > 0;
  const all = $("btn-update-all");
  if (updatingAll) {
    all.hidden = false;
    all.disabled = true;
    all.textContent = "Updating…";
  } else {
    const count = updatable().filter((addon) => !busy.has(addon.id)).length;
    if (count > 1) {
      all.hidden = false;
      all.textContent = "Update all (" + count + ")";
      all.disabled = installing || checking;
    } else {
      all.hidden = true;
    }
  }
  const refresh = $("btn-refresh");
  refresh.disabled = checking || installing;
  refresh.classList.toggle("is-spinning", checking);
  // The settings change the games and the folder that installs write to.
  $("btn-settings").disabled = installing;
  $("btn-folder").disabled = installing;
}

async function performUpdate(addon) {
  if (checking || busy.has(addon.id)) return;
  busy.add(addon.id);
  failed.delete(addon.id);
  refreshRow(addon.id);
  updateToolbar();
  try {
    await invoke("perform_update", {
      addonId: addon.id,
      downloadUrl: addon.download_url,
      version: addon.latest_version,
    });
    addon.current_version = addon.latest_version;
    addon.update_available = false;
    updatedNow.add(addon.id);
  } catch (failure) {
    failed.set(addon.id, messageOf(failure));
    openId = addon.id;
  }
  busy.delete(addon.id);
  refreshRow(addon.id);
  if (openId === addon.id) setOpen(addon.id);
  updateToolbar();
}

async function updateAll() {
  const queue = updatable().filter((addon) => !busy.has(addon.id));
  if (queue.length === 0) return;
  updatingAll = true;
  updateToolbar();
  try {
    for (const addon of queue) await performUpdate(addon);
  } finally {
    updatingAll = false;
    updateToolbar();
  }
}

async function loadFolderLabel() {
  let path = null;
  let games = [];
  try {
    const config = await invoke("load_config");
    if (config && typeof config.addons_path === "string" && config.addons_path !== "") path = config.addons_path;
  } catch {
    path = null;
  }
  try {
    const answer = await invoke("list_games");
    if (Array.isArray(answer)) games = answer;
  } catch {
    games = [];
  }
  const names = games.filter((game) => game && game.key && game.enabled).map((game) => game.name);
  $("folder-text").textContent = names.length > 0 ? names.join(" · ") : shortPath(path);
  $("btn-folder").title = path ? "AddOns folder: " + path + "\nOpen settings" : "Open settings";
}

// The last four parts, joined by the separator the path itself uses: a Windows path keeps its
// backslashes, a path of this system its slashes.
function shortPath(path) {
  if (path === undefined || path === null || path === "") return "No AddOns folder";
  const text = String(path);
  const parts = text.split(/[\\/]+/).filter((part) => part !== "");
  if (parts.length <= 4) return path;
  const separator = text.includes("\\") ? "\\" : "/";
  return "…" + separator + parts.slice(-4).join(separator);
}

function onListKey(event) {
  const target = event.target;
  if (!(target instanceof Element) || !target.classList.contains("row-toggle")) return;
  const toggles = [...$("addon-list").querySelectorAll(".row-toggle")];
  const at = toggles.indexOf(target);
  let next;
  switch (event.key) {
    case "ArrowDown":
      next = toggles[at + 1];
      break;
    case "ArrowUp":
      next = toggles[at - 1];
      break;
    case "Home":
      next = toggles[0];
      break;
    case "End":
      next = toggles[toggles.length - 1];
      break;
    default:
      return;
  }
  event.preventDefault();
  if (next) next.focus();
}

// ---------------------------------------------------------------------------------------------
// The self-update banner

// The banner's line is cut to one line; its tooltip holds it whole.
function setBannerText(text) {
  const line = $("app-update-text");
  line.textContent = text;
  line.title = text;
}

async function checkAppUpdate() {
  let update = null;
  try {
    update = await window.corvane.updater.check();
  } catch (failure) {
    console.error("App update check: " + messageOf(failure));
    return;
  }
  if (!update) return;
  pendingAppUpdate = update;
  setBannerText("Updater " + update.version + " is available");
  const notes = cleanNotes(update.body);
  const box = $("app-update-notes");
  box.textContent = notes;
  const toggle = $("btn-app-notes");
  toggle.hidden = notes === "";
  toggle.onclick = () => {
    box.hidden = !box.hidden;
    toggle.setAttribute("aria-expanded", String(!box.hidden));
  };
  $("app-update-banner").hidden = false;
  $("btn-app-update").onclick = installAppUpdate;
}

async function installAppUpdate() {
  const update = pendingAppUpdate;
  if (!update) return;
  const button = $("btn-app-update");
  button.disabled = true;
  button.textContent = "Downloading…";
  let total = 0;
  let received = 0;
  const onEvent = (progress) => {
    const data = (progress && progress.data) || {};
    if (progress.event === "Started") {
      total = Number(data.contentLength) || 0;
    } else if (progress.event === "Progress") {
      if (!total) return;
      received += Number(data.chunkLength) || 0;
      button.textContent = "Downloading " + Math.min(100, Math.round((received / total) * 100)) + "%";
    } else if (progress.event === "Finished") {
      button.textContent = "Installing…";
    }
  };
  try {
    await update.downloadAndInstall(onEvent);
    await window.corvane.process.relaunch();
  } catch (failure) {
    button.disabled = false;
    button.textContent = "Retry";
    setBannerText("Update failed: " + messageOf(failure));
  }
}

// ---------------------------------------------------------------------------------------------
// Wiring

$("btn-settings").addEventListener("click", openSettings);
$("btn-back").addEventListener("click", () => showMain());
$("btn-change-path").addEventListener("click", changeFolder);
for (const input of $("screen-settings").querySelectorAll("input[data-kind]"))
  input.addEventListener("change", () => setAuto(input.dataset.kind, input.checked, input));

try {
  Promise.resolve(
    window.corvane.event.listen("auto-updated", async () => {
      await loadAuto();
      if (currentScreen === "main") checkForUpdates();
    }),
  ).catch(() => {});
} catch {
  // Without events the list is only checked when the user asks.
}

document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape") return;
  if (currentScreen === "settings") {
    showMain();
  } else if (currentScreen === "main" && openId !== null) {
    const id = openId;
    setOpen(null);
    const row = rowOf(id);
    if (row) row.querySelector(".row-toggle").focus();
  }
});

$("addon-list").addEventListener("keydown", onListKey);
$("btn-update-all").addEventListener("click", updateAll);
$("btn-refresh").addEventListener("click", () => checkForUpdates());
$("btn-retry").addEventListener("click", () => checkForUpdates());
$("btn-folder").addEventListener("click", openSettings);

document.addEventListener("DOMContentLoaded", init);
