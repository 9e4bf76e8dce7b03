// Demo mode: "?demo" in an ordinary browser stands in for Fernwalk with replies and pushes
// recorded from the real program (dev-fixture.json, made by tools/capture-fixture.py).
// Commands change a copy of the recorded host object by Fernwalk's rules, so the page can be
// tried and looked at without the program. Inside Fernwalk (its functions already bound) this
// file does nothing.
//
//   ?demo                 the app page or the mini-map with the recorded walk, replayed in a loop
//   ?demo=idle            Fernwalk before the game was started: no position, nothing replayed
//   ?demo&fail=NAME       the command NAME answers with an error, to see how the page shows it
//   ?demo&corner=N        the mini-map's corner (0 top left ... 3 bottom right)
//   ?demo&size=N          the mini-map's size
//   ?demo&outline         the mini-map's shapes drawn as dashed outlines
(function () {
  "use strict";
  const query = new URLSearchParams(location.search);
  if (!query.has("demo") || typeof window.fernHello === "function") return;

  const page = document.documentElement.dataset.page || "app";
  const fixture = fetch("dev-fixture.json", { cache: "no-store" }).then((r) => {
    if (!r.ok) throw new Error("dev-fixture.json: " + r.status);
    return r.json();
  });
  const clone = (v) => JSON.parse(JSON.stringify(v));
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const num = (p, key, fallback) => (p && typeof p[key] === "number" ? Math.trunc(p[key]) : fallback);
  const bool = (p, key, fallback) => (p && typeof p[key] === "boolean" ? p[key] : fallback);
  const str = (p, key, fallback) => (p && typeof p[key] === "string" ? p[key] : fallback);

  const idle = query.get("demo") === "idle";
  let host = null;
  let started = false;
  let ptt = { on: false, timer: null };

  function push(messages) {
    if (window.__fernHost) window.__fernHost.receive(messages);
  }

  async function ready() {
    const f = await fixture;
    if (!host) {
      host = clone((idle ? f.helloBefore : f.hello).host);
      if (query.has("corner")) host.overlay.corner = Number(query.get("corner")) & 3;
      if (query.has("size")) host.overlay.size = clamp(Number(query.get("size")) | 0, 160, 480);
    }
    return f;
  }

  // The recorded walk, shifted to the present, in a loop: the snapshot, then every push at its
  // recorded moment.
  function time_shift(f) {
    const first = f.pushes.find((b) => b.messages.some((m) => m.t === "pos" && m.pos));
    const pos = first ? first.messages.find((m) => m.t === "pos").pos : f.hello.pos.pos;
    return pos ? Date.now() / 1000 - pos.time : 0;
  }
  function shifted(message, shift) {
    if (message.t === "pos" && message.pos) return { ...message, pos: { ...message.pos, time: +(message.pos.time + shift).toFixed(3) } };
    if (message.t === "host") return clone(host);
    return message;
  }
  function snapshot(f, shift) {
    const s = clone(idle ? f.helloBefore : f.hello);
    s.host = clone(host);
    if (s.pos && s.pos.pos) s.pos.pos.time += shift;
    return s;
  }
  async function replay() {
    if (started) return;
    started = true;
    const f = await ready();
    for (;;) {
      const shift = time_shift(f);
      const begin = performance.now();
      for (const batch of f.pushes) {
        const wait = begin + batch.at * 1000 - performance.now();
        if (wait > 0) await new Promise((r) => setTimeout(r, wait));
        push(batch.messages.map((m) => shifted(m, shift)));
      }
      await new Promise((r) => setTimeout(r, 1500));
      push([snapshot(f, time_shift(f))]);
    }
  }

  function host_reply() {
    return { ok: true, host: clone(host) };
  }

  function later(ms, fn) {
    setTimeout(fn, ms);
  }

  async function command(name, params) {
    const f = await ready();
    if (query.getAll("fail").includes(name)) return { ok: false, error: "Demo: " + name + " was told to fail (?fail=" + name + ")." };
    const p = params && typeof params === "object" && !Array.isArray(params) ? params : null;
    const ov = host.overlay;
    const gv = host.gameView;
    switch (name) {
      case "overlayPreview": {
        const s = clamp(num(p, "seconds", 10), 1, 30);
        ov.shown = true;
        later(50, () => push([clone(host)]));
        later(s * 1000 + 200, () => {
          ov.shown = false;
          push([clone(host)]);
        });
        return { ok: true };
      }
      case "overlayVoice":
      case "overlayGroup":
      case "setBackgroundUpdates":
        return { ok: true };
      case "setPushToTalk":
        ptt.on = bool(p, "on", false);
        clearInterval(ptt.timer);
        if (ptt.on) {
          // Someone pressing the key now and then.
          ptt.timer = setInterval(() => {
            window.fernPushToTalk && window.fernPushToTalk(true);
            later(1400, () => window.fernPushToTalk && window.fernPushToTalk(false));
          }, 7000);
        }
        return { ok: true };
      case "update":
        later(200, () => push([{ t: "update", state: "checking", detail: "Checking the latest version…" }]));
        later(1600, () => push([{ t: "update", state: "current", detail: "You already have the latest version." }]));
        return { ok: true };
      case "gameView":
        gv.open = bool(p, "open", false);
        later(150, () => push([clone(host)]));
        return { ok: true };
      case "hide":
      case "exit":
        return { ok: true };
      case "openFolder":
        return host_reply();
      case "setLogging":
        host.logging.enabled = bool(p, "enabled", host.logging.enabled);
        return host_reply();
      case "setKeepLogs": {
        let n = num(p, "n", 3);
        host.logging.keepLogs = n > 100 ? 100 : n < 0 ? -1 : n;
        return host_reply();
      }
      case "setMode":
        host.logging.mode = str(p, "mode", "") === "onlyWhileAppRuns" ? "onlyWhileAppRuns" : "whileInstalled";
        return host_reply();
      case "setOverlay":
        ov.enabled = bool(p, "enabled", ov.enabled);
        ov.corner = num(p, "corner", ov.corner) & 3;
        ov.size = clamp(num(p, "size", ov.size), 160, 480);
        ov.key = num(p, "key", ov.key) & 255;
        ov.opacity = clamp(num(p, "opacity", ov.opacity), 30, 100);
        return host_reply();
      case "setOverlayMenus":
        ov.hideInMenus = bool(p, "on", true);
        return host_reply();
      case "setGameView":
        gv.key = num(p, "key", gv.key) & 255;
        gv.opacity = clamp(num(p, "opacity", gv.opacity), 50, 100);
        gv.scale = clamp(num(p, "scale", gv.scale), 50, 200);
        return host_reply();
      case "setCloseToTray":
        host.closeToTray = bool(p, "on", false);
        return host_reply();
      case "setTopmost":
        host.topmost = bool(p, "on", false);
        return host_reply();
      case "listBackups":
        return clone(f.replies.listBackups || { ok: true, backups: [] });
      case "restoreBackup":
        if (host.gameRunning) return { ok: false, error: "Close the game first: it rewrites Engine.ini when it exits." };
        host.logging.enabled = false;
        return host_reply();
      default:
        return { ok: false, error: "unknown command" };
    }
  }

  // Replies come back as JSON text here, as some web views deliver them, so the pages'
  // handling of both forms gets used.
  window.fernHello = async function () {
    const f = await ready();
    if (!idle) setTimeout(page === "minimap" ? replay_minimap : replay, 300);
    return JSON.stringify(snapshot(f, time_shift(f)));
  };

  if (page === "app") {
    window.fernCommand = async function (name, params) {
      return command(name, params);
    };
    window.fernRetry = async () => "false";
  } else {
    // In a browser the transparent page would sit on white: paint a dusky landscape behind it
    // and outline the shapes the page asked for, to check that they cover what it shows.
    const style = document.createElement("style");
    style.textContent =
      "html{background:linear-gradient(180deg,#5d7382 0%,#8a9a86 38%,#4e5f3a 40%,#34452a 70%,#23301d 100%)!important}" +
      ".demo-shape{position:fixed;border:1px dashed rgba(255,80,200,.9);pointer-events:none;z-index:9}";
    document.head.appendChild(style);
    document.addEventListener("demo:shapes", (e) => {
      for (const old of document.querySelectorAll(".demo-shape")) old.remove();
      if (!query.has("outline")) return;
      for (const [x, y, w, h, r] of e.detail) {
        const box = document.createElement("div");
        box.className = "demo-shape";
        Object.assign(box.style, { left: x + "px", top: y + "px", width: w + "px", height: h + "px", borderRadius: r + "px" });
        document.body.appendChild(box);
      }
    });
    window.__demoShapes = [];
    window.fernOverlayLayout = async function () {
      await ready();
      const ov = host.overlay;
      return JSON.stringify({ t: "layout", corner: ov.corner, size: ov.size, side: 200, tag: 40, mapAlpha: +(ov.opacity / 100).toFixed(2) });
    };
    window.fernShape = async function (shapes) {
      window.__demoShapes = shapes;
      document.dispatchEvent(new CustomEvent("demo:shapes", { detail: shapes }));
      return { ok: true };
    };
  }

  async function replay_minimap() {
    await ready();
    push([{ t: "voice", on: true, me: false, muted: false, peers: ["Raptorella", "Moss", "Old Tom"] }]);
    push([{ t: "group", members: [
      { name: "Raptorella", species: "Dryosaurus", leader: true },
      { name: "Moss", species: "Tenontosaurus" },
      { name: "Old Tom", species: "Tyrannosaurus" },
    ] }]);
    // Talking now and then.
    setInterval(() => {
      push([{ t: "voice", on: true, me: true, muted: false, peers: ["Raptorella", "Moss", "Old Tom"] }]);
      later(1500, () => push([{ t: "voice", on: true, me: false, muted: false, peers: ["Raptorella", "Moss", "Old Tom"] }]));
    }, 6000);
    replay();
  }
})();
