(function () {
  "use strict";
  // Everything that comes from the manifest, the texts or the browser's storage is outside
  // text: it reaches the page only through textContent, value and setAttribute.
  var PHOTOS = "foto";
  var THUMBNAILS = "foto/mini";
  var MARK = "Varnelt gallery";
  var MAIL_LIMIT = 1800;

  function byId(id) { return document.getElementById(id); }
  function str(value) { return typeof value === "string" ? value : ""; }
  function isObject(value) { return value !== null && typeof value === "object" && !Array.isArray(value); }
  function readJSON(id) {
    try {
      var element = byId(id);
      var value = element ? JSON.parse(element.textContent) : null;
      return isObject(value) ? value : {};
    } catch (e) {
      return {};
    }
  }
  // encodeURIComponent refuses a lone surrogate; such a character becomes U+FFFD.
  function encode(text) {
    try {
      return encodeURIComponent(text);
    } catch (e) {
      return encodeURIComponent(Array.from(text, function (ch) {
        var c = ch.charCodeAt(0);
        return ch.length === 1 && c >= 0xd800 && c <= 0xdfff ? "\ufffd" : ch;
      }).join(""));
    }
  }

  var manifest = readJSON("varnelt-gallery");
  var texts = readJSON("varnelt-strings");
  var photos = (Array.isArray(manifest.photos) ? manifest.photos : []).filter(function (p) {
    return isObject(p) && typeof p.file === "string";
  });
  var storageKey = "varnelt-gallery-" + str(manifest.id);

  function text(key) { return Object.prototype.hasOwnProperty.call(texts, key) ? str(texts[key]) : ""; }
  function fill(template, values) {
    return template.replace(/\{(\w+)\}/g, function (whole, word) {
      return Object.prototype.hasOwnProperty.call(values, word) ? String(values[word]) : whole;
    });
  }

  // ---- state: Maps, so that any file name (even "__proto__") is an ordinary key

  var chosen = new Map();
  var notes = new Map();

  function loadState() {
    try {
      var raw = window.localStorage.getItem(storageKey);
      if (raw === null) return;
      var state = JSON.parse(raw);
      if (!isObject(state)) throw new Error("state");
      var c = state.chosen === undefined ? {} : state.chosen;
      var n = state.notes === undefined ? {} : state.notes;
      if (!isObject(c) || !isObject(n)) throw new Error("state");
      var loadedChosen = new Map();
      var loadedNotes = new Map();
      Object.keys(c).forEach(function (k) { if (c[k] === true) loadedChosen.set(k, true); });
      Object.keys(n).forEach(function (k) { if (typeof n[k] === "string" && n[k] !== "") loadedNotes.set(k, n[k]); });
      chosen = loadedChosen;
      notes = loadedNotes;
    } catch (e) {
      chosen = new Map();
      notes = new Map();
    }
  }

  function saveState() {
    try {
      window.localStorage.setItem(storageKey, JSON.stringify({
        chosen: Object.fromEntries(chosen),
        notes: Object.fromEntries(notes)
      }));
    } catch (e) {
      // A full or blocked store: the choices last for this visit.
    }
  }

  function isChosen(file) { return chosen.get(file) === true; }

  // ---- view

  var onlyChosen = false;
  var openIndex = -1;
  var focusBefore = null;
  var cells = [];

  function visibleIndices() {
    var out = [];
    photos.forEach(function (p, i) { if (!onlyChosen || isChosen(p.file)) out.push(i); });
    return out;
  }

  function drawHeart(button, file) {
    var on = isChosen(file);
    button.setAttribute("aria-pressed", on ? "true" : "false");
    button.textContent = on ? "\u2665" : "\u2661";
    button.setAttribute("aria-label", fill(text(on ? "unchoose" : "choose"), { name: file }));
  }

  function refresh() {
    var count = 0;
    cells.forEach(function (cell) {
      var file = cell.photo.file;
      var on = isChosen(file);
      if (on) count += 1;
      cell.item.classList.toggle("chosen", on);
      drawHeart(cell.heart, file);
      if (notes.has(file)) {
        cell.noted.textContent = "\u270e";
        cell.noted.setAttribute("title", text("noteMark"));
      } else {
        cell.noted.textContent = "";
        cell.noted.removeAttribute("title");
      }
      cell.item.hidden = onlyChosen && !on;
    });
    byId("count").textContent = fill(text("count"), { n: count, total: photos.length });
    var filter = byId("filter");
    filter.textContent = onlyChosen ? text("all") : text("onlyChosen");
    filter.setAttribute("aria-pressed", onlyChosen ? "true" : "false");
    if (openIndex >= 0) drawHeart(byId("bigHeart"), photos[openIndex].file);
  }

  function toggle(file) {
    if (isChosen(file)) chosen.delete(file);
    else chosen.set(file, true);
    saveState();
    refresh();
  }

  function openAt(index) {
    if (openIndex < 0) focusBefore = document.activeElement;
    openIndex = index;
    var photo = photos[index];
    var big = byId("big");
    big.setAttribute("src", PHOTOS + "/" + encode(photo.file));
    big.setAttribute("alt", photo.file);
    byId("viewerName").textContent = photo.file;
    var visible = visibleIndices();
    byId("viewerPos").textContent = fill(text("position"), { i: visible.indexOf(index) + 1, total: visible.length });
    byId("note").value = notes.has(photo.file) ? notes.get(photo.file) : "";
    drawHeart(byId("bigHeart"), photo.file);
    byId("viewer").hidden = false;
    document.body.classList.add("locked");
    byId("close").focus();
  }

  function closeViewer() {
    byId("viewer").hidden = true;
    document.body.classList.remove("locked");
    openIndex = -1;
    var back = focusBefore;
    focusBefore = null;
    if (back && typeof back.focus === "function" && document.contains(back)) {
      try { back.focus(); } catch (e) { /* nothing to give the focus back to */ }
    }
  }

  function step(delta) {
    var visible = visibleIndices();
    if (visible.length === 0) return;
    var place = (visible.indexOf(openIndex) + delta + visible.length) % visible.length;
    var target = visible[place];
    openAt(target === undefined ? visible[0] : target);
  }

  // ---- the reply

  function chosenPhotos() { return photos.filter(function (p) { return isChosen(p.file); }); }

  function replyText(withNotes) {
    var list = chosenPhotos();
    var mark = MARK + " " + str(manifest.id);
    var title = str(manifest.title);
    var who = str(manifest.photographer);
    var lines = [mark, who !== "" ? title + " \u2014 " + who : title, fill(text("header"), { n: list.length }), ""];
    list.forEach(function (p) {
      var note = withNotes && notes.has(p.file) ? notes.get(p.file).replace(/\s+/g, " ").trim() : "";
      lines.push(note !== "" ? p.file + " \u2014 " + note : p.file);
    });
    lines.push("", mark);
    return lines.join("\n");
  }

  function prepareReply() {
    var box = byId("reply");
    if (chosenPhotos().length === 0) {
      byId("sendNote").textContent = text("none");
      box.hidden = true;
      return null;
    }
    var reply = replyText(true);
    box.value = reply;
    box.hidden = false;
    return reply;
  }

  function copyByHand() {
    var ok = false;
    try {
      var box = byId("reply");
      box.focus();
      box.select();
      ok = document.execCommand("copy") === true;
    } catch (e) {
      ok = false;
    }
    byId("sendNote").textContent = text(ok ? "copied" : "copyByHand");
  }

  function copyReply() {
    var reply = prepareReply();
    if (reply === null) return;
    try {
      if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
        navigator.clipboard.writeText(reply).then(function () {
          byId("sendNote").textContent = text("copied");
        }, copyByHand);
        return;
      }
    } catch (e) {
      // fall through to the copy command
    }
    copyByHand();
  }

  function downloadReply() {
    var reply = prepareReply();
    if (reply === null) return;
    try {
      var blob = new Blob([reply + "\n"], { type: "text/plain;charset=utf-8" });
      var address = URL.createObjectURL(blob);
      var link = document.createElement("a");
      link.setAttribute("href", address);
      link.setAttribute("download", text("fileName") + ".txt");
      link.hidden = true;
      document.body.appendChild(link);
      link.click();
      setTimeout(function () {
        link.remove();
        URL.revokeObjectURL(address);
      }, 1000);
    } catch (e) {
      byId("sendNote").textContent = text("copyByHand");
    }
  }

  function mailReply(event) {
    var link = byId("mail");
    var reply = prepareReply();
    if (reply === null) {
      event.preventDefault();
      return;
    }
    var title = str(manifest.title);
    var spent = encode(title).length;
    var body = null;
    var withNotes = false;
    if (spent + encode(reply).length <= MAIL_LIMIT) {
      body = reply;
      withNotes = true;
    } else {
      var names = replyText(false);
      if (spent + encode(names).length <= MAIL_LIMIT) body = names;
    }
    if (body === null) {
      event.preventDefault();
      link.setAttribute("href", "mailto:");
      byId("sendNote").textContent = text("mailTooLong");
      return;
    }
    byId("sendNote").textContent = withNotes ? "" : text("mailNoNotes");
    link.setAttribute("href", "mailto:?subject=" + encode(title) + "&body=" + encode(body));
  }

  // ---- start

  var who = str(manifest.photographer);
  if (who !== "") {
    byId("by").textContent = fill(text("by"), { who: who });
    byId("bySep").hidden = false;
  }
  try {
    var day = new Date(str(manifest.date) + "T12:00:00");
    if (!isNaN(day.getTime())) {
      byId("date").textContent = day.toLocaleDateString(document.documentElement.lang || undefined,
        { day: "numeric", month: "long", year: "numeric" });
    }
  } catch (e) {
    // the raw date stays
  }

  loadState();

  var grid = byId("grid");
  photos.forEach(function (photo, index) {
    var item = document.createElement("li");
    item.className = "cell";
    var thumb = document.createElement("button");
    thumb.setAttribute("type", "button");
    thumb.className = "thumb";
    thumb.setAttribute("aria-label", fill(text("open"), { name: photo.file }));
    var image = document.createElement("img");
    image.setAttribute("loading", "lazy");
    image.setAttribute("decoding", "async");
    image.setAttribute("alt", photo.file);
    image.setAttribute("src", THUMBNAILS + "/" + encode(photo.file));
    var w = photo.width, h = photo.height;
    if (typeof w === "number" && typeof h === "number" && w !== 0 && h !== 0) {
      image.setAttribute("width", String(w));
      image.setAttribute("height", String(h));
    }
    thumb.appendChild(image);
    thumb.addEventListener("click", function () { openAt(index); });
    var caption = document.createElement("div");
    caption.className = "cap";
    var heart = document.createElement("button");
    heart.setAttribute("type", "button");
    heart.className = "heart";
    heart.addEventListener("click", function () { toggle(photo.file); });
    var name = document.createElement("span");
    name.className = "name";
    name.textContent = photo.file;
    var noted = document.createElement("span");
    noted.className = "noted";
    caption.appendChild(heart);
    caption.appendChild(name);
    caption.appendChild(noted);
    item.appendChild(thumb);
    item.appendChild(caption);
    grid.appendChild(item);
    cells.push({ item: item, heart: heart, noted: noted, photo: photo });
  });

  byId("filter").addEventListener("click", function () {
    onlyChosen = !onlyChosen;
    refresh();
  });
  byId("close").addEventListener("click", closeViewer);
  byId("prev").addEventListener("click", function () { step(-1); });
  byId("next").addEventListener("click", function () { step(1); });
  byId("bigHeart").addEventListener("click", function () { if (openIndex >= 0) toggle(photos[openIndex].file); });
  byId("note").addEventListener("input", function () {
    if (openIndex < 0) return;
    var file = photos[openIndex].file;
    var value = byId("note").value;
    if (value.trim() !== "") notes.set(file, value);
    else notes.delete(file);
    saveState();
    refresh();
  });
  document.addEventListener("keydown", function (event) {
    if (openIndex < 0) return;
    if (event.key === "Escape") {
      event.preventDefault();
      closeViewer();
      return;
    }
    if (document.activeElement === byId("note")) return;
    if (event.key === "ArrowRight") {
      event.preventDefault();
      step(1);
    } else if (event.key === "ArrowLeft") {
      event.preventDefault();
      step(-1);
    } else if (event.key === "Tab") {
      var stops = Array.prototype.slice.call(byId("viewer").querySelectorAll("button, textarea"));
      if (stops.length === 0) return;
      var first = stops[0], last = stops[stops.length - 1];
      var inside = stops.indexOf(document.activeElement) >= 0;
      if (event.shiftKey && (document.activeElement === first || !inside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
        event.preventDefault();
        first.focus();
      }
    }
  });
  var touchStart = null;
  var big = byId("big");
  big.addEventListener("touchstart", function (event) {
    touchStart = event.changedTouches && event.changedTouches.length ? event.changedTouches[0].clientX : null;
  }, { passive: true });
  big.addEventListener("touchend", function (event) {
    if (touchStart === null || !event.changedTouches || !event.changedTouches.length) return;
    var dx = event.changedTouches[0].clientX - touchStart;
    touchStart = null;
    if (dx < -50) step(1);
    else if (dx > 50) step(-1);
  });
  byId("copy").addEventListener("click", copyReply);
  byId("download").addEventListener("click", downloadReply);
  byId("mail").addEventListener("click", mailReply);

  refresh();
}());
