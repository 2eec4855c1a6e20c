// window.corvane for the page, injected before the page's own script. Every call becomes one
// message { id, op, ... } to the "corvane" script message handler; its reply settles the call.
(() => {
  "use strict";
  if (window.corvane) return;
  const handler = window.webkit.messageHandlers.corvane;
  let nextId = 1;

  const call = (op, fields) =>
    handler.postMessage(Object.assign({ id: nextId++, op }, fields)).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });

  // Listeners by key; the program sends every application event, the page keeps what it wants.
  const listeners = new Map();
  const deliver = (event, payload) => {
    for (const listener of [...listeners.values()]) {
      if (listener.event !== event) continue;
      try {
        listener.handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, "__corvaneEvent", { value: deliver });

  const listen = (event, handler) =>
    call("event:listen", { args: { event } }).then((id) => {
      listeners.set(id, { event, handler });
      return () => {
        if (listeners.delete(id)) call("event:unlisten", { args: { event, id } }).catch(() => {});
      };
    });

  // Progress reaches onEvent only while its own download runs.
  const downloadAndInstall = (onEvent) => {
    const key = Symbol("update-progress");
    listeners.set(key, {
      event: "update-progress",
      handler: ({ payload }) => {
        if (typeof onEvent === "function") onEvent(payload);
      },
    });
    return call("updater:download-and-install", { args: {} }).finally(() => listeners.delete(key));
  };

  const corvane = Object.freeze({
    invoke: (command, args) => call("invoke", { command, args: args === undefined ? {} : args }),
    dialog: Object.freeze({ open: (options) => call("dialog:open", { args: options || {} }) }),
    event: Object.freeze({ listen }),
    app: Object.freeze({ getVersion: () => call("app:version", { args: {} }) }),
    updater: Object.freeze({
      check: () =>
        call("updater:check", { args: {} }).then((update) =>
          update === null ? null : Object.assign({}, update, { downloadAndInstall }),
        ),
    }),
    process: Object.freeze({ relaunch: () => call("process:restart", { args: {} }) }),
  });
  Object.defineProperty(window, "corvane", { value: corvane, enumerable: true });
})();
