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

  // `version` changes whenever the trail changes other than by a point added to its newest
  // segment (a clear, a replacement, a new segment, points dropped from the front): a drawing
  // that kept up with the appends is then out of date as a whole.
  class Trail {
    constructor() {
      this.version = 0;
      this.clear();
    }
    clear() {
      this.segments = [[]];
      this.points = 0;
      this.changed();
    }
    changed() {
      this.version += 1;
      this.box = undefined;
    }
    replace(segments) {
      this.segments = (Array.isArray(segments) ? segments : [])
        .filter((s) => Array.isArray(s) && s.length)
        .map((s) => s.filter((p) => Array.isArray(p) && p.length >= 2).map((p) => [+p[0], +p[1]]));
      if (!this.segments.length) this.segments.push([]);
      this.points = this.segments.reduce((n, s) => n + s.length, 0);
      this.changed();
    }
    new_segment() {
      if (this.last_segment().length) {
        this.segments.push([]);
        this.changed();
      }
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
        if (d > max_jump) {
          this.segments.push([]);
          this.changed();
        }
      }
      this.last_segment().push([x, y]);
      this.points += 1;
      if (this.box) grow_box(this.box, x, y);
      else if (this.box === null) this.box = { x0: x, y0: y, x1: x, y1: y };
      if (this.points > max_points) {
        const first = this.segments[0];
        const n = Math.min(this.points - trim_to, first.length);
        first.splice(0, n);
        this.points -= n;
        if (!first.length && this.segments.length > 1) this.segments.shift();
        this.changed();
      }
      return true;
    }
    // Kept between calls, so a page asking for every position does not walk the whole trail.
    bounds() {
      if (this.box !== undefined) return this.box && { ...this.box };
      let b = null;
      for (const s of this.segments) {
        for (const [x, y] of s) {
          if (!b) b = { x0: x, y0: y, x1: x, y1: y };
          else grow_box(b, x, y);
        }
      }
      this.box = b;
      return b && { ...b };
    }
  }

  function grow_box(b, x, y) {
    if (x < b.x0) b.x0 = x;
    if (x > b.x1) b.x1 = x;
    if (y < b.y0) b.y0 = y;
    if (y > b.y1) b.y1 = y;
  }
  Fern.Trail = Trail;

  // The app page's map colours (the mini-map draws fainter ones over the game).
  Fern.map_colors = {
    background: "#0e110d",
    grid: "rgba(163, 170, 149, 0.07)",
    trail: "rgba(134, 196, 92, 0.75)",
    trail_old: "rgba(163, 170, 149, 0.45)",
    trail_recent: "#a6e07a",
    player: "#f2f7ec",
    player_stale: "#e2b45a",
    halo: "rgba(134, 196, 92, 0.18)",
    member: "#79b7c9",
  };


  // A view maps game units to CSS pixels: screen = (world - centre) * scale + half size.
  // `bottom` keeps that many more pixels free at the bottom (for the scale bar). `room` leaves
  // that share of the trail's extent free on each side, so a trail that walks out of its view
  // gets a view it can grow into instead of a new one with every step.
  Fern.fit_view = function (trail, pos, width, height, padding, min_extent, bottom = 0, room = 0) {
    let b = trail.bounds();
    if (pos) {
      if (!b) b = { x0: pos.x, y0: pos.y, x1: pos.x, y1: pos.y };
      b = { x0: Math.min(b.x0, pos.x), y0: Math.min(b.y0, pos.y), x1: Math.max(b.x1, pos.x), y1: Math.max(b.y1, pos.y) };
    }
    if (!b) return null;
    const w = Math.max(b.x1 - b.x0, min_extent) * (1 + 2 * room);
    const h = Math.max(b.y1 - b.y0, min_extent) * (1 + 2 * room);
    const scale = Math.max(Math.min((width - 2 * padding) / w, (height - 2 * padding - bottom) / h), 1e-6);
    return { cx: (b.x0 + b.x1) / 2, cy: (b.y0 + b.y1) / 2 + bottom / 2 / scale, scale };
  };

  // Whether the trail and the player still lie inside `view`, at least `margin` pixels from its
  // edges (and `bottom` more from the bottom one).
  Fern.view_holds = function (view, trail, pos, width, height, margin, bottom = 0) {
    if (!view) return false;
    let b = trail.bounds();
    if (pos) {
      if (!b) b = { x0: pos.x, y0: pos.y, x1: pos.x, y1: pos.y };
      b = { x0: Math.min(b.x0, pos.x), y0: Math.min(b.y0, pos.y), x1: Math.max(b.x1, pos.x), y1: Math.max(b.y1, pos.y) };
    }
    if (!b) return true;
    const sx = (x) => (x - view.cx) * view.scale + width / 2;
    const sy = (y) => (y - view.cy) * view.scale + height / 2;
    return sx(b.x0) >= margin && sx(b.x1) <= width - margin && sy(b.y0) >= margin && sy(b.y1) <= height - margin - bottom;
  };

  // The app page's view of the whole trail. It stays while the trail and the player fit in it,
  // so a position usually repaints only around the player; a trail that walks out of it gets a
  // view with room to grow, and a new size or a trail changed as a whole gets the tight fit
  // again. `kept` is what the last call returned (or null).
  Fern.whole_trail_view = function (kept, trail, pos, width, height) {
    const key = width + "x" + height + "/" + trail.version;
    if (!kept || kept.key !== key || !kept.view) return { key, view: Fern.fit_view(trail, pos, width, height, 30, 4000, 26) };
    if (Fern.view_holds(kept.view, trail, pos, width, height, 29.5, 26)) return kept;
    return { key, view: Fern.fit_view(trail, pos, width, height, 30, 4000, 26, 0.15) };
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

  // "rgba(r, g, b, a)" as the opaque colour and its alpha.
  function split_alpha(colour) {
    const m = /^rgba\(\s*([^,]+),\s*([^,]+),\s*([^,]+),\s*([^)]+)\)$/.exec(colour);
    return m ? { solid: "rgb(" + m[1] + ", " + m[2] + ", " + m[3] + ")", alpha: +m[4] } : { solid: colour, alpha: 1 };
  }

  // Rectangles are [x0, y0, x1, y1].
  function union(a, b) {
    if (!a) return b;
    if (!b) return a;
    return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3])];
  }

  function box_of(points, grow) {
    let r = null;
    for (const [x, y] of points) r = union(r, [x - grow, y - grow, x + grow, y + grow]);
    return r;
  }

  // Draws grid, trail, start marks, group members and the player into a canvas sized in CSS
  // pixels (its backing store scaled by devicePixelRatio), and repaints only what changed: the
  // web view then copies a small part of the page to the window for each position, and a
  // position costs the same with a trail of ten points or of sixty thousand.
  //
  // The grid and the trail live in two canvases of their own (layers) that are copied into the
  // visible one: the grid with the older segments, and the newest segment drawn opaque and
  // copied at its colour's alpha, so its pieces can be added one at a time without darker
  // joints where they overlap. While the view stays, a position adds one piece to the newest
  // layer, and the visible canvas is done again only where that piece and the moving marks (the
  // recent stretch, the player, the members) were and are. A map that follows the player
  // (`o.pan`) copies the layers to a shifted place instead; they reach half a size past each edge
  // and are drawn again only when the view leaves them, its zoom moves by more than 2 % (the
  // view keeps the layers' zoom until then), or the trail changes other than by a new point.
  class MapPainter {
    constructor(canvas) {
      this.canvas = canvas;
      this.old = document.createElement("canvas");
      this.newest = document.createElement("canvas");
      this.layer = null;
      this.shown = null;
      this.composed = null;  // the device pixels the last paint did again, [x0, y0, x1, y1]
    }

    paint(o) {
      const dpr = window.devicePixelRatio || 1;
      const width = o.width;
      const height = o.height;
      const canvas = this.canvas;
      if (canvas.width !== Math.round(width * dpr) || canvas.height !== Math.round(height * dpr)) {
        canvas.width = Math.round(width * dpr);
        canvas.height = Math.round(height * dpr);
        this.layer = this.shown = null;
      }
      const g = canvas.getContext("2d");
      const result = { scale_units: 0, player: null };
      this.composed = null;
      const v = o.view;
      if (!v) {
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.clearRect(0, 0, canvas.width, canvas.height);
        this.layer = this.shown = null;
        return result;
      }

      const pan = !!o.pan;
      let L = this.layer;
      let stale =
        !L || L.pan !== pan || L.version !== o.trail.version || L.trail !== o.trail || L.dpr !== dpr || L.width !== width || L.height !== height ||
        (pan ? Math.abs(v.scale / L.scale - 1) > 0.02 : v.cx !== L.cx || v.cy !== L.cy || v.scale !== L.scale);
      // Where the layer's corner lands in the visible canvas, in whole device pixels.
      const offset = (layer) => [
        Math.round(((layer.cx - v.cx) * layer.scale + (width - layer.w) / 2) * dpr),
        Math.round(((layer.cy - v.cy) * layer.scale + (height - layer.h) / 2) * dpr),
      ];
      let [dx, dy] = stale ? [0, 0] : offset(L);
      if (!stale && (dx > 0 || dy > 0 || dx + L.w * dpr < width * dpr || dy + L.h * dpr < height * dpr)) stale = true;
      if (stale) {
        L = this.layer = this.draw_layers(o, width, height, dpr);
        [dx, dy] = offset(L);
      }
      // The view drawn: the layers' zoom, centred so that they land on whole device pixels.
      const view = {
        scale: L.scale,
        cx: L.cx - (dx / dpr - (width - L.w) / 2) / L.scale,
        cy: L.cy - (dy / dpr - (height - L.h) / 2) / L.scale,
      };
      const sx = (x) => (x - view.cx) * view.scale + width / 2;
      const sy = (y) => (y - view.cy) * view.scale + height / 2;

      const piece = this.extend(o.trail, L);
      const live = this.live_box(o, sx, sy);
      const S = this.shown;
      let dirty;
      if (stale || !S || S.dx !== dx || S.dy !== dy) dirty = [0, 0, width, height];
      else dirty = union(union(S.live, live), piece && [piece[0] + dx / dpr, piece[1] + dy / dpr, piece[2] + dx / dpr, piece[3] + dy / dpr]);
      this.shown = { dx, dy, live };
      if (dirty) this.compose(g, o, dirty, dx, dy, dpr, sx, sy, width, height);

      result.view = view;
      if (o.pos) result.player = { x: sx(o.pos.x), y: sy(o.pos.y) };
      result.grid_units = L.grid;
      // Scale bar length: a nice distance of at most about 110 pixels.
      result.scale_units = nice_distance(60 / view.scale);
      result.scale_pixels = result.scale_units * view.scale;
      return result;
    }

    draw_layers(o, width, height, dpr) {
      const v = o.view;
      const pan = !!o.pan;
      const margin = pan ? Math.round(Math.max(width, height) / 2) : 0;
      const w = width + 2 * margin;
      const h = height + 2 * margin;
      const c = o.colors;
      const trail_colour = split_alpha(c.trail);
      const L = {
        pan, cx: v.cx, cy: v.cy, scale: v.scale, w, h, width, height, dpr, trail: o.trail, version: o.trail.version,
        drawn: 0, alpha: trail_colour.alpha, solid: trail_colour.solid, line: o.line || 2.5,
        grid: nice_distance(70 / v.scale),
      };
      for (const layer of [this.old, this.newest]) {
        if (layer.width !== Math.round(w * dpr) || layer.height !== Math.round(h * dpr)) {
          layer.width = Math.round(w * dpr);
          layer.height = Math.round(h * dpr);
        }
        const lg = layer.getContext("2d");
        lg.setTransform(1, 0, 0, 1, 0, 0);
        lg.clearRect(0, 0, layer.width, layer.height);
        lg.setTransform(dpr, 0, 0, dpr, 0, 0);
        lg.lineJoin = "round";
        lg.lineCap = "round";
      }
      const lx = (x) => (x - v.cx) * v.scale + w / 2;
      const ly = (y) => (y - v.cy) * v.scale + h / 2;
      const g = this.old.getContext("2d");

      // Grid: lines every "nice" distance of about 70 pixels.
      const spacing = L.grid;
      g.lineWidth = 1;
      g.strokeStyle = c.grid;
      g.beginPath();
      const left = v.cx - w / 2 / v.scale;
      const top = v.cy - h / 2 / v.scale;
      for (let x = Math.ceil(left / spacing) * spacing; lx(x) <= w; x += spacing) {
        const px = Math.round(lx(x)) + 0.5;
        g.moveTo(px, 0);
        g.lineTo(px, h);
      }
      for (let y = Math.ceil(top / spacing) * spacing; ly(y) <= h; y += spacing) {
        const py = Math.round(ly(y)) + 0.5;
        g.moveTo(0, py);
        g.lineTo(w, py);
      }
      g.stroke();

      // Every older segment on its own, so a teleport or a new dinosaur never draws a line
      // across the map.
      const segments = o.trail.segments;
      g.strokeStyle = c.trail_old;
      g.lineWidth = L.line;
      for (let i = 0; i < segments.length - 1; i++) {
        const s = segments[i];
        if (!s.length) continue;
        g.beginPath();
        g.moveTo(lx(s[0][0]), ly(s[0][1]));
        for (let k = 1; k < s.length; k++) g.lineTo(lx(s[k][0]), ly(s[k][1]));
        g.stroke();
      }
      return L;
    }

    // Draws the newest segment's points that the newest layer lacks; returns the rectangle it
    // drew in (layer CSS pixels), or null.
    extend(trail, L) {
      const s = trail.last_segment();
      if (L.drawn >= s.length) return null;
      const from = Math.max(0, L.drawn - 1);
      L.drawn = s.length;
      if (s.length - from < 2) return null;
      const lx = (x) => (x - L.cx) * L.scale + L.w / 2;
      const ly = (y) => (y - L.cy) * L.scale + L.h / 2;
      const g = this.newest.getContext("2d");
      g.strokeStyle = L.solid;
      g.lineWidth = L.line;
      g.beginPath();
      const points = [];
      for (let k = from; k < s.length; k++) {
        const p = [lx(s[k][0]), ly(s[k][1])];
        points.push(p);
        if (k === from) g.moveTo(p[0], p[1]);
        else g.lineTo(p[0], p[1]);
      }
      g.stroke();
      return box_of(points, L.line / 2 + 2);
    }

    // The rectangle (visible CSS pixels) that the moving marks cover.
    live_box(o, sx, sy) {
      const points = [];
      const line = o.line || 2.5;
      const s = o.trail.last_segment();
      if (o.pos && s.length) points.push([sx(s[s.length - 1][0]), sy(s[s.length - 1][1])]);
      if (s.length > 1) {
        for (let k = Math.max(0, s.length - (o.recent || 80)); k < s.length; k++) points.push([sx(s[k][0]), sy(s[k][1])]);
      }
      let r = box_of(points, line / 2 + 2);
      for (const m of o.members || []) {
        if (Number.isFinite(m.x) && Number.isFinite(m.y)) r = union(r, box_of([[sx(m.x), sy(m.y)]], 8));
      }
      if (o.pos) r = union(r, box_of([[sx(o.pos.x), sy(o.pos.y)]], (o.arrow || 11) * 1.9 + 3));
      return r;
    }

    // Does the visible canvas again inside `rect` (CSS pixels): layers, then the moving marks.
    compose(g, o, rect, dx, dy, dpr, sx, sy, width, height) {
      const x0 = Math.max(0, Math.floor(rect[0] * dpr));
      const y0 = Math.max(0, Math.floor(rect[1] * dpr));
      const x1 = Math.min(Math.round(width * dpr), Math.ceil(rect[2] * dpr));
      const y1 = Math.min(Math.round(height * dpr), Math.ceil(rect[3] * dpr));
      if (x1 <= x0 || y1 <= y0) return;
      this.composed = [x0, y0, x1, y1];
      const w = x1 - x0;
      const h = y1 - y0;
      const L = this.layer;
      g.save();
      g.setTransform(1, 0, 0, 1, 0, 0);
      g.beginPath();
      g.rect(x0, y0, w, h);
      g.clip();
      g.clearRect(x0, y0, w, h);
      g.drawImage(this.old, x0 - dx, y0 - dy, w, h, x0, y0, w, h);
      g.globalAlpha = L.alpha;
      g.drawImage(this.newest, x0 - dx, y0 - dy, w, h, x0, y0, w, h);
      g.globalAlpha = 1;
      g.setTransform(dpr, 0, 0, dpr, 0, 0);
      this.draw_live(g, o, sx, sy, [x0 / dpr, y0 / dpr, x1 / dpr, y1 / dpr]);
      g.restore();
    }

    draw_live(g, o, sx, sy, rect) {
      const c = o.colors;
      const line = o.line || 2.5;
      const segments = o.trail.segments;
      const s = segments[segments.length - 1];
      g.lineJoin = "round";
      g.lineCap = "round";
      // The newest stretch, brighter, up to the player.
      if (s.length && o.pos) {
        g.strokeStyle = c.trail;
        g.lineWidth = line;
        g.beginPath();
        g.moveTo(sx(s[s.length - 1][0]), sy(s[s.length - 1][1]));
        g.lineTo(sx(o.pos.x), sy(o.pos.y));
        g.stroke();
      }
      if (s.length > 1) {
        const from = Math.max(0, s.length - (o.recent || 80));
        g.strokeStyle = c.trail_recent;
        g.lineWidth = line + 1;
        g.beginPath();
        g.moveTo(sx(s[from][0]), sy(s[from][1]));
        for (let k = from + 1; k < s.length; k++) g.lineTo(sx(s[k][0]), sy(s[k][1]));
        if (o.pos) g.lineTo(sx(o.pos.x), sy(o.pos.y));
        g.stroke();
      }

      // Where each segment starts.
      if (o.starts !== false) {
        g.fillStyle = c.background;
        g.lineWidth = 2;
        for (let i = 0; i < segments.length; i++) {
          const first = segments[i][0];
          if (!first) continue;
          const px = sx(first[0]);
          const py = sy(first[1]);
          if (px < rect[0] - 6 || px > rect[2] + 6 || py < rect[1] - 6 || py > rect[3] + 6) continue;
          g.strokeStyle = i === segments.length - 1 ? c.trail : c.trail_old;
          g.beginPath();
          g.arc(px, py, 4, 0, Math.PI * 2);
          g.fill();
          g.stroke();
        }
      }

      // Group members that carry a position.
      for (const m of o.members || []) {
        if (!Number.isFinite(m.x) || !Number.isFinite(m.y)) continue;
        g.fillStyle = c.member;
        g.strokeStyle = c.background;
        g.lineWidth = 2;
        g.beginPath();
        g.arc(sx(m.x), sy(m.y), 5, 0, Math.PI * 2);
        g.fill();
        g.stroke();
      }

      // The player: a dot with an arrow along the yaw.
      if (o.pos) {
        const yaw = ((o.pos.yaw || 0) * Math.PI) / 180;
        const size = o.arrow || 11;
        g.save();
        g.translate(sx(o.pos.x), sy(o.pos.y));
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
        g.fillStyle = o.live ? c.player : c.player_stale;
        g.strokeStyle = c.background;
        g.lineWidth = 2;
        g.lineJoin = "round";
        g.stroke();
        g.fill();
        g.restore();
      }
    }
  }
  Fern.MapPainter = MapPainter;
})();
