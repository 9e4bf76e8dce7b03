// Fernwalk's mini-map page. The window is (size + side) x (size + tag) CSS pixels with the map
// square in the corner that faces the monitor's corner; the tag strip (species and map) sits
// above or below the map, the voice and group panels in the side area toward the screen's
// centre. Only the shapes passed to fernShape are visible and clickable, so the page tells
// Fernwalk its shapes after every change of what it shows.
(function () {
  "use strict";
  const Fern = window.Fern;
  const $ = (id) => document.getElementById(id);

  const S = {
    layout: null,
    pos: null,
    pos_at: 0,
    session: null,
    trail: new Fern.Trail(),
    voice: null,
    members: [],
    scale: 0,
    scale_target: 0,
    shapes_sent: "",
    // While the program's layout is on its way: the fallback's shapes would show the map in
    // another corner for a moment.
    layout_coming: false,
  };

  const colors = {
    background: "#0e110d",
    grid: "rgba(163, 170, 149, 0.10)",
    trail: "rgba(134, 196, 92, 0.8)",
    trail_old: "rgba(163, 170, 149, 0.5)",
    trail_recent: "#a6e07a",
    player: "#f2f7ec",
    player_stale: "#e2b45a",
    halo: "rgba(134, 196, 92, 0.2)",
    member: "#79b7c9",
  };

  const gap = 8;

  // ---------------------------------------------------------------- layout

  function fallback_layout() {
    const size = Math.max(160, Math.min(480, window.innerWidth - 200));
    return { t: "layout", corner: 0, size, side: 200, tag: 40, mapAlpha: 0.85 };
  }

  function apply_layout(layout) {
    if (!layout || layout.t !== "layout") return;
    S.layout = layout;
    S.layout_coming = false;
    place();
  }

  function place() {
    const L = S.layout || fallback_layout();
    const right = (L.corner & 1) !== 0;
    const bottom = (L.corner & 2) !== 0;
    const size = L.size;
    const map_x = right ? L.side : 0;
    const map_y = bottom ? L.tag : 0;
    document.documentElement.style.setProperty("--map-alpha", String(L.mapAlpha ?? 0.85));

    const map = $("map");
    Object.assign(map.style, { left: map_x + "px", top: map_y + "px", width: size + "px", height: size + "px" });

    // The tag hugs the map's outer edge, in the strip toward the screen's centre.
    const tag = $("tag");
    tag.style.maxWidth = size + "px";
    tag.style.top = (bottom ? map_y - 6 - 28 : map_y + size + 6) + "px";
    tag.style.left = (right ? map_x + size - tag.offsetWidth : map_x) + "px";

    // Panels stack from the map's outer edge (top for top corners, bottom for bottom ones).
    const panel_x = right ? L.side - gap - 184 : size + gap;
    const panels = [$("voice"), $("group")].filter((p) => !p.hidden);
    let edge = bottom ? map_y + size : map_y;
    for (const p of panels) {
      p.style.left = Math.max(0, panel_x) + "px";
      const h = p.offsetHeight;
      if (bottom) {
        edge -= h;
        p.style.top = edge + "px";
        edge -= gap;
      } else {
        p.style.top = edge + "px";
        edge += h + gap;
      }
    }
    draw_soon();
    shapes_soon();
  }

  // ---------------------------------------------------------------- shapes

  let shapes_pending = false;
  function shapes_soon() {
    if (shapes_pending) return;
    shapes_pending = true;
    requestAnimationFrame(send_shapes);
  }

  async function send_shapes() {
    shapes_pending = false;
    if (S.layout_coming) return;
    const shapes = [];
    for (const el of document.querySelectorAll("[data-shape]")) {
      if (el.hidden || !el.offsetParent) continue;
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      shapes.push([Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height), Number(el.dataset.shape)]);
    }
    const text = JSON.stringify(shapes);
    if (text === S.shapes_sent || !Fern.has("fernShape")) return;
    S.shapes_sent = text;
    const at = performance.now();
    let reply = null;
    let error = null;
    try {
      reply = await Fern.call("fernShape", shapes);
    } catch (e) {
      error = (e && e.message) || String(e);
    }
    Fern.emit("shape", { at, shapes, reply, error });
    if (error !== null || (reply && reply.ok === false)) {
      // Try again with the next change; the window keeps its last region meanwhile.
      S.shapes_sent = "";
      console.warn("fernShape refused", error || reply.error);
    }
  }

  // ---------------------------------------------------------------- messages

  function handle(message, at) {
    if (!message || typeof message !== "object") return;
    switch (message.t) {
      case "snapshot":
        if (message.session) apply_session(message.session, true);
        if (message.trail) S.trail.replace(message.trail.segments);
        if (message.pos) apply_pos(message.pos, at, false);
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
      case "layout":
        apply_layout(message);
        break;
      case "voice":
        S.voice = message;
        render_voice();
        break;
      case "group":
        S.members = Array.isArray(message.members) ? message.members : [];
        render_group();
        break;
    }
  }

  function apply_session(session, from_snapshot) {
    const before = S.session;
    if (!from_snapshot && before) {
      if (session.session !== before.session) S.trail.clear();
      else if (session.map && session.map !== before.map) S.trail.clear();
      else if (session.pawn && session.pawn !== before.pawn) S.trail.new_segment();
    }
    S.session = session;
    render_tag();
  }

  function apply_pos(message, at, grow) {
    if (!message.pos) {
      S.pos = null;
    } else {
      S.pos = message.pos;
      S.pos_at = at;
      if (grow) S.trail.add(S.pos.x, S.pos.y);
    }
    render_tag();
    draw_soon();
  }

  const is_live = () => !!(S.pos && S.pos.live && performance.now() - S.pos_at < 5000);

  function render_tag() {
    const s = S.session;
    const tag = $("tag");
    const parts = [];
    if (s && s.species) parts.push(s.species);
    if (s && s.map) parts.push(s.map);
    const show = parts.length > 0 || !!S.pos;
    const live = is_live();
    const name = "tag " + (live ? "live" : S.pos ? "stale" : "");
    if (tag.className !== name) tag.className = name;
    const label = parts.length ? parts.join(" · ") : live ? "Live" : "Not live";
    if ($("tag-text").textContent !== label || tag.hidden === show) {
      $("tag-text").textContent = label;
      tag.hidden = !show;
      place();
    }
    const waiting = !(S.pos || S.trail.points > 0);
    if ($("waiting").hidden === waiting) $("waiting").hidden = !waiting;
  }

  function member_name(m) {
    if (typeof m === "string") return m;
    if (m && typeof m === "object") return String(m.name ?? m.nick ?? m.id ?? "?");
    return String(m);
  }

  function render_voice() {
    const v = S.voice;
    const panel = $("voice");
    const show = !!(v && (v.on || v.me));
    panel.hidden = !show;
    if (show) {
      panel.classList.toggle("talking", !!v.me);
      panel.classList.toggle("muted", !!v.muted);
      $("voice-state").textContent = v.muted ? "Muted" : v.me ? "Talking" : "On";
      const list = $("voice-list");
      list.innerHTML = "";
      const me = document.createElement("li");
      me.className = v.me ? "me" : "";
      me.innerHTML = "<i></i><span>You</span>";
      list.appendChild(me);
      for (const name of (v.peers || []).slice(0, 8)) {
        const li = document.createElement("li");
        li.innerHTML = "<i></i><span></span>";
        li.querySelector("span").textContent = String(name);
        list.appendChild(li);
      }
    }
    place();
  }

  function render_group() {
    const panel = $("group");
    const members = S.members;
    panel.hidden = members.length === 0;
    $("group-count").textContent = members.length ? String(members.length) : "";
    const list = $("group-list");
    list.innerHTML = "";
    for (const m of members.slice(0, 10)) {
      const li = document.createElement("li");
      if (m && m.leader === true) li.className = "leader";
      li.innerHTML = "<i></i><span></span><small></small>";
      li.querySelector("span").textContent = member_name(m);
      li.querySelector("small").textContent = m && typeof m === "object" && m.species ? String(m.species) : "";
      list.appendChild(li);
    }
    place();
  }

  // ---------------------------------------------------------------- drawing

  let draw_pending = false;
  let drawn_live = null;  // whether the player was drawn as live
  const painter = new Fern.MapPainter($("canvas"));
  let scale_shown = "";

  function draw_soon() {
    if (draw_pending) return;
    draw_pending = true;
    requestAnimationFrame(draw);
  }

  function draw() {
    draw_pending = false;
    const map = $("map");
    const size = map.clientWidth;
    if (!size) return;
    let view = null;
    if (S.pos) {
      // Centred on the player, zoomed to show the recent path; the zoom eases toward its
      // target so it does not jump with every step.
      const near = new Fern.Trail();
      near.segments = [S.trail.last_segment().slice(-120)];
      const fit = Fern.fit_view(near, S.pos, size, size, 24, 6000);
      const target = (S.scale_target = fit.scale / 2);
      S.scale = S.scale ? S.scale + (target - S.scale) * 0.25 : target;
      view = { cx: S.pos.x, cy: S.pos.y, scale: S.scale };
    } else {
      view = Fern.fit_view(S.trail, null, size, size, 24, 6000);
    }
    drawn_live = is_live();
    const result = painter.paint({
      width: size, height: size, view, trail: S.trail, pos: S.pos, live: drawn_live,
      colors, arrow: 9, line: 3, starts: false, recent: 60, pan: true,
      members: S.members.filter((m) => m && typeof m === "object"),
    });
    const scale = $("scale");
    if (scale.hidden !== !result.scale_units) scale.hidden = !result.scale_units;
    if (result.scale_units) {
      const shown = Math.round(result.scale_pixels) + " " + result.scale_units;
      if (shown !== scale_shown) {
        scale_shown = shown;
        scale.querySelector("i").style.width = Math.round(result.scale_pixels) + "px";
        scale.querySelector("span").textContent = Fern.format_distance(result.scale_units);
      }
    }
  }

  // ---------------------------------------------------------------- start

  async function start() {
    const present = await Fern.wait_for(["fernHello"], 1500);
    if (!present) {
      $("map").hidden = true;
      $("outside").hidden = false;
      return;
    }
    Fern.install_receiver(handle);
    S.layout_coming = Fern.has("fernOverlayLayout");
    place();
    window.addEventListener("resize", () => place());
    // Live turns stale by time alone, without a message, and the zoom settles while the player
    // stands; nothing else changes by itself.
    setInterval(() => {
      render_tag();
      if (S.pos && (is_live() !== drawn_live || Math.abs(S.scale_target / S.scale - 1) > 0.01)) draw_soon();
    }, 1000);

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
    if (reply && reply.t === "snapshot") handle(reply, at);

    if (Fern.has("fernOverlayLayout")) {
      let layout = null;
      let layout_error = null;
      try {
        layout = await Fern.call("fernOverlayLayout");
      } catch (e) {
        layout_error = (e && e.message) || String(e);
      }
      Fern.emit("layout", { at: performance.now(), reply: layout, error: layout_error });
      apply_layout(layout);
      // No layout came: the fallback's shapes are the ones to show.
      if (S.layout_coming) {
        S.layout_coming = false;
        place();
      }
    }
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
