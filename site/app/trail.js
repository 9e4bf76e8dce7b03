// The trail and its drawing, shared by the app page and the mini-map.
//
// Fernwalk sends the whole trail only inside a snapshot; after that the page hears single
// positions ("pos") and grows its own copy with the same rules Fernwalk uses, so the drawing
// stays right between snapshots: a point closer than 100 units to the last one is skipped, a
// jump of more than 30,000 units starts a new segment, and at most 60,000 points are kept.
//
// Map orientation: game X to the right, game Y downward. That is the game's own view from
// above (its Y axis lies 90 degrees clockwise of X), so yaw turns clockwise on screen too and
// nothing is mirrored.
(function () {
  "use strict";
  const Fern = (window.Fern = window.Fern || {});

  const min_step = 100;
  const max_jump = 30000;
  const max_points = 60000;
  const trim_to = 59000;

  class Trail {
    constructor() {
      this.clear();
    }
    clear() {
      this.segments = [[]];
      this.points = 0;
    }
    replace(segments) {
      this.segments = (Array.isArray(segments) ? segments : [])
        .filter((s) => Array.isArray(s) && s.length)
        .map((s) => s.filter((p) => Array.isArray(p) && p.length >= 2).map((p) => [+p[0], +p[1]]));
      if (!this.segments.length) this.segments.push([]);
      this.points = this.segments.reduce((n, s) => n + s.length, 0);
    }
    new_segment() {
      if (this.last_segment().length) this.segments.push([]);
    }
    last_segment() {
      return this.segments[this.segments.length - 1];
    }
    last_point() {
      const s = this.last_segment();
      return s.length ? s[s.length - 1] : null;
    }
    // Returns true when the point was stored.
    add(x, y) {
      if (!Number.isFinite(x) || !Number.isFinite(y)) return false;
      let last = this.last_point();
      if (last) {
        const d = Math.hypot(x - last[0], y - last[1]);
        if (d < min_step) return false;
        if (d > max_jump) this.segments.push([]);
      }
      this.last_segment().push([x, y]);
      this.points += 1;
      if (this.points > max_points) {
        const first = this.segments[0];
        const n = Math.min(this.points - trim_to, first.length);
        first.splice(0, n);
        this.points -= n;
        if (!first.length && this.segments.length > 1) this.segments.shift();
      }
      return true;
    }
    bounds() {
      let b = null;
      for (const s of this.segments) {
        for (const [x, y] of s) {
          if (!b) b = { x0: x, y0: y, x1: x, y1: y };
          else {
            if (x < b.x0) b.x0 = x;
            if (x > b.x1) b.x1 = x;
            if (y < b.y0) b.y0 = y;
            if (y > b.y1) b.y1 = y;
          }
        }
      }
      return b;
    }
  }
  Fern.Trail = Trail;

  // A view maps game units to CSS pixels: screen = (world - centre) * scale + half size.
  // `bottom` keeps that many more pixels free at the bottom (for the scale bar).
  Fern.fit_view = function (trail, pos, width, height, padding, min_extent, bottom = 0) {
    let b = trail.bounds();
    if (pos) {
      if (!b) b = { x0: pos.x, y0: pos.y, x1: pos.x, y1: pos.y };
      b = { x0: Math.min(b.x0, pos.x), y0: Math.min(b.y0, pos.y), x1: Math.max(b.x1, pos.x), y1: Math.max(b.y1, pos.y) };
    }
    if (!b) return null;
    const w = Math.max(b.x1 - b.x0, min_extent);
    const h = Math.max(b.y1 - b.y0, min_extent);
    const scale = Math.max(Math.min((width - 2 * padding) / w, (height - 2 * padding - bottom) / h), 1e-6);
    return { cx: (b.x0 + b.x1) / 2, cy: (b.y0 + b.y1) / 2 + bottom / 2 / scale, scale };
  };

  function nice_distance(units_wanted) {
    const steps = [1, 2, 5];
    let base = Math.pow(10, Math.floor(Math.log10(units_wanted)));
    for (;;) {
      for (const s of steps) if (s * base >= units_wanted) return s * base;
      base *= 10;
    }
  }

  // Game units are centimetres.
  Fern.format_distance = function (units) {
    const m = units / 100;
    if (m >= 1000) return (m / 1000).toLocaleString("en", { maximumFractionDigits: 1 }) + " km";
    return Math.round(m).toLocaleString("en") + " m";
  };

  // Draws grid, trail, start marks and the player with its heading into a canvas sized in CSS
  // pixels (the canvas's backing store is scaled by devicePixelRatio here).
  Fern.draw_map = function (canvas, o) {
    const dpr = window.devicePixelRatio || 1;
    const width = o.width;
    const height = o.height;
    if (canvas.width !== Math.round(width * dpr) || canvas.height !== Math.round(height * dpr)) {
      canvas.width = Math.round(width * dpr);
      canvas.height = Math.round(height * dpr);
    }
    const g = canvas.getContext("2d");
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, width, height);
    const c = o.colors;
    const v = o.view;
    const result = { scale_units: 0, player: null };
    if (!v) return result;
    const sx = (x) => (x - v.cx) * v.scale + width / 2;
    const sy = (y) => (y - v.cy) * v.scale + height / 2;

    // Grid: lines every "nice" distance of about 70 pixels.
    const spacing = nice_distance(70 / v.scale);
    result.grid_units = spacing;
    g.lineWidth = 1;
    g.strokeStyle = c.grid;
    g.beginPath();
    const left = v.cx - width / 2 / v.scale;
    const top = v.cy - height / 2 / v.scale;
    for (let x = Math.ceil(left / spacing) * spacing; sx(x) <= width; x += spacing) {
      const px = Math.round(sx(x)) + 0.5;
      g.moveTo(px, 0);
      g.lineTo(px, height);
    }
    for (let y = Math.ceil(top / spacing) * spacing; sy(y) <= height; y += spacing) {
      const py = Math.round(sy(y)) + 0.5;
      g.moveTo(0, py);
      g.lineTo(width, py);
    }
    g.stroke();

    // Trail: every segment on its own, so a teleport or a new dinosaur never draws a line
    // across the map. The newest stretch is drawn brighter.
    g.lineJoin = "round";
    g.lineCap = "round";
    const segments = o.trail.segments;
    const recent = o.recent || 80;
    for (let i = 0; i < segments.length; i++) {
      const s = segments[i];
      if (!s.length) continue;
      const newest = i === segments.length - 1;
      g.strokeStyle = newest ? c.trail : c.trail_old;
      g.lineWidth = o.line || 2.5;
      g.beginPath();
      g.moveTo(sx(s[0][0]), sy(s[0][1]));
      for (let k = 1; k < s.length; k++) g.lineTo(sx(s[k][0]), sy(s[k][1]));
      if (newest && o.pos) g.lineTo(sx(o.pos.x), sy(o.pos.y));
      g.stroke();
      if (newest && s.length > 1) {
        const from = Math.max(0, s.length - recent);
        g.strokeStyle = c.trail_recent;
        g.lineWidth = (o.line || 2.5) + 1;
        g.beginPath();
        g.moveTo(sx(s[from][0]), sy(s[from][1]));
        for (let k = from + 1; k < s.length; k++) g.lineTo(sx(s[k][0]), sy(s[k][1]));
        if (o.pos) g.lineTo(sx(o.pos.x), sy(o.pos.y));
        g.stroke();
      }
      if (o.starts !== false) {
        g.fillStyle = c.background;
        g.strokeStyle = newest ? c.trail : c.trail_old;
        g.lineWidth = 2;
        g.beginPath();
        g.arc(sx(s[0][0]), sy(s[0][1]), 4, 0, Math.PI * 2);
        g.fill();
        g.stroke();
      }
    }

    // Group members that carry a position.
    for (const m of o.members || []) {
      if (!Number.isFinite(m.x) || !Number.isFinite(m.y)) continue;
      const px = sx(m.x);
      const py = sy(m.y);
      g.fillStyle = c.member;
      g.strokeStyle = c.background;
      g.lineWidth = 2;
      g.beginPath();
      g.arc(px, py, 5, 0, Math.PI * 2);
      g.fill();
      g.stroke();
    }

    // The player: a dot with an arrow along the yaw.
    if (o.pos) {
      const px = sx(o.pos.x);
      const py = sy(o.pos.y);
      result.player = { x: px, y: py };
      const yaw = ((o.pos.yaw || 0) * Math.PI) / 180;
      const size = o.arrow || 11;
      const colour = o.live ? c.player : c.player_stale;
      g.save();
      g.translate(px, py);
      g.rotate(yaw);
      g.fillStyle = c.halo;
      g.beginPath();
      g.arc(0, 0, size * 1.9, 0, Math.PI * 2);
      g.fill();
      g.beginPath();
      g.moveTo(size * 1.35, 0);
      g.lineTo(-size * 0.8, size * 0.85);
      g.lineTo(-size * 0.35, 0);
      g.lineTo(-size * 0.8, -size * 0.85);
      g.closePath();
      g.fillStyle = colour;
      g.strokeStyle = c.background;
      g.lineWidth = 2;
      g.lineJoin = "round";
      g.stroke();
      g.fill();
      g.restore();
    }

    // Scale bar length: a nice distance of at most about 110 pixels.
    const bar_units = nice_distance(60 / v.scale);
    result.scale_units = bar_units;
    result.scale_pixels = bar_units * v.scale;
    return result;
  };
})();
