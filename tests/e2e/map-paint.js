// The map drawn position by position, repainting only what changed, must look like the same
// state drawn whole by a painter that never saw it before; and while the whole-trail view
// stays, a position must repaint a small part of the map, however long the trail.
//
// Each case walks a seeded random path and paints after every step; every `check` steps a
// fresh painter paints the same state on a second canvas and the pixels are compared. Pieces
// of a line drawn one after the other differ from the line drawn at once only in the
// antialiasing where they join, so a pixel counts as different when a channel is off by more
// than `tolerance`. Results go to the site as the report named by "?report=".
(function () {
  "use strict";
  const Fern = window.Fern;
  const tolerance = 48;

  const colors = Fern.map_colors;

  // name, view ("whole" as the app page, "follow" centred on the player), size, steps, and
  // what happens on the way: a new dinosaur (new segment) and a teleport (a jump past the
  // trail's limit) at those steps, group members beside the player.
  const cases = [
    { name: "whole trail", view: "whole", width: 640, height: 400, steps: 900, check: 60, pawn: [400], jump: [700], members: true },
    { name: "following the player", view: "follow", width: 320, height: 320, steps: 500, check: 50, pawn: [250], members: true },
  ];

  function random(seed) {
    return function () {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  function canvas(c) {
    const el = document.createElement("canvas");
    el.style.width = c.width + "px";
    el.style.height = c.height + "px";
    document.body.appendChild(el);
    return el;
  }

  function differing(a, b) {
    const pa = a.getContext("2d").getImageData(0, 0, a.width, a.height).data;
    const pb = b.getContext("2d").getImageData(0, 0, b.width, b.height).data;
    let n = 0;
    for (let i = 0; i < pa.length; i += 4) {
      if (Math.abs(pa[i] - pb[i]) > tolerance || Math.abs(pa[i + 1] - pb[i + 1]) > tolerance ||
          Math.abs(pa[i + 2] - pb[i + 2]) > tolerance || Math.abs(pa[i + 3] - pb[i + 3]) > tolerance) n++;
    }
    return n;
  }

  function run(c, seed) {
    const next = random(seed);
    const trail = new Fern.Trail();
    const walked = new Fern.MapPainter(canvas(c));
    const whole = canvas(c);
    let kept = null;
    let x = 0, y = 0, heading = 0;
    const out = { name: c.name, view: c.view, checks: 0, worst: 0, worst_step: -1, pixels: 0, repainted: [] };
    for (let step = 1; step <= c.steps; step++) {
      if (c.pawn.includes(step)) trail.new_segment();
      if ((c.jump || []).includes(step)) x += 45000;
      heading += (next() - 0.5) * 0.7;
      const stride = next() < 0.2 ? 40 : 120 + next() * 250;  // now and then a step too short to keep
      x += Math.cos(heading) * stride;
      y += Math.sin(heading) * stride;
      trail.add(x, y);
      const pos = { x, y, yaw: (heading * 180) / Math.PI, live: step % 97 !== 0 };
      let view;
      if (c.view === "whole") {
        kept = Fern.whole_trail_view(kept, trail, pos, c.width, c.height);
        view = kept.view;
      } else {
        const near = new Fern.Trail();
        near.segments = [trail.last_segment().slice(-150)];
        view = Fern.fit_view(near, pos, c.width, c.height, 40, 8000);
        view.cx = pos.x;
        view.cy = pos.y;
        view.scale /= 2;
      }
      const members = c.members ? [{ x: x + 900 * Math.cos(step / 20), y: y + 900 * Math.sin(step / 20) }] : [];
      const o = { width: c.width, height: c.height, view, trail, pos, live: pos.live, colors, arrow: 10, members, pan: c.view === "follow" };
      const drawn = walked.paint(o).view;
      const r = walked.composed;
      out.repainted.push(r ? ((r[2] - r[0]) * (r[3] - r[1])) / (walked.canvas.width * walked.canvas.height) : 0);
      const after_event = c.pawn.includes(step - 1) || (c.jump || []).includes(step - 1);
      if (step % c.check === 0 || step === c.steps || after_event) {
        // A map that follows the player keeps its layers' zoom for a while: the whole drawing
        // is asked for the view the walked one drew.
        new Fern.MapPainter(whole).paint({ ...o, view: drawn });
        const n = differing(walked.canvas, whole);
        out.pixels = whole.width * whole.height;
        out.checks++;
        if (n > out.worst) {
          out.worst = n;
          out.worst_step = step;
        }
      }
    }
    return out;
  }

  const results = cases.map((c, i) => run(c, 1234 + i));
  const name = new URLSearchParams(location.search).get("report");
  document.title = "map-paint done";
  if (name) {
    fetch("/report/" + name, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ results, dpr: window.devicePixelRatio || 1 }) });
  }
})();
