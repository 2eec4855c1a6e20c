// One local HTTPS server playing every remote host: the catalogue, GitHub's API, version files,
// add-on archives, the download report and the release manifest. Requests are counted per path,
// and a path can be held: its requests wait until the test lets them through.
import https from "node:https";
import { testCertificates } from "./tls.mjs";

export class Remote {
  constructor() {
    this.routes = new Map();
    this.counts = new Map();
    this.holds = new Map();
    this.waiters = [];
    const { key, cert } = testCertificates();
    this.server = https.createServer({ key, cert }, (request, response) => this.#answer(request, response));
  }

  async start() {
    await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    this.port = this.server.address().port;
    return this;
  }

  stop() {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(resolve));
  }

  url(path) {
    return `https://127.0.0.1:${this.port}${path}`;
  }

  // `answer` is { status, type, body } or a function of the request giving one.
  serve(path, answer) {
    this.routes.set(path, answer);
  }

  json(path, value, status = 200) {
    this.serve(path, { status, type: "application/json", body: JSON.stringify(value) });
  }

  count(path) {
    return this.counts.get(path) || 0;
  }

  // Resolves once `path` has been asked for `n` times in all.
  requested(path, n = 1) {
    if (this.count(path) >= n) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push({ path, n, resolve }));
  }

  // Holds every later request of `path` until the returned function is called.
  hold(path) {
    let release;
    const gate = new Promise((resolve) => (release = resolve));
    this.holds.set(path, gate);
    return () => {
      this.holds.delete(path);
      release();
    };
  }

  async #answer(request, response) {
    const path = request.url.split("?")[0];
    const body = [];
    for await (const chunk of request) body.push(chunk);
    this.counts.set(path, this.count(path) + 1);
    this.waiters = this.waiters.filter((waiter) => {
      if (waiter.path !== path || this.count(path) < waiter.n) return true;
      waiter.resolve();
      return false;
    });
    const gate = this.holds.get(path);
    if (gate) await gate;
    let answer = this.routes.get(path);
    if (typeof answer === "function") answer = answer(request, Buffer.concat(body));
    if (!answer) answer = { status: 404, type: "text/html", body: "<html><body>Not Found</body></html>" };
    // A real server states the length, and the page's download progress is counted against it.
    const bytes = Buffer.from(answer.body ?? "");
    response.writeHead(answer.status || 200, {
      "Content-Type": answer.type || "application/octet-stream",
      "Content-Length": bytes.length,
    });
    response.end(bytes);
  }
}
