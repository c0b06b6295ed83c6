// The gallery page's script under jsdom: the page comes from the library (through the test
// driver), so what is tested is exactly what a client receives.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const { execFileSync } = require("node:child_process");
const { JSDOM, VirtualConsole } = require("jsdom");

const ID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

function manifest(overrides) {
  return Object.assign({
    id: ID,
    title: "Wedding",
    photographer: "Ada",
    date: "2024-05-01",
    language: "en",
    photos: [
      { file: "DSC_1.jpg", original: "DSC_1.CR3", width: 300, height: 200 },
      { file: "DSC 2 ü.jpg", original: "DSC_2.CR3", width: 0, height: 200 },
      { file: "__proto__", original: "x.CR3", width: 0, height: 0 },
    ],
  }, overrides);
}

function pageOf(m) {
  return execFileSync(process.env.GALLERY_PAGE_DRIVER, { input: JSON.stringify(m) }).toString("utf8");
}

// Opens the page; `storage` is what the browser's store held before (a reload keeps it).
function open(m, storage) {
  const clipboard = [];
  const blobs = [];
  const virtualConsole = new VirtualConsole();  // navigation is not implemented in jsdom: quiet
  const dom = new JSDOM(pageOf(m), {
    url: "http://gallery.test/index.html",
    runScripts: "dangerously",
    virtualConsole,
    beforeParse(window) {
      for (const [k, v] of Object.entries(storage || {})) window.localStorage.setItem(k, v);
      Object.defineProperty(window.navigator, "clipboard", {
        value: { writeText: async (t) => { clipboard.push(t); } },
      });
      window.URL.createObjectURL = (blob) => { blobs.push(blob); return "blob:gallery.test/1"; };
      window.URL.revokeObjectURL = () => {};
    },
  });
  const { window } = dom;
  const $ = (id) => window.document.getElementById(id);
  const cells = () => Array.from(window.document.querySelectorAll("#grid li.cell"));
  const click = (el) => el.dispatchEvent(new window.MouseEvent("click", { bubbles: true, cancelable: true }));
  const key = (k, extra) => window.document.dispatchEvent(
    new window.KeyboardEvent("keydown", Object.assign({ key: k, bubbles: true, cancelable: true }, extra)));
  const type = (text) => { $("note").value = text; $("note").dispatchEvent(new window.Event("input", { bubbles: true })); };
  const stored = () => {
    const out = {};
    for (let i = 0; i < window.localStorage.length; i++) {
      const k = window.localStorage.key(i);
      out[k] = window.localStorage.getItem(k);
    }
    return out;
  };
  const blobText = (blob) => new Promise((resolve) => {
    const reader = new window.FileReader();
    reader.onload = () => resolve(reader.result);
    reader.readAsText(blob);
  });
  return { dom, window, $, cells, click, key, type, stored, clipboard, blobs, blobText };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

test("fills the grid with a cell per photo and the byline, count and date", () => {
  const g = open(manifest());
  try {
    const cells = g.cells();
    assert.strictEqual(cells.length, 3);
    const img = cells[1].querySelector("button.thumb > img");
    assert.strictEqual(img.getAttribute("src"), "foto/mini/DSC%202%20%C3%BC.jpg");
    assert.strictEqual(img.getAttribute("alt"), "DSC 2 ü.jpg");
    assert.strictEqual(img.getAttribute("loading"), "lazy");
    assert.strictEqual(img.hasAttribute("width"), false);  // one side is 0
    assert.strictEqual(cells[0].querySelector("img").getAttribute("width"), "300");
    assert.strictEqual(cells[1].querySelector("button.thumb").getAttribute("aria-label"), "Open DSC 2 ü.jpg");
    assert.strictEqual(cells[2].querySelector(".name").textContent, "__proto__");
    const heart = cells[0].querySelector(".cap button.heart");
    assert.strictEqual(heart.textContent, "♡");
    assert.strictEqual(heart.getAttribute("aria-pressed"), "false");
    assert.strictEqual(heart.getAttribute("aria-label"), "Choose DSC_1.jpg");
    assert.strictEqual(g.$("by").textContent, "Photos by Ada");
    assert.strictEqual(g.$("bySep").hidden, false);
    assert.strictEqual(g.$("count").textContent, "0 chosen of 3");
    assert.strictEqual(g.$("filter").textContent, "Show only my choices");
    assert.match(g.$("date").textContent, /2024/);
    assert.notStrictEqual(g.$("date").textContent, "2024-05-01");
  } finally { g.window.close(); }

  const it = open(manifest({ language: "it", photographer: "", date: "not a day" }));
  try {
    assert.strictEqual(it.$("by").textContent, "");
    assert.strictEqual(it.$("bySep").hidden, true);
    assert.strictEqual(it.$("count").textContent, "0 scelte su 3");
    assert.strictEqual(it.$("date").textContent, "not a day");
  } finally { it.window.close(); }
});

test("a heart and a note stored under the gallery's key survive a reload", () => {
  const g = open(manifest());
  let storage;
  try {
    g.click(g.cells()[2].querySelector("button.heart"));  // "__proto__" is an ordinary name
    g.click(g.cells()[0].querySelector("button.thumb"));
    g.type("print it");
    storage = g.stored();
    assert.deepStrictEqual(JSON.parse(storage["varnelt-gallery-" + ID]),
      { chosen: { ["__proto__"]: true }, notes: { "DSC_1.jpg": "print it" } });
  } finally { g.window.close(); }

  const again = open(manifest(), storage);
  try {
    const cells = again.cells();
    assert.strictEqual(cells[2].classList.contains("chosen"), true);
    assert.strictEqual(cells[2].querySelector("button.heart").textContent, "♥");
    assert.strictEqual(cells[0].querySelector(".noted").textContent, "✎");
    assert.strictEqual(cells[0].querySelector(".noted").getAttribute("title"), "note");
    assert.strictEqual(again.$("count").textContent, "1 chosen of 3");
  } finally { again.window.close(); }

  // Another gallery keeps its own choices.
  const other = open(manifest({ id: "00000000-0000-0000-0000-000000000000" }), storage);
  try { assert.strictEqual(other.$("count").textContent, "0 chosen of 3"); } finally { other.window.close(); }
});

test("copy, download and mail carry the seven-line reply byte for byte", async () => {
  const g = open(manifest({ title: "Wedding & Co" }));
  try {
    g.click(g.$("copy"));
    assert.strictEqual(g.$("sendNote").textContent,
      "You haven't chosen any photo yet: tap the heart on the ones you like.");
    assert.strictEqual(g.$("reply").hidden, true);
    assert.strictEqual(g.clipboard.length, 0);

    g.click(g.cells()[1].querySelector("button.heart"));
    g.click(g.cells()[0].querySelector("button.heart"));
    g.click(g.cells()[0].querySelector("button.thumb"));
    g.type("  more light\n on   the face ");
    g.key("Escape");
    g.click(g.cells()[1].querySelector("button.thumb"));
    g.type("   ");  // only spaces: no note
    g.key("Escape");
    const reply = [
      "Varnelt gallery " + ID,
      "Wedding & Co — Ada",
      "My choices: 2 photos",
      "",
      "DSC_1.jpg — more light on the face",
      "DSC 2 ü.jpg",
      "",
      "Varnelt gallery " + ID,
    ].join("\n");
    g.click(g.$("copy"));
    await tick();
    assert.deepStrictEqual(g.clipboard, [reply]);
    assert.strictEqual(g.$("sendNote").textContent, "Copied. Paste it in an email to the photographer.");
    assert.strictEqual(g.$("reply").value, reply);
    assert.strictEqual(g.$("reply").hidden, false);

    g.click(g.$("download"));
    assert.strictEqual(g.blobs.length, 1);
    assert.strictEqual(g.blobs[0].type, "text/plain;charset=utf-8");
    assert.strictEqual(await g.blobText(g.blobs[0]), reply + "\n");
    const link = g.window.document.querySelector("a[download]");
    assert.strictEqual(link.getAttribute("download"), "my-choices.txt");

    g.click(g.$("mail"));
    assert.strictEqual(g.$("mail").getAttribute("href"),
      "mailto:?subject=" + encodeURIComponent("Wedding & Co") + "&body=" + encodeURIComponent(reply));
    assert.strictEqual(g.$("sendNote").textContent, "");
  } finally { g.window.close(); }
});

test("the mail link drops the notes past 1800 characters, then gives up", () => {
  const names = [];
  for (let i = 0; i < 30; i++) names.push({ file: "IMG_" + String(i).padStart(4, "0") + ".jpg", original: "x", width: 0, height: 0 });
  const g = open(manifest({ photos: names, title: "T".repeat(500) }));
  try {
    for (const cell of g.cells()) {
      g.click(cell.querySelector("button.heart"));
      g.click(cell.querySelector("button.thumb"));
      g.type("a note long enough to count");
      g.key("Escape");
    }
    const event = new g.window.MouseEvent("click", { bubbles: true, cancelable: true });
    g.$("mail").dispatchEvent(event);
    assert.strictEqual(event.defaultPrevented, false);
    assert.strictEqual(g.$("sendNote").textContent,
      "The email has only the names: your notes don't fit. To send them too, use Copy and paste it in the email.");
    const href = g.$("mail").getAttribute("href");
    assert.ok(href.startsWith("mailto:?subject=" + "T".repeat(500) + "&body="));
    assert.ok(!decodeURIComponent(href).includes("a note long enough"));
  } finally { g.window.close(); }

  const long = open(manifest({ photos: names, title: "T".repeat(1400) }));
  try {
    for (const cell of long.cells()) long.click(cell.querySelector("button.heart"));
    const event = new long.window.MouseEvent("click", { bubbles: true, cancelable: true });
    long.$("mail").dispatchEvent(event);
    assert.strictEqual(event.defaultPrevented, true);
    assert.strictEqual(long.$("mail").getAttribute("href"), "mailto:");
    assert.strictEqual(long.$("sendNote").textContent,
      "Too many choices for an email link: use Copy, then paste it in an email to the photographer.");
  } finally { long.window.close(); }
});

test("the viewer steps round the visible photos and keeps the focus inside", () => {
  const g = open(manifest());
  try {
    const thumbs = () => g.cells().map((c) => c.querySelector("button.thumb"));
    g.click(thumbs()[2]);
    assert.strictEqual(g.$("viewer").hidden, false);
    assert.strictEqual(g.$("viewerName").textContent, "__proto__");
    assert.strictEqual(g.$("viewerPos").textContent, "3 of 3");
    assert.strictEqual(g.$("big").getAttribute("src"), "foto/__proto__");
    assert.strictEqual(g.window.document.activeElement, g.$("close"));
    g.click(g.$("next"));
    assert.strictEqual(g.$("viewerName").textContent, "DSC_1.jpg");
    g.key("ArrowLeft");
    assert.strictEqual(g.$("viewerName").textContent, "__proto__");
    g.$("copy").focus();  // the focus strayed behind the viewer: Tab brings it back in
    g.key("Tab", { shiftKey: false });
    assert.strictEqual(g.window.document.activeElement, g.$("close"));
    g.$("note").focus();
    g.key("ArrowRight");  // typing in the note moves nothing
    assert.strictEqual(g.$("viewerName").textContent, "__proto__");
    g.$("close").focus();
    g.key("Tab", { shiftKey: true });
    assert.strictEqual(g.window.document.activeElement, g.$("note"));

    // With the filter on, unchoosing the open photo and stepping right opens the first visible.
    g.click(g.$("bigHeart"));
    g.click(g.cells()[1].querySelector("button.heart"));
    g.click(g.$("filter"));
    assert.strictEqual(g.$("filter").textContent, "Show all photos");
    assert.strictEqual(g.$("filter").getAttribute("aria-pressed"), "true");
    assert.strictEqual(g.cells()[0].hidden, true);
    g.click(g.$("bigHeart"));
    g.click(g.$("next"));
    assert.strictEqual(g.$("viewerName").textContent, "DSC 2 ü.jpg");
    assert.strictEqual(g.$("viewerPos").textContent, "1 of 1");
    g.key("Escape");
    assert.strictEqual(g.$("viewer").hidden, true);
    assert.strictEqual(g.window.document.body.classList.contains("locked"), false);
  } finally { g.window.close(); }
});

test("storage that is not a state gives the empty state, and foreign entries are ignored", () => {
  const key = "varnelt-gallery-" + ID;
  const cases = [
    ["not json", 0],
    ["[]", 0],
    ["null", 0],
    ['{"chosen":[], "notes":{}}', 0],
    ['{"chosen":{"DSC_1.jpg":true}, "notes":"x"}', 0],
    ['{"chosen":{"DSC_1.jpg":"yes","gone.jpg":true}}', 0],
    ['{"chosen":{"DSC_1.jpg":true,"gone.jpg":true}}', 1],
    ['{"notes":{"DSC_1.jpg":"n"}, "chosen":{"__proto__":true,"constructor":true}}', 1],
  ];
  for (const [value, count] of cases) {
    const g = open(manifest(), { [key]: value });
    try {
      assert.strictEqual(g.$("count").textContent, count + " chosen of 3", value);
      assert.strictEqual(g.cells().length, 3, value);
    } finally { g.window.close(); }
  }
});
