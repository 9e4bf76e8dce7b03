// Test hook: with "?report=NAME" (or the "fernreport" cookie that tools/devsite.py --report-as
// sets, for pages opened at an address the test cannot choose) the page sends what it saw to the site, POST /report/NAME,
// where an end-to-end test reads it back (GET /report/NAME). Without the parameter this file
// does nothing. It only listens to the "fern:*" events the page announces.
//
// Each report is the whole picture so far (the last one is all a test needs):
//   {"name", "page": "app"|"minimap", "url", "script", "seq", "now", "wall", "functions": {...},
//    "hello": {"started","at","reply","error"}, "batches", "counts": {"pos": n, ...},
//    "last": {"<type>": message, ...}, "recent": [{"at","wall","types"}] (last 50 batches),
//    "commands": [{"name","params","started","at","reply","error"}] (last 50),
//    "lags": [ms from a live position's log line time stamp to its arrival here] (last 1000),
//    "ptt": [{"at","down"}], "layout": {"at","reply","error"}, "shapes": [{"at","shapes","reply","error"}]}
// Times are performance.now() milliseconds of this page ("script": when this file ran, the
// page's scripts under way); "wall" is Date.now(). Trails longer
// than 500 points are summarised as {"segments": n, "points": n, "last": [x, y]}.
//
// "&cmd=JSON" (repeatable) runs fernCommand once per value after the hello, in order, where
// JSON is ["name"] or ["name", params]; the main page also runs those of the "ferncmd" cookie.
//
// With the "fernsteer" cookie (tools/devsite.py --steer) the page also asks GET /steer/NAME where
// to go next and follows {"go": "/path"}: how a test moves the window to its own pages.
(function () {
  "use strict";
  const query = new URLSearchParams(location.search);
  const cookie = /(?:^|;\s*)fernreport=([A-Za-z0-9][A-Za-z0-9._-]{0,63})(?:;|$)/.exec(document.cookie);
  const name = query.get("report") || (cookie && cookie[1]);
  if (!name) return;

  const keep = 50;
  const r = {
    name,
    page: document.documentElement.dataset.page || "app",
    url: location.href,
    script: performance.now(),
    seq: 0,
    functions: {},
    hello: null,
    batches: 0,
    counts: {},
    last: {},
    recent: [],
    commands: [],
    lags: [],
    ptt: [],
    layout: null,
    shapes: [],
  };

  function trim(list) {
    if (list.length > keep) list.splice(0, list.length - keep);
  }

  function small_trail(trail) {
    const segments = (trail && trail.segments) || [];
    const points = segments.reduce((n, s) => n + s.length, 0);
    if (points <= 500) return trail;
    const last = segments[segments.length - 1];
    return { t: "trail", segments: segments.length, points, last: last[last.length - 1] };
  }

  function small(message) {
    if (!message || typeof message !== "object") return message;
    if (message.t === "trail") return small_trail(message);
    if (message.t === "snapshot" && message.trail) return { ...message, trail: small_trail(message.trail) };
    return message;
  }

  const url = "/report/" + encodeURIComponent(name);

  function stamp() {
    r.seq += 1;
    r.now = performance.now();
    r.wall = Date.now();
    for (const fn of ["fernHello", "fernCommand", "fernRetry", "fernOverlayLayout", "fernShape"]) {
      r.functions[fn] = typeof window[fn] === "function";
    }
    return r;
  }

  let timer = null;
  let sending = false;
  let again = false;

  async function send() {
    timer = null;
    if (sending) {
      again = true;
      return;
    }
    sending = true;
    let delivered = false;
    try {
      const response = await fetch(url, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(stamp()),
      });
      await response.text();
      delivered = response.ok;
    } catch (error) {
      // A navigation that sets off stops the page's requests in flight, even one that is then
      // refused; or the site is gone. Either way what the page holds is sent again shortly, so
      // the report never stays behind the page.
    }
    sending = false;
    if (again) {
      again = false;
      send();
    } else if (!delivered) {
      soon(false);
    }
  }

  // Calls and their answers go out at once; message batches at most four times a second.
  function soon(now) {
    if (now) {
      clearTimeout(timer);
      send();
    } else if (!timer) {
      timer = setTimeout(send, 250);
    }
  }

  window.addEventListener("fern:hello", (e) => {
    r.hello = { ...e.detail, reply: small(e.detail.reply) };
    soon(true);
    run_commands();
  });
  window.addEventListener("fern:receive", (e) => {
    const { at, wall, messages } = e.detail;
    r.batches += 1;
    const types = [];
    for (const m of messages) {
      const t = (m && m.t) || "?";
      types.push(t);
      r.counts[t] = (r.counts[t] || 0) + 1;
      r.last[t] = small(m);
      // How long a live position took from the game's log line (its time stamp, the same
      // clock as the page's) to this page.
      if (t === "pos" && m.pos && m.pos.live && typeof m.pos.time === "number") {
        r.lags.push(Math.round(wall - m.pos.time * 1000));
      }
    }
    if (r.lags.length > 1000) r.lags.splice(0, r.lags.length - 1000);
    r.recent.push({ at, wall, types });
    trim(r.recent);
    soon(false);
  });
  window.addEventListener("fern:command", (e) => {
    r.commands.push(e.detail);
    trim(r.commands);
    soon(true);
  });
  window.addEventListener("fern:ptt", (e) => {
    r.ptt.push(e.detail);
    trim(r.ptt);
    soon(true);
  });
  window.addEventListener("fern:layout", (e) => {
    r.layout = e.detail;
    soon(true);
  });
  window.addEventListener("fern:shape", (e) => {
    r.shapes.push(e.detail);
    trim(r.shapes);
    soon(true);
  });

  let ran = false;
  async function run_commands() {
    if (ran) return;
    ran = true;
    // The same from the "ferncmd" cookie (a percent-encoded JSON array of calls), for the main
    // page whose address a test cannot choose.
    const texts = query.getAll("cmd");
    const from_cookie = /(?:^|;\s*)ferncmd=([^;]*)/.exec(document.cookie);
    if (from_cookie && r.page === "app") {
      try {
        for (const call of JSON.parse(decodeURIComponent(from_cookie[1]))) texts.push(JSON.stringify(call));
      } catch (error) {
        r.commands.push({ name: null, params: from_cookie[1], error: "ferncmd is not a JSON array" });
      }
      // After the commands the page itself sends once it has said hello, so these have the
      // last word.
      await new Promise((done) => setTimeout(done, 500));
    }
    for (const text of texts) {
      let call;
      try {
        call = JSON.parse(text);
      } catch (error) {
        r.commands.push({ name: null, params: text, error: "cmd is not JSON" });
        continue;
      }
      if (!Array.isArray(call) || typeof call[0] !== "string") {
        r.commands.push({ name: null, params: call, error: "cmd is not [name, params]" });
        continue;
      }
      if (window.Fern && window.Fern.command) await window.Fern.command(call[0], call[1]);
    }
    soon(true);
  }

  // With the "fernsteer" cookie (tools/devsite.py --steer) a test may send this page to another
  // page of the site: it asks where to go next a few times a second.
  if (/(?:^|;\s*)fernsteer=1(?:;|$)/.test(document.cookie)) {
    const steer = async () => {
      try {
        const answer = await (await fetch("/steer/" + encodeURIComponent(name))).json();
        if (typeof answer.go === "string" && /^\/(?!\/)/.test(answer.go)) {
          location.href = answer.go;
          return;
        }
      } catch (error) {
        // The site is away for a moment; ask again.
      }
      setTimeout(steer, 300);
    };
    setTimeout(steer, 300);
  }

  // A page that never says hello (no host) still reports that it loaded.
  window.addEventListener("load", () => setTimeout(() => soon(true), 2000));
  // The last word when the page goes away (a beacon outlives the page; small ones only).
  window.addEventListener("pagehide", () => {
    clearTimeout(timer);
    try {
      navigator.sendBeacon(url, new Blob([JSON.stringify(stamp())], { type: "application/json" }));
    } catch (error) {
      // Too large for a beacon: the previous report stands.
    }
  });
})();
