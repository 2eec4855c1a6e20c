/*
 * Holds the page script that builds window.corvane over HTTP. Calls become POSTs to /invoke/ and
 * /bridge/, and events arrive on one EventSource opened on /events. A 2xx reply resolves with its
 * parsed JSON, or null when the body is empty. Any other status rejects with the body text, and a
 * network failure rejects with its message as a string. The updater install sends an X-Bridge-Call
 * id and resolves only after the matching "bridge-answered" event, so every progress event reaches
 * onEvent before the promise settles.
 */
#include "testhost/page_bridge.hpp"

namespace corvane {

// The raw literal has static storage, so the returned view stays valid for the whole process. Its
// exact bytes are hashed into the page policy, so any edit to the text changes that hash.
std::string_view page_bridge_script() {
  // Within the script, invoke with undefined args sends no body and no Content-Type, which the
  // host reads as empty arguments. listen registers with the host first and attaches its handler
  // only once the stream is open. The unlisten function it returns detaches the handler before
  // telling the host. A call id joins the time, a random number and a counter, so calls from one
  // page get distinct keys in `answered`.
  return R"js(
(() => {
  "use strict";

  // A call answers 200 with JSON or 422 with the rejection text, which rejects as a string.
  async function request(path, args, headers) {
    const init = { method: "POST", headers: { ...headers } };
    if (args !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(args);
    }
    try {
      return await fetch(path, init);
    } catch (failure) {
      throw String((failure && failure.message) || failure);
    }
  }
  async function settle(response) {
    const text = await response.text();
    if (!response.ok) throw text;
    return text === "" ? null : JSON.parse(text);
  }
  async function post(path, args) {
    return settle(await request(path, args, {}));
  }

  // One event stream for the page; calls that depend on it wait until it is open.
  const source = new EventSource("/events");
  const opened = new Promise((resolve) => {
    if (source.readyState === EventSource.OPEN) resolve();
    else source.addEventListener("open", () => resolve(), { once: true });
  });

  // The host sends "bridge-answered" after the answer of a call marked with X-Bridge-Call, so that
  // every event the call caused has been delivered before its promise settles.
  const answered = new Map();
  source.addEventListener("bridge-answered", (message) => {
    const call = JSON.parse(message.data).call;
    const done = answered.get(call);
    if (done) {
      answered.delete(call);
      done();
    }
  });
  let nextCall = 1;
  async function postInOrder(path, args) {
    const call = `${Date.now()}-${Math.random()}-${nextCall++}`;
    const drained = new Promise((resolve) => answered.set(call, resolve));
    let response;
    try {
      response = await request(path, args, { "X-Bridge-Call": call });
    } catch (failure) {
      answered.delete(call);
      throw failure;
    }
    await drained;
    return settle(response);
  }

  function offer(update) {
    if (update === null) return null;
    return {
      version: update.version,
      currentVersion: update.currentVersion,
      date: update.date,
      body: update.body,
      async downloadAndInstall(onEvent) {
        await opened;
        const route = (message) => {
          if (typeof onEvent === "function") onEvent(JSON.parse(message.data));
        };
        source.addEventListener("update-progress", route);
        try {
          return await postInOrder("/bridge/updater:download-and-install", {});
        } finally {
          source.removeEventListener("update-progress", route);
        }
      },
    };
  }

  window.corvane = Object.freeze({
    invoke: (command, args) => post("/invoke/" + encodeURIComponent(command), args),
    dialog: Object.freeze({ open: (options) => post("/bridge/dialog:open", options || {}) }),
    event: Object.freeze({
      async listen(name, handler) {
        await post("/bridge/event:listen", { event: name });
        await opened;
        const deliver = (message) => handler({ event: name, payload: JSON.parse(message.data) });
        source.addEventListener(name, deliver);
        return async () => {
          source.removeEventListener(name, deliver);
          await post("/bridge/event:unlisten", { event: name });
        };
      },
    }),
    app: Object.freeze({ getVersion: () => post("/bridge/app:version", {}) }),
    updater: Object.freeze({ check: async () => offer(await post("/bridge/updater:check", {})) }),
    process: Object.freeze({ relaunch: () => post("/bridge/process:restart", {}) }),
  });
})();
)js";
}

}  // namespace corvane
