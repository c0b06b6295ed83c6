// The gallery page in headless Chromium, driven over the DevTools protocol on a pipe: outside
// texts stay text, only the page's own script runs (a planted one is blocked by the content
// security policy), thumbnails load, and the download lands under the policy.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFileSync } = require("node:child_process");

const ID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const HOSTILE_NAME = "<img src=x onerror=document.title='x'>.jpg";
const HOSTILE_TITLE = "</script><!--";
const HOSTILE_NOTE = "javascript:x";

function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    for (const dir of (process.env.PATH || "/usr/bin").split(":")) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("chromium is not installed (scripts/setup installs it)");
}

// One browser on --remote-debugging-pipe: requests on fd 3, answers and events on fd 4, each
// message ended by NUL.
class Browser {
  constructor(home, profile) {
    this.child = spawn(findChromium(), [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1000,700", "about:blank",
    ], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"], env: Object.assign({}, process.env, { HOME: home }) });
    this.stderr = "";
    this.child.stderr.on("data", (d) => { this.stderr += d; });
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffer = "";
    this.child.stdio[4].on("data", (chunk) => {
      buffer += chunk.toString("utf8");
      let end;
      while ((end = buffer.indexOf("\0")) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const { resolve, reject } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(JSON.stringify(message.error)));
          else resolve(message.result);
        } else {
          for (const listener of this.listeners.slice()) listener(message);
        }
      }
    });
  }

  send(method, params, sessionId) {
    const id = this.nextId++;
    const message = { id, method, params: params || {} };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }

  waitFor(predicate, seconds, what) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.listeners = this.listeners.filter((l) => l !== listener);
        reject(new Error("timed out waiting for " + what + "\n" + this.stderr.slice(-2000)));
      }, seconds * 1000);
      const listener = (message) => {
        if (!predicate(message)) return;
        clearTimeout(timer);
        this.listeners = this.listeners.filter((l) => l !== listener);
        resolve(message);
      };
      this.listeners.push(listener);
    });
  }

  async close() {
    try { await Promise.race([this.send("Browser.close"), new Promise((r) => setTimeout(r, 3000))]); } catch (e) { /* gone */ }
    const exited = new Promise((r) => (this.child.exitCode !== null ? r() : this.child.once("exit", r)));
    this.child.kill("SIGKILL");
    await Promise.race([exited, new Promise((r) => setTimeout(r, 3000))]);
  }
}

async function poll(check, seconds, what) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test("outside texts stay text, a planted script is blocked and the download still lands", async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "varnelt-gallery-"));
  const home = path.join(work, "home");
  const downloads = path.join(home, "Downloads");
  const gallery = path.join(work, "gallery");
  fs.mkdirSync(downloads, { recursive: true });
  const manifest = {
    id: ID, title: HOSTILE_TITLE, photographer: "Ada", date: "2024-05-01", language: "en",
    photos: [
      { file: HOSTILE_NAME, original: "a.CR3", width: 1, height: 1 },
      { file: "javascript:x", original: "b.CR3", width: 1, height: 1 },
      { file: "good.jpg", original: "c.CR3", width: 1, height: 1 },
    ],
  };
  execFileSync(process.env.GALLERY_PAGE_DRIVER, ["--gallery", gallery], { input: JSON.stringify(manifest) });
  const page = fs.readFileSync(path.join(gallery, "index.html"), "utf8");
  fs.writeFileSync(path.join(gallery, "planted.html"),
    page.replace("</body>", "<script>document.title='planted'</script><img src=\"x\" onerror=\"document.title='attr'\">\n</body>"));

  const browser = new Browser(home, path.join(work, "profile"));
  try {
    const { targetInfos } = await browser.send("Target.getTargets");
    const target = targetInfos.find((t) => t.type === "page");
    assert.ok(target, "a page target");
    const { sessionId } = await browser.send("Target.attachToTarget", { targetId: target.targetId, flatten: true });
    const run = (method, params) => browser.send(method, params, sessionId);
    const evaluate = async (expression, userGesture) => {
      const r = await run("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true, userGesture: !!userGesture });
      if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
      return r.result.value;
    };
    await run("Page.enable");
    await run("Runtime.enable");
    const load = async (file) => {
      const loaded = browser.waitFor((m) => m.method === "Page.loadEventFired" && m.sessionId === sessionId, 20, "load");
      await run("Page.navigate", { url: "file://" + path.join(gallery, file) });
      await loaded;
    };

    await load("index.html");
    await evaluate("localStorage.setItem(" + JSON.stringify("varnelt-gallery-" + ID) + ", " +
      JSON.stringify(JSON.stringify({ chosen: { [HOSTILE_NAME]: true }, notes: { [HOSTILE_NAME]: HOSTILE_NOTE } })) + ")");
    await load("index.html");

    // Our script ran over the stored state; every hostile text is only text.
    assert.strictEqual(await evaluate("document.title"), HOSTILE_TITLE);
    assert.strictEqual(await evaluate("document.querySelector('h1').textContent"), HOSTILE_TITLE);
    assert.deepStrictEqual(await evaluate("Array.from(document.querySelectorAll('#grid .name'), e => e.textContent)"),
      [HOSTILE_NAME, "javascript:x", "good.jpg"]);
    assert.strictEqual(await evaluate("document.getElementById('count').textContent"), "1 chosen of 3");
    assert.strictEqual(await evaluate("document.querySelectorAll('img[src=\"x\"], a[href^=\"javascript\"]').length"), 0);
    assert.strictEqual(await evaluate("document.querySelectorAll('script').length"), 3);
    const dom = await evaluate("document.documentElement.outerHTML");
    assert.ok(dom.includes("&lt;img src=x onerror=document.title='x'&gt;.jpg"), "the name as text in the DOM");
    assert.ok(!dom.includes("<img src=x") && !dom.includes("<img src=\"x\""), "no element made of the name");
    await poll(() => evaluate("Array.from(document.querySelectorAll('#grid img')).every(i => i.complete && i.naturalWidth === 1)"),
      10, "thumbnails to load");
    await evaluate("document.querySelector('#grid button.thumb').click()");
    assert.strictEqual(await evaluate("document.getElementById('note').value"), HOSTILE_NOTE);
    assert.strictEqual(await evaluate("document.getElementById('big').getAttribute('src')"),
      "foto/" + encodeURIComponent(HOSTILE_NAME));
    await evaluate("document.getElementById('close').click()");
    assert.strictEqual(await evaluate("document.title"), HOSTILE_TITLE);

    // The download under the policy.
    await browser.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
    await evaluate("document.getElementById('download').click()", true);
    const saved = path.join(downloads, "my-choices.txt");
    await poll(() => fs.existsSync(saved) && fs.readFileSync(saved, "utf8").endsWith("\n"), 15, "the download");
    assert.strictEqual(fs.readFileSync(saved, "utf8"), [
      "Varnelt gallery " + ID, HOSTILE_TITLE + " — Ada", "My choices: 1 photos", "",
      HOSTILE_NAME + " — " + HOSTILE_NOTE, "", "Varnelt gallery " + ID].join("\n") + "\n");

    const artefacts = process.env.GALLERY_ARTEFACTS;
    if (artefacts) {
      fs.mkdirSync(artefacts, { recursive: true });
      const shot = await run("Page.captureScreenshot", { format: "png" });
      fs.writeFileSync(path.join(artefacts, "gallery.png"), Buffer.from(shot.data, "base64"));
    }

    // A planted inline script and an inline handler do not run; ours still does.
    await load("planted.html");
    await new Promise((r) => setTimeout(r, 300));
    assert.strictEqual(await evaluate("document.title"), HOSTILE_TITLE);
    assert.strictEqual(await evaluate("document.querySelectorAll('#grid li.cell').length"), 3);
  } finally {
    await browser.close();
    // Chromium's helper processes may still be writing the profile for a moment after it is killed.
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
