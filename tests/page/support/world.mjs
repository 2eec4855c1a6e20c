// What the test host sees on disk: a settings folder and a Wine prefix with World of Warcraft
// installations, and the add-on catalogue with its version files and archives on the remote.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { tempDir, writeText } from "./temp.mjs";

export class World {
  constructor() {
    this.home = tempDir("corvane-home-");
    this.configHome = path.join(this.home, "config");
    this.prefix = path.join(this.home, "wine");
    fs.mkdirSync(path.join(this.prefix, "drive_c"), { recursive: true });
    // A prefix is a folder with a system.reg and a drive_c, as wineboot leaves it.
    writeText(path.join(this.prefix, "system.reg"),
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n");
  }

  // The installation root under the prefix's first fixed folder.
  wowRoot() {
    return path.join(this.prefix, "drive_c", "Program Files (x86)", "World of Warcraft");
  }

  // A game folder with its ".flavor.info" and AddOns folder; answers the AddOns path.
  game(folder, flavor, root = this.wowRoot()) {
    const addons = path.join(root, folder, "Interface", "AddOns");
    fs.mkdirSync(addons, { recursive: true });
    writeText(path.join(root, folder, ".flavor.info"), flavor + "\n");
    return addons;
  }

  // A game folder as the game writes it: its ".flavor.info" a table (a header line, then the
  // product code) and the installation's ".build.info" naming the product's version.
  installedGame(root, folder, code, version) {
    const addons = path.join(root, folder, "Interface", "AddOns");
    fs.mkdirSync(addons, { recursive: true });
    writeText(path.join(root, folder, ".flavor.info"), `Product Flavor!STRING:0\n${code}\n`);
    writeText(path.join(root, ".build.info"),
      "Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|CDN Key!HEX:16|Install Key!HEX:16|IM Size!DEC:4|" +
      "CDN Path!STRING:0|CDN Hosts!STRING:0|CDN Servers!STRING:0|Tags!STRING:0|Armadillo!STRING:0|" +
      "Last Activated!STRING:0|Version!STRING:0|KeyRing!HEX:16|Product!STRING:0\n" +
      "eu|1|4c2d3b1e5f6a7b8c9d0e1f2a3b4c5d6e|8f7e6d5c4b3a29180716253443526170|||tpr/wow|" +
      "eu.cdn.blizzard.com level3.blizzard.com|https://eu.cdn.blizzard.com/?maxhosts=4|" +
      `Windows x86_64 EU? acct-DEU? geoip-DE? deDE speech?|||${version}|3ca57fe7319a297346440e4d2a03a0cd|${code}\n`);
    return addons;
  }

  // The prefix's drives as wineboot makes them (c: its drive_c, z: the whole system), with
  // `more` letters linked to folders.
  drives(more = {}) {
    const dosdevices = path.join(this.prefix, "dosdevices");
    fs.mkdirSync(dosdevices, { recursive: true });
    fs.symlinkSync("../drive_c", path.join(dosdevices, "c:"));
    fs.symlinkSync("/", path.join(dosdevices, "z:"));
    for (const [letter, folder] of Object.entries(more)) fs.symlinkSync(folder, path.join(dosdevices, letter + ":"));
  }

  // The game's InstallPath in the prefix's system.reg as Wine's "reg add" writes a plain path.
  registerInstallPath(windowsPath) {
    writeText(path.join(this.prefix, "system.reg"),
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n" +
      "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1797490134\n" +
      "#time=1dd8df2aea6085c\n" +
      `"InstallPath"="${windowsPath.replaceAll("\\", "\\\\")}"\n\n`);
  }

  // An installed add-on: its folder with the ".toc" file that names its version.
  installed(addons, folder, version) {
    writeText(path.join(addons, folder, folder + ".toc"), `## Title: ${folder}\n## Version: ${version}\n`);
  }

  settingsFile() {
    return path.join(this.configHome, "com.corvane.updater", "config.json");
  }

  writeSettings(settings) {
    writeText(this.settingsFile(), JSON.stringify(settings, null, 2));
  }

  readSettings() {
    return JSON.parse(fs.readFileSync(this.settingsFile(), "utf8"));
  }

  folder(name) {
    const dir = path.join(this.home, name);
    fs.mkdirSync(dir, { recursive: true });
    return dir;
  }
}

// A zip archive made by the zip tool, holding one add-on folder with its ".toc" file.
export function addonArchive(folder, version) {
  const work = tempDir("corvane-zip-");
  writeText(path.join(work, folder, folder + ".toc"), `## Title: ${folder}\n## Version: ${version}\n`);
  writeText(path.join(work, folder, folder + ".lua"), `-- ${folder} ${version}\n`);
  execFileSync("zip", ["-q", "-r", "addon.zip", folder], { cwd: work });
  return fs.readFileSync(path.join(work, "addon.zip"));
}

// The catalogue on the remote: each add-on gets a version file (or a GitHub release) and an
// archive unless told otherwise.
export class Catalogue {
  constructor(remote) {
    this.remote = remote;
    this.entries = [];
  }

  // versionStatus: a status other than 200 makes the add-on's own query fail.
  // archiveStatus: a status other than 200 makes its install fail.
  add({ id, name = id, author = "Corvane", latest = "1.1", notes = "", standalone = false,
        github = false, versionStatus = 200, archiveStatus = 200 }) {
    // Paths and folders are named by a plain form of the id, which may hold anything.
    const slug = id.replace(/[^A-Za-z0-9_-]/g, "_");
    const archivePath = this.archivePath(id);
    const entry = { id, name, author, toc_folder: slug, standalone };
    if (github) {
      Object.assign(entry, { source: "github", github_repo: `corvane/${slug}`, zip_name: `${slug}.zip` });
      this.remote.json(`/gh/repos/corvane/${slug}/releases/latest`, {
        tag_name: "v" + latest,
        body: notes,
        assets: [{ name: `${slug}.zip`, browser_download_url: this.remote.url(archivePath) }],
      }, versionStatus);
    } else {
      entry.source = "netlify";
      entry.version_url = this.remote.url(this.versionPath(id));
      if (versionStatus === 200)
        this.remote.json(this.versionPath(id), {
          version: latest, download_url: this.remote.url(archivePath), patch_notes: notes,
        });
      else this.remote.serve(this.versionPath(id), { status: versionStatus, type: "text/html", body: "<html>gone</html>" });
    }
    if (archiveStatus === 200) this.remote.serve(archivePath, { type: "application/zip", body: addonArchive(slug, latest) });
    else this.remote.serve(archivePath, { status: archiveStatus, type: "text/plain", body: "no such file" });
    this.entries.push(entry);
    this.publish();
    return this;
  }

  versionPath(id) {
    return `/versions/${id.replace(/[^A-Za-z0-9_-]/g, "_")}.json`;
  }

  archivePath(id) {
    return `/files/${id.replace(/[^A-Za-z0-9_-]/g, "_")}.zip`;
  }

  publish() {
    this.remote.json("/addons.json", this.entries);
  }
}
