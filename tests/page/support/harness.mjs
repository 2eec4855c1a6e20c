// One page test's setting: the remote, the disk, a command test host over them and the page in
// headless Chromium, with the host's test controls at hand.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { Remote } from "./remote.mjs";
import { testCertificates } from "./tls.mjs";
import { tempDir } from "./temp.mjs";
import { Catalogue, World } from "./world.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = path.resolve(process.env.CORVANE_BUILD_DIR || path.join(here, "..", "..", "..", "build"));

export async function launchBrowser() {
  return chromium.launchPersistentContext(tempDir("corvane-chromium-"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 500, height: 500 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

export class Host {
  constructor(world, remote) {
    this.world = world;
    this.remote = remote;
    // More options for the host, set before it starts (such as "--stall-limit", "1000").
    this.options = [];
  }

  async start() {
    const args = ["--port", "0",
      "--catalogue-url", this.remote.url("/addons.json"),
      "--github-api", this.remote.url("/gh"),
      "--stats-url", this.remote.url("/rest/v1/download_events"),
      "--updater-url", this.remote.url("/updater.json"),
      "--ca-file", testCertificates().caFile, ...this.options];
    this.process = spawn(path.join(buildDir, "corvane-testhost"), args, {
      env: { ...process.env, XDG_CONFIG_HOME: this.world.configHome, WINEPREFIX: this.world.prefix, HOME: this.world.home },
      stdio: ["ignore", "pipe", "inherit"],
    });
    const lines = readline.createInterface({ input: this.process.stdout });
    this.url = await new Promise((resolve, reject) => {
      this.process.once("exit", (code) => reject(new Error(`corvane-testhost ended with ${code}`)));
      lines.once("line", (line) => resolve(line.replace("listening on ", "").trim()));
    });
    return this;
  }

  stop() {
    if (this.process.exitCode !== null) return Promise.resolve();
    return new Promise((resolve) => {
      this.process.once("exit", resolve);
      this.process.kill("SIGTERM");
    });
  }

  async post(route, body) {
    const response = await fetch(this.url + route, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    return { status: response.status, text: await response.text() };
  }

  emit(event, payload = null) {
    return this.post("/test/emit", { event, payload });
  }

  folderPicks(...picks) {
    return this.post("/test/folder-picks", picks);
  }

  async restarts() {
    return (await (await fetch(this.url + "/test/restarts")).json()).count;
  }
}

// A page on the host; its script errors and refused loads are collected.
export async function openPage(browser, host, beforeLoad) {
  const page = await browser.newPage();
  if (beforeLoad) await beforeLoad(page);
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  // Rejected calls show up as failed loads (422) and are part of the page's life; a refusal by
  // the content security policy is not.
  page.on("console", (message) => {
    if (/Refused to|Content Security Policy/.test(message.text())) problems.push(message.text());
  });
  await page.goto(host.url + "/");
  return { page, problems };
}

// Everything of one test: call `setting.start()` once the disk and the remote are laid out. The
// test fails when the page reported a script error or a refused load.
export async function setting(t, browser) {
  const remote = await new Remote().start();
  remote.serve("/rest/v1/download_events", { status: 201, type: "application/json", body: "" });
  const world = new World();
  const catalogue = new Catalogue(remote);
  catalogue.publish();
  const host = new Host(world, remote);
  let problems = [];
  const self = {
    remote, world, catalogue, host, page: null,
    // `beforeLoad(page)` runs before the page is loaded (request counters, held routes).
    async start(beforeLoad) {
      await host.start();
      ({ page: self.page, problems } = await openPage(browser, host, beforeLoad));
      return self.page;
    },
  };
  t.after(async () => {
    if (self.page) await self.page.close();
    if (host.process) await host.stop();
    await remote.stop();
    if (problems.length) throw new Error("the page reported: " + problems.join("; "));
  });
  return self;
}

export async function screenshot(page, name) {
  const dir = path.join(buildDir, "page-screenshots");
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name + ".png") });
}
