// Fernwalk's app page: live state, map and settings.
//
// Order matters on every load: the receiver is installed first, then fernHello tells Fernwalk
// the page is ready (it pushes nothing before) and answers with a full snapshot. Settings that
// Fernwalk does not keep across loads (background updates, push-to-talk) are sent again after
// each hello. Every command that changes something answers with a fresh host object, and the
// page is drawn again from that object, never from what it asked for.
(function () {
  "use strict";
  const Fern = window.Fern;
  const $ = (id) => document.getElementById(id);

  const S = {
    host: null,
    session: null,
    pos: null,
    pos_at: 0,
    trail: new Fern.Trail(),
    view: "fit",
    update: null,
    ptt_down: false,
    banners: {},
  };

  // Page-side choices that Fernwalk forgets on every load.
  const saved = {
    read(key, fallback) {
      try {
        const value = JSON.parse(localStorage.getItem("fernwalk." + key));
        return value === null ? fallback : value;
      } catch (error) {
        return fallback;
      }
    },
    write(key, value) {
      try {
        localStorage.setItem("fernwalk." + key, JSON.stringify(value));
      } catch (error) {
        // Storage may be switched off; the choice then lasts until the next load.
      }
    },
  };
  const prefs = {
    background: saved.read("background", false),
    ptt_on: saved.read("pttOn", false),
    ptt_vk: saved.read("pttKey", 5),
    voice: { on: false, muted: false, peers: "", group: "", ...saved.read("voice", {}) },
  };
  for (const key of ["peers", "group"]) if (typeof prefs.voice[key] !== "string") prefs.voice[key] = "";

  // ---------------------------------------------------------------- small helpers

  const number = (v, digits = 0) =>
    Number.isFinite(v) ? v.toLocaleString("en", { minimumFractionDigits: digits, maximumFractionDigits: digits }) : "–";

  // Writes only what changed: every write makes the web view lay out and paint that part again,
  // and the readout is written for every position.
  function text(id, value, cls) {
    const el = $(id);
    const content = value === null || value === undefined || value === "" ? "–" : String(value);
    const name = cls || (value === null || value === undefined || value === "" ? "muted" : "");
    if (el.textContent !== content) el.textContent = content;
    if (el.className !== name) el.className = name;
  }

  function escape_html(value) {
    return String(value).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c]));
  }

  function toast(kind, title, body, ms) {
    const el = document.createElement("div");
    el.className = "toast " + kind;
    el.innerHTML = "<div><b></b><span></span></div><span class=x>✕</span>";
    el.querySelector("b").textContent = title;
    el.querySelector("div span").textContent = body || "";
    el.addEventListener("click", () => el.remove());
    $("toasts").appendChild(el);
    while ($("toasts").children.length > 4) $("toasts").firstChild.remove();
    setTimeout(() => el.remove(), ms || (kind === "error" ? 12000 : 3500));
  }

  function banner(key, kind, html) {
    if (!html) {
      if (S.banners[key]) {
        S.banners[key].remove();
        delete S.banners[key];
      }
      return;
    }
    let el = S.banners[key];
    if (!el) {
      el = S.banners[key] = document.createElement("div");
      $("banners").appendChild(el);
    }
    el.className = "banner " + kind;
    if (el.dataset.html !== html) {
      el.dataset.html = html;
      el.innerHTML = html;
    }
  }

  function ask(title, body, ok_label, danger) {
    return new Promise((resolve) => {
      $("dialog-title").textContent = title;
      $("dialog-text").textContent = body;
      const ok = $("dialog-ok");
      ok.textContent = ok_label;
      ok.className = "button " + (danger ? "danger" : "primary");
      $("dialog").hidden = false;
      ok.focus();
      const done = (answer) => {
        $("dialog").hidden = true;
        ok.onclick = $("dialog-cancel").onclick = null;
        document.removeEventListener("keydown", on_key, true);
        resolve(answer);
      };
      const on_key = (e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          done(false);
        }
      };
      document.addEventListener("keydown", on_key, true);
      ok.onclick = () => done(true);
      $("dialog-cancel").onclick = () => done(false);
    });
  }

  // ---------------------------------------------------------------- talking to Fernwalk

  const command_labels = {
    overlayPreview: "Mini-map preview", overlayVoice: "Voice panel", overlayGroup: "Group panel",
    setPushToTalk: "Push-to-talk", update: "Update", setBackgroundUpdates: "Background updates",
    gameView: "In-game view", hide: "Hide", exit: "Exit", openFolder: "Open folder",
    setLogging: "Position logging", setKeepLogs: "Old game logs", setMode: "Logging mode",
    setOverlay: "Mini-map", setOverlayMenus: "Mini-map in menus", setGameView: "In-game view",
    setCloseToTray: "Close to tray", setTopmost: "Always on top", listBackups: "Backups",
    restoreBackup: "Restore",
  };

  // Runs one command. Resolves to the reply object (also for refusals, {"ok":false,...}) or
  // null when the call itself failed; either failure is shown to the player.
  async function command(name, params) {
    const started = performance.now();
    let reply = null;
    let error = null;
    try {
      reply = await Fern.call("fernCommand", ...(params === undefined ? [name] : [name, params]));
    } catch (e) {
      error = (e && e.message) || String(e);
    }
    Fern.emit("command", { name, params: params === undefined ? null : params, started, at: performance.now(), reply, error });
    const label = command_labels[name] || name;
    if (error !== null || !reply || typeof reply !== "object") {
      toast("error", label + " did not work", error !== null ? error : "Fernwalk gave an unexpected answer: " + JSON.stringify(reply));
      render_host();
      return null;
    }
    if (reply.ok === false) {
      toast("error", label + " did not work", reply.error || "Fernwalk refused it.");
      render_host();
      return reply;
    }
    if (reply.host) apply_host(reply.host);
    return reply;
  }
  Fern.command = command;

  async function hello() {
    const started = performance.now();
    let reply = null;
    let error = null;
    try {
      reply = await Fern.call("fernHello");
    } catch (e) {
      error = (e && e.message) || String(e);
    }
    const at = performance.now();
    Fern.emit("hello", { started, at, reply, error });
    if (error !== null || !reply || typeof reply !== "object") {
      banner("hello", "error", "<strong>Fernwalk did not answer.</strong> <span class=grow>" + escape_html(error || "Unexpected answer") + "</span>");
      return false;
    }
    if (reply.ok === false) {
      banner("hello", "error", "<strong>Fernwalk refused this page:</strong> <span class=grow>" + escape_html(reply.error || "no reason given") + "</span>");
      return false;
    }
    banner("hello", "", "");
    handle(reply, at);
    return true;
  }

  function handle(message, at) {
    if (!message || typeof message !== "object") return;
    switch (message.t) {
      case "snapshot":
        if (message.host) apply_host(message.host);
        if (message.session) apply_session(message.session, true);
        if (message.trail) S.trail.replace(message.trail.segments);
        if (message.pos) apply_pos(message.pos, at, false);
        draw_soon();
        break;
      case "host":
        apply_host(message);
        break;
      case "session":
        apply_session(message, false);
        break;
      case "pos":
        apply_pos(message, at, true);
        break;
      case "trail":
        S.trail.replace(message.segments);
        draw_soon();
        break;
      case "update":
        apply_update(message);
        break;
    }
  }

  // ---------------------------------------------------------------- state from messages

  function apply_host(host) {
    S.host = host;
    render_host();
    render_banners();
  }

  function apply_session(session, from_snapshot) {
    const before = S.session;
    if (!from_snapshot && before) {
      // Mirror Fernwalk's own trail rules: a new game log or a newly joined map starts an empty
      // trail, another dinosaur starts a new segment.
      if (session.session !== before.session) S.trail.clear();
      else if (session.map && session.map !== before.map) S.trail.clear();
      else if (session.pawn && session.pawn !== before.pawn) S.trail.new_segment();
    }
    S.session = session;
    render_session();
    render_banners();
    draw_soon();
  }

  function apply_pos(message, at, grow) {
    const p = message.pos;
    if (!p) {
      S.pos = null;
    } else {
      S.pos = p;
      S.pos_at = at;
      if (grow) S.trail.add(p.x, p.y);
    }
    render_pos();
    draw_soon();
  }

  function apply_update(message) {
    S.update = message;
    const line = $("update-line");
    line.textContent = message.detail || message.state;
    line.className = "update-line " + (message.state === "failed" ? "failed" : message.state === "current" ? "" : "busy");
    $("update").disabled = ["checking", "downloading", "restarting"].includes(message.state);
    if (message.state === "failed") {
      banner("update", "", "");
      toast("error", "Update failed", message.detail || "The update did not work.");
    } else if (message.state === "current") {
      banner("update", "", "");
      toast("ok", "Up to date", message.detail);
    } else {
      banner("update", "info", "<strong>Update:</strong> <span class=grow>" + escape_html(message.detail || message.state) + "</span>");
    }
  }

  // ---------------------------------------------------------------- drawing the state

  const state_names = {
    MainMenu: ["Menu", "Main menu"],
    Selecting: ["Selecting", "Choosing a dinosaur"],
    Loading: ["Loading", "Loading"],
    Playing: ["Playing", "Playing"],
    Other: ["In game", "In game"],
    Unknown: ["Waiting", "Waiting for the game"],
  };

  function is_live() {
    return !!(S.pos && S.pos.live && performance.now() - S.pos_at < 5000);
  }

  function render_session() {
    const s = S.session;
    const h = S.host;
    const running = h ? h.gameRunning : false;
    const names = state_names[(s && s.state) || "Unknown"] || state_names.Other;
    const badge = $("state-badge");
    badge.textContent = running || (s && s.state !== "Unknown") ? names[0] : "Offline";
    badge.className = "state-badge " + ((s && s.state) || "").toLowerCase();

    let what;
    if (!s || s.state === "Unknown") what = running ? "The game is starting" : "The Isle is not running";
    else if (s.connected && s.species) what = "<b>" + escape_html(s.species) + "</b>" + (s.map ? " on <b>" + escape_html(s.map) + "</b>" : "");
    else if (s.connected && s.map) what = "On <b>" + escape_html(s.map) + "</b>";
    else what = escape_html(s.stateText || names[1]);
    $("map-what").innerHTML = what;

    if (!s) return;
    text("st-state", s.stateText ? names[1] + " · " + s.stateText : names[1]);
    text("st-server", s.connected ? s.serverAddress || s.serverId : null);
    text("st-map", s.map);
    text("st-species", s.species);
    if (s.loggingOn) text("st-positions", "Logged by the game", "good");
    else if (s.state === "Unknown") text("st-positions", null);
    else text("st-positions", "Not logged in this game session", "warn");
    text("st-version", s.version);
    text("st-engine", s.engine);

    const chip = $("chip-server");
    const server = s.connected ? s.serverAddress || s.serverId : "";
    chip.hidden = !server;
    chip.querySelector("span").textContent = server || "";
    chip.title = s.stateText || "";
    render_empty();
  }

  const ini_status = {
    Applied: ["good", "Lines in place", "The game writes your position into its log."],
    NotApplied: ["warn", "Lines not added", "The game does not log positions yet."],
    Conflict: ["bad", "Conflicting lines", "Engine.ini sets the logging lines to other values, so the game may not log positions."],
    NoConfigFolder: ["", "Game not set up", "The game's configuration folder does not exist yet. Start The Isle once."],
  };

  const overlay_problems = {
    1: "The mini-map window could not be made.",
    2: "The mini-map's web view could not be created.",
    3: "The mini-map page did not load. Fernwalk tries again the next time it shows the mini-map.",
  };

  function render_host() {
    const h = S.host;
    if (!h) return;
    $("app-version").textContent = "v" + h.version;
    $("about-version").textContent = "version " + h.version;

    const game = $("chip-game");
    game.className = "chip " + (h.wrongBuild ? "warn" : h.gameRunning ? "good" : "");
    game.querySelector("span").textContent = h.wrongBuild ? "Other build of The Isle" : h.gameRunning ? (h.onServer ? "Playing The Isle" : "The Isle running") : "The Isle not running";
    text("st-running", h.wrongBuild ? "Another build is running" : h.gameRunning ? "Running" : "Not running", h.wrongBuild ? "warn" : h.gameRunning ? "good" : "muted");
    text("st-log", h.logExists ? (h.catchingUp ? "Reading…" : "Found") : "Not found yet", h.logExists ? "" : "muted");

    const ini = h.ini || {};
    const st = ini_status[ini.status] || ["", ini.status || "Unknown", ""];
    const pill = $("ini-pill");
    pill.textContent = st[1];
    pill.className = "pill " + st[0];
    $("ini-what").textContent = st[2];
    $("ini-path").textContent = ini.path || "No Engine.ini folder yet";
    $("ini-open").disabled = !ini.path;
    text("ini-applied", ini.appliedAt || "Never");
    const lg = h.logging || {};
    text("ini-keep", lg.keepLogsInFile >= 0 ? String(lg.keepLogsInFile) : "Not set (game default)");
    $("ini-waiting").hidden = !ini.waitingForGameToClose;
    $("ini-error").hidden = !ini.error;
    $("ini-error").textContent = ini.error ? "Engine.ini could not be changed: " + ini.error : "";

    $("set-logging").checked = !!lg.enabled;
    for (const b of $("set-mode").children) b.classList.toggle("on", b.dataset.mode === lg.mode);
    const keep = $("set-keep");
    if (document.activeElement !== keep) {
      const value = String(lg.keepLogs);
      if (![...keep.options].some((o) => o.value === value)) {
        const o = new Option(value, value);
        keep.add(o);
      }
      keep.value = value;
    }

    const ov = h.overlay || {};
    $("set-overlay").checked = !!ov.enabled;
    $("set-overlay-menus").checked = !!ov.hideInMenus;
    for (const b of $("set-corner").children) b.classList.toggle("on", Number(b.dataset.corner) === ov.corner);
    set_range("set-size", "out-size", ov.size, (v) => v + " px");
    set_range("set-opacity", "out-opacity", ov.opacity, (v) => v + " %");
    set_key("set-overlay-key", ov.key);
    const mm = $("mm-pill");
    mm.textContent = ov.shown ? "Showing" : ov.enabled ? (ov.problem ? "Problem" : "Ready") : "Off";
    mm.className = "pill " + (ov.problem ? "bad" : ov.shown ? "good" : "");
    $("mm-problem").hidden = !ov.problem;
    $("mm-problem").textContent = overlay_problems[ov.problem] || "";

    const gv = h.gameView || {};
    set_key("set-gv-key", gv.key);
    set_range("set-gv-opacity", "out-gv-opacity", gv.opacity, (v) => v + " %");
    set_range("set-gv-scale", "out-gv-scale", gv.scale, (v) => v + " %");
    const gp = $("gv-pill");
    gp.textContent = gv.open ? "Open" : gv.problem === 1 ? "Key taken" : "Closed";
    gp.className = "pill " + (gv.problem ? "bad" : gv.open ? "good" : "");
    $("gv-toggle").textContent = gv.open ? "Close the in-game view" : "Open the in-game view";
    $("gv-typing").hidden = !Fern.is_typing_key(gv.key);
    $("gv-problem").hidden = !gv.problem;
    $("gv-problem").textContent =
      gv.problem === 1
        ? "Another program holds " + Fern.key_name(gv.key) + ", so the in-game key does not work. Choose another key."
        : gv.problem === 2
          ? "Your desktop did not give the in-game view the keyboard. Click the view to type in it."
          : gv.problem === 3
            ? "Your desktop placed the in-game view itself, not over the game."
            : "";
    $("keys-hidden").hidden = h.keysSeen !== false;

    $("set-topmost").checked = !!h.topmost;
    $("set-tray").checked = !!h.closeToTray;
    // Closing the window exits Fernwalk unless it hides to the tray; the buttons say which.
    $("hide").textContent = h.closeToTray ? "Hide to the tray" : "Close the window";
    $("top-hide").title = h.closeToTray ? "Hide Fernwalk to the tray" : "Close Fernwalk's window (this exits Fernwalk)";
    render_session();
  }

  function set_range(id, out, value, format) {
    const el = $(id);
    if (!Number.isFinite(value)) return;
    if (!el.matches(":active")) el.value = value;
    $(out).textContent = format(Number(el.value));
  }

  function set_key(id, vk) {
    const el = $(id);
    if (el.classList.contains("listening")) return;
    el.dataset.vk = vk;
    el.textContent = Fern.key_name(vk);
  }

  function render_banners() {
    const h = S.host;
    const s = S.session;
    banner("wrong", "warn", h && h.wrongBuild
      ? "<strong>Another build of The Isle is running.</strong> <span class=grow>Fernwalk follows the Evrima client only.</span>" : "");
    banner("catching", "info", h && h.catchingUp
      ? "<strong>Reading the game's log…</strong> <span class=grow>Fernwalk is catching up with what the game wrote before it started.</span>" : "");
    const silent = h && h.gameRunning && s && s.state !== "Unknown" && !s.loggingOn;
    banner("nolog", "warn", silent
      ? (h.logging && h.logging.enabled
        ? "<strong>This game session does not log positions.</strong> <span class=grow>Fernwalk's lines reach the game at its next start: restart The Isle to see your position.</span>"
        : "<strong>Position logging is off.</strong> <span class=grow>Turn it on under Logging, then restart The Isle.</span>") : "");
  }

  function render_pos() {
    const p = S.pos;
    text("ro-x", p ? number(p.x) : null);
    text("ro-y", p ? number(p.y) : null);
    text("ro-z", p ? number(p.z) : null);
    text("ro-speed", p ? number(Math.hypot(p.vx, p.vy) / 100, 1) + " m/s" : null);
    text("ro-heading", p ? Math.round((((p.yaw % 360) + 360) % 360)) + "°" : null);
    text("ro-mode", p ? p.mode || "–" : null);
    const segments = S.trail.segments.filter((s) => s.length).length;
    text("ro-trail", S.trail.points ? number(S.trail.points) + (segments > 1 ? " pts · " + segments + " parts" : " pts") : null);
    render_live();
    render_empty();
  }

  function render_live() {
    const el = $("live-badge");
    const live = is_live();
    let label = "No position";
    if (live) label = "Live";
    else if (S.pos) {
      const age = S.pos.time > 0 ? Date.now() / 1000 - S.pos.time : NaN;
      label = Number.isFinite(age) && age > 0 && age < 86400 * 2 ? "Last seen " + age_text(age) : "Not live";
    }
    // Only what changed: each write makes the web view lay out and paint again, which once a
    // second kept a good share of a core busy while nothing at all was happening.
    const name = "live " + (live ? "on" : S.pos ? "stale" : "");
    if (el.className !== name) el.className = name;
    const text = el.querySelector("span");
    if (text.textContent !== label) text.textContent = label;
  }

  function age_text(seconds) {
    if (seconds < 60) return Math.max(1, Math.round(seconds)) + " s ago";
    if (seconds < 3600) return Math.round(seconds / 60) + " min ago";
    return Math.round(seconds / 3600) + " h ago";
  }

  function render_empty() {
    const has = !!S.pos || S.trail.points > 0;
    if ($("map-empty").hidden !== has) $("map-empty").hidden = has;
    if ($("scale").hidden !== !has) $("scale").hidden = !has;
    if (has) return;
    const h = S.host;
    const s = S.session;
    let why = "Start The Isle and join a server. Your trail appears here as you walk.";
    if (h && h.logging && !h.logging.enabled) why = "Position logging is off. Turn it on under Logging so the game writes your position.";
    else if (h && h.gameRunning && s && s.connected && !s.loggingOn) why = "This game session does not log positions. Restart The Isle so it reads Fernwalk's lines.";
    else if (h && h.gameRunning && s && s.connected) why = "Waiting for your first step.";
    else if (h && h.gameRunning) why = "Join a server and pick a dinosaur. Your trail appears here as you walk.";
    $("map-empty-why").textContent = why;
  }

  // ---------------------------------------------------------------- the map

  const colors = Fern.map_colors;
  let draw_pending = false;
  let drawn_live = null;  // whether the player was drawn as live
  const painter = new Fern.MapPainter($("map"));
  let fitted = null;
  let scale_shown = "";

  function draw_soon() {
    if (draw_pending) return;
    draw_pending = true;
    requestAnimationFrame(draw);
  }

  function draw() {
    draw_pending = false;
    const wrap = $("map-wrap");
    const width = wrap.clientWidth;
    const height = wrap.clientHeight;
    if (!width || !height) return;
    let view = null;
    const follow = S.view === "follow" && !!S.pos;
    if (follow) {
      const last = S.trail.last_segment().slice(-150);
      const near = new Fern.Trail();
      near.segments = [last];
      view = Fern.fit_view(near, S.pos, width, height, 40, 8000);
      if (view) {
        view.cx = S.pos.x;
        view.cy = S.pos.y;
        view.scale /= 2;
      }
      fitted = null;
    } else {
      fitted = Fern.whole_trail_view(fitted, S.trail, S.pos, width, height);
      view = fitted.view;
    }
    drawn_live = is_live();
    const result = painter.paint({
      width, height, view, trail: S.trail, pos: S.pos, live: drawn_live, colors, arrow: 10, pan: follow,
    });
    if (result.scale_units) {
      const shown = Math.round(result.scale_pixels) + " " + result.scale_units;
      if (shown !== scale_shown) {
        scale_shown = shown;
        $("scale").querySelector("i").style.width = Math.round(result.scale_pixels) + "px";
        $("scale").querySelector("span").textContent = Fern.format_distance(result.scale_units);
      }
    }
  }

  // ---------------------------------------------------------------- controls

  function on(id, event, fn) {
    $(id).addEventListener(event, fn);
  }

  // Key buttons: click, then press a key or a side mouse button.
  let capturing = null;
  function capture_key(button, allow_none, done) {
    if (capturing) capturing.cancel();
    const before = button.textContent;
    button.classList.add("listening");
    button.textContent = "Press a key…";
    const finish = (vk) => {
      window.removeEventListener("keydown", on_key, true);
      window.removeEventListener("mousedown", on_mouse, true);
      window.removeEventListener("mouseup", swallow, true);
      window.removeEventListener("auxclick", swallow, true);
      button.classList.remove("listening");
      button.textContent = before;
      capturing = null;
      if (vk !== null) done(vk);
    };
    const on_key = (e) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.code === "Escape") return finish(null);
      if (allow_none && (e.code === "Delete" || e.code === "Backspace")) return finish(0);
      const vk = Fern.vk_from_event(e);
      if (vk) finish(vk);
    };
    const on_mouse = (e) => {
      const vk = Fern.vk_from_event(e);
      if (vk) {
        e.preventDefault();
        e.stopPropagation();
        finish(vk);
      } else if (e.button === 0 && e.target !== button) {
        finish(null);
      }
    };
    // Side buttons would otherwise go back or forward in the page's history.
    const swallow = (e) => {
      if (e.button === 3 || e.button === 4) e.preventDefault();
    };
    capturing = { cancel: () => finish(null) };
    setTimeout(() => {
      window.addEventListener("keydown", on_key, true);
      window.addEventListener("mousedown", on_mouse, true);
      window.addEventListener("mouseup", swallow, true);
      window.addEventListener("auxclick", swallow, true);
    }, 0);
  }

  function send_voice() {
    const v = prefs.voice;
    const list = (t) => t.split(",").map((x) => x.trim()).filter(Boolean);
    const peers = list(v.peers).slice(0, 8);
    command("overlayVoice", { on: !!v.on, me: !!(v.on && S.ptt_down && !v.muted), muted: !!v.muted, peers });
    command("overlayGroup", { members: list(v.group).map((name) => ({ name })) });
  }

  function send_ptt() {
    return command("setPushToTalk", { vk: prefs.ptt_vk, on: !!prefs.ptt_on });
  }

  function render_page_prefs() {
    $("set-background").checked = !!prefs.background;
    $("set-ptt").checked = !!prefs.ptt_on;
    set_key("set-ptt-key", prefs.ptt_vk);
    const p = $("ptt-pill");
    p.textContent = prefs.ptt_on ? Fern.key_name(prefs.ptt_vk) : "Off";
    p.className = "pill " + (prefs.ptt_on ? "good" : "");
    $("chip-ptt").hidden = !prefs.ptt_on;
    $("voice-on").checked = !!prefs.voice.on;
    $("voice-muted").checked = !!prefs.voice.muted;
    $("voice-peers").value = prefs.voice.peers || "";
    $("group-members").value = prefs.voice.group || "";
  }

  function wire() {
    // The open tab is kept in the address's fragment, so a reload comes back to it.
    const show_tab = (name) => {
      const tabs = [...document.querySelectorAll(".tabs button")];
      const tab = tabs.find((t) => t.dataset.tab === name) || tabs[0];
      for (const t of tabs) t.classList.toggle("on", t === tab);
      for (const p of document.querySelectorAll(".panel")) p.hidden = p.dataset.panel !== tab.dataset.tab;
      return tab.dataset.tab;
    };
    for (const tab of document.querySelectorAll(".tabs button")) {
      tab.addEventListener("click", () => history.replaceState(null, "", "#" + show_tab(tab.dataset.tab)));
    }
    show_tab(location.hash.slice(1));
    on("view-fit", "click", () => set_view("fit"));
    on("view-follow", "click", () => set_view("follow"));

    on("set-logging", "change", (e) => command("setLogging", { enabled: e.target.checked }));
    for (const b of $("set-mode").children) b.addEventListener("click", () => command("setMode", { mode: b.dataset.mode }));
    on("set-keep", "change", (e) => command("setKeepLogs", { n: Number(e.target.value) }));
    on("open-logs", "click", () => command("openFolder", { which: "logs" }));
    on("ini-open", "click", () => command("openFolder", { which: "ini" }));
    on("open-backups", "click", () => command("openFolder", { which: "backups" }));
    on("open-data", "click", () => command("openFolder", { which: "data" }));
    on("list-backups", "click", list_backups);

    on("set-overlay", "change", (e) => command("setOverlay", { enabled: e.target.checked }));
    on("set-overlay-menus", "change", (e) => command("setOverlayMenus", { on: e.target.checked }));
    for (const b of $("set-corner").children) b.addEventListener("click", () => command("setOverlay", { corner: Number(b.dataset.corner) }));
    on("set-size", "input", (e) => ($("out-size").textContent = e.target.value + " px"));
    on("set-size", "change", (e) => command("setOverlay", { size: Number(e.target.value) }));
    on("set-opacity", "input", (e) => ($("out-opacity").textContent = e.target.value + " %"));
    on("set-opacity", "change", (e) => command("setOverlay", { opacity: Number(e.target.value) }));
    on("set-overlay-key", "click", (e) => capture_key(e.currentTarget, true, (vk) => command("setOverlay", { key: vk })));
    on("overlay-preview", "click", () => command("overlayPreview", { seconds: 8 }));

    on("set-gv-key", "click", (e) => capture_key(e.currentTarget, true, (vk) => command("setGameView", { key: vk })));
    on("set-gv-opacity", "input", (e) => ($("out-gv-opacity").textContent = e.target.value + " %"));
    on("set-gv-opacity", "change", (e) => command("setGameView", { opacity: Number(e.target.value) }));
    on("set-gv-scale", "input", (e) => ($("out-gv-scale").textContent = e.target.value + " %"));
    on("set-gv-scale", "change", (e) => command("setGameView", { scale: Number(e.target.value) }));
    on("gv-toggle", "click", () => command("gameView", { open: !(S.host && S.host.gameView && S.host.gameView.open) }));

    on("set-ptt", "change", (e) => {
      prefs.ptt_on = e.target.checked;
      saved.write("pttOn", prefs.ptt_on);
      render_page_prefs();
      send_ptt();
    });
    on("set-ptt-key", "click", (e) =>
      capture_key(e.currentTarget, false, (vk) => {
        prefs.ptt_vk = vk;
        saved.write("pttKey", vk);
        render_page_prefs();
        send_ptt();
      }));
    const voice_change = () => {
      prefs.voice = {
        on: $("voice-on").checked, muted: $("voice-muted").checked,
        peers: $("voice-peers").value, group: $("group-members").value,
      };
      saved.write("voice", prefs.voice);
    };
    for (const id of ["voice-on", "voice-muted"]) on(id, "change", () => { voice_change(); send_voice(); });
    for (const id of ["voice-peers", "group-members"]) on(id, "input", voice_change);
    on("voice-send", "click", () => { voice_change(); send_voice(); });

    on("set-topmost", "change", (e) => command("setTopmost", { on: e.target.checked }));
    on("set-tray", "change", (e) => command("setCloseToTray", { on: e.target.checked }));
    on("set-background", "change", (e) => {
      prefs.background = e.target.checked;
      saved.write("background", prefs.background);
      command("setBackgroundUpdates", { on: prefs.background });
    });
    const update = async () => {
      const reply = await command("update");
      if (reply && reply.ok && !S.update) apply_update({ t: "update", state: "checking", detail: "Asking the site for the latest version…" });
    };
    on("update", "click", update);
    on("top-update", "click", update);
    const hide = async () => {
      if (S.host && !S.host.closeToTray) {
        const sure = await ask("Close Fernwalk?", "Closing the window exits Fernwalk, because \"Closing hides to the tray\" is off.", "Close", true);
        if (!sure) return;
      }
      command("hide");
    };
    on("hide", "click", hide);
    on("top-hide", "click", hide);
    const exit = async () => {
      if (await ask("Exit Fernwalk?", "Fernwalk stops following the game until you start it again.", "Exit", true)) command("exit");
    };
    on("exit", "click", exit);
    on("top-exit", "click", exit);

    // While the in-game view is open and this page can take keys, Fernwalk leaves Esc to the
    // page: Esc closes the view.
    document.addEventListener("keydown", (e) => {
      if (e.key !== "Escape" || e.defaultPrevented || capturing || !$("dialog").hidden) return;
      if (S.host && S.host.gameView && S.host.gameView.open) command("gameView", { open: false });
    });

    new ResizeObserver(draw_soon).observe($("map-wrap"));
    // Live turns stale by time alone, without a message.
    setInterval(() => {
      render_live();
      if (S.pos && is_live() !== drawn_live) draw_soon();
    }, 1000);
  }

  function set_view(view) {
    S.view = view;
    $("view-fit").classList.toggle("on", view === "fit");
    $("view-follow").classList.toggle("on", view === "follow");
    draw_soon();
  }

  async function list_backups() {
    const reply = await command("listBackups");
    const list = $("backups");
    if (!reply || reply.ok === false) return;
    list.innerHTML = "";
    const backups = Array.isArray(reply.backups) ? reply.backups : [];
    if (!backups.length) {
      const li = document.createElement("li");
      li.className = "empty";
      li.textContent = "No backups yet. Fernwalk makes one before it first changes Engine.ini.";
      list.appendChild(li);
      return;
    }
    for (const b of backups) {
      const li = document.createElement("li");
      li.innerHTML = "<span class=what><span class=name></span><span class=meta></span></span><button class=button>Restore</button>";
      li.querySelector(".name").textContent = b.name;
      li.querySelector(".meta").textContent = (b.original ? "The game's original · " : "") + number(b.size) + " bytes";
      li.querySelector("button").addEventListener("click", async () => {
        const sure = await ask("Restore Engine.ini?", "Engine.ini becomes " + b.name + " again, and position logging is turned off.", "Restore", false);
        if (!sure) return;
        const result = await command("restoreBackup", { name: b.name });
        if (result && result.ok) {
          toast("ok", "Engine.ini restored", "From " + b.name + ". Position logging is off now.");
          list_backups();
        }
      });
      list.appendChild(li);
    }
  }

  // ---------------------------------------------------------------- start

  window.fernPushToTalk = function (down) {
    down = !!down;
    Fern.emit("ptt", { at: performance.now(), down });
    S.ptt_down = down;
    $("chip-ptt").classList.toggle("talking", down);
    $("chip-ptt").querySelector("span").textContent = down ? "Talking" : "Push-to-talk";
    $("ptt-meter").classList.toggle("talking", down);
    $("ptt-meter").querySelector("span").textContent = down ? "Talking" : "Not talking";
    if (prefs.voice.on && !prefs.voice.muted) {
      command("overlayVoice", {
        on: true, me: down, muted: false,
        peers: prefs.voice.peers.split(",").map((x) => x.trim()).filter(Boolean).slice(0, 8),
      });
    }
  };

  async function start() {
    const present = await Fern.wait_for(["fernHello", "fernCommand"], 1500);
    if (!present) {
      $("notice").hidden = false;
      return;
    }
    $("app").hidden = false;
    wire();
    render_page_prefs();
    Fern.install_receiver(handle);
    if (!(await hello())) return;
    // Fernwalk forgets background updates on every load. Push-to-talk lasts until Fernwalk
    // restarts, so it is sent either way: what the page shows is then what Fernwalk does.
    if (prefs.background) command("setBackgroundUpdates", { on: true });
    send_ptt();
    if (prefs.voice.on) send_voice();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
