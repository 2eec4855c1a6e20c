"use strict";
// Reports what the bridge did as calls of an unknown command, which the program traces.
const report = (name, value) =>
  window.corvane.invoke("test_report", { name, value }).catch(() => {});
const settled = (promise) =>
  promise.then((value) => ({ ok: value }), (error) => ({ error: String(error) }));

window.corvane.invoke("load_config").then(async (config) => {
  if (config.addons_path === "restart") {
    report("restart", await settled(window.corvane.process.relaunch()));
    return;
  }
  if (config.addons_path === "pick") {
    const options = { directory: true, title: "Choose the test folder" };
    report("picked", await settled(window.corvane.dialog.open(options)));
    report("picked again", await settled(window.corvane.dialog.open(options)));
    return;
  }
  // A folder below "update-all": every add-on with an update is installed, each by its own call
  // as a click on its button makes it, all at once.
  if (config.addons_path?.includes("/update-all/")) {
    const statuses = await window.corvane.invoke("check_for_updates");
    for (const status of statuses.filter((s) => s.update_available)) {
      const args = {
        addonId: status.id,
        downloadUrl: status.download_url,
        version: status.latest_version,
      };
      settled(window.corvane.invoke("perform_update", args)).then((result) =>
        report("updated " + status.id, result),
      );
    }
    return;
  }
  report("bridge", Object.keys(window.corvane).sort().join(","));
  report("version", await settled(window.corvane.app.getVersion()));
  report("rejection", await settled(window.corvane.invoke("set_auto", { kind: "none" })));
  // An operation outside the permission set, posted as any page script could post it.
  const raw = await window.webkit.messageHandlers.corvane.postMessage({ id: 0, op: "window:close" });
  report("outside", JSON.parse(raw));
  const unlisten = await window.corvane.event.listen("auto-updated", ({ payload }) =>
    report("event", payload),
  );
  report("listening", typeof unlisten);
  await window.corvane.invoke("test_emit", { event: "auto-updated", payload: ["Alpha 1.2"] });
  await window.corvane.invoke("test_emit", { event: "other", payload: 1 });
  report("done", true);
});
