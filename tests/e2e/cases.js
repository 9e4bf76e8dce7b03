// Fernwalk's window on pages of the test's own: what a page of the site makes Fernwalk do, what
// a page from elsewhere cannot, and a burst of calls across a navigation. The page is
// /test/cases.html?case=NAME&foreign=ORIGIN (tools/devsite.py --extra serves this folder under
// /test/, and ORIGIN is its --foreign-port); each case reports to the site under its own name
// and moves on to the next, the last back to the app page ("refusals" is visited on its own).
// tools/windowed-session.py reads the reports and checks the program's files.
(function () {
  "use strict";
  const query = new URLSearchParams(location.search);
  const foreign = query.get("foreign") || "";
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  let pushes = 0;
  Fern.install_receiver(() => {
    pushes += 1;
  });

  async function report(name, value) {
    await fetch("/report/" + name, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ ...value, url: location.href, wall: Date.now() }),
    });
  }

  function go(next) {
    location.href = "/test/cases.html?" + new URLSearchParams({ case: next, foreign });
  }

  async function attempt(promise) {
    try {
      return await promise;
    } catch (error) {
      return { thrown: String(error) };
    }
  }

  // What a framed document could reach; resolves with what it posted back. `set_up` gives the
  // frame its document.
  function framed(set_up) {
    return new Promise((resolve) => {
      const frame = document.createElement("iframe");
      const done = (value) => {
        window.removeEventListener("message", listener);
        resolve(value);
      };
      const listener = (e) => {
        if (e.source === frame.contentWindow) done(e.data);
      };
      window.addEventListener("message", listener);
      setTimeout(() => done("no answer"), 8000);
      set_up(frame);
      document.body.append(frame);
    });
  }

  async function settings_and_policy() {
    const r = { hello: null, commands: [] };
    const hello = await attempt(Fern.call("fernHello"));
    r.hello = hello && hello.t;
    const commands = [
      ["setMode", { mode: "onlyWhileAppRuns" }],
      ["setLogging", { enabled: true }],
      ["setKeepLogs", { n: 5 }],
      ["setTopmost", { on: true }],
      ["setOverlay", { size: 320, corner: 2, opacity: 70 }],
      ["setCloseToTray", { on: true }],
      ["noSuchCommand", {}],
    ];
    for (const [name, params] of commands) {
      r.commands.push({ name, reply: await attempt(Fern.call("fernCommand", name, params)) });
    }
    await report("cases", r);

    // A document of another origin in a frame: a data: document, and a page of another web
    // site (a video, a captcha) framed twice, as a page that loads twice would frame it. Frames
    // load where the page puts them; none of them is the player's business in the browser.
    const document_of_elsewhere = await (await fetch("foreign.html")).text();
    r.frames = {
      data: await framed((frame) => {
        frame.src = "data:text/html;base64," + btoa(document_of_elsewhere);
      }),
    };
    for (const kind of ["site", "site again"]) {
      r.frames[kind] = await framed((frame) => {
        frame.src = foreign + "/test/foreign.html?by=frame";
      });
    }
    await report("cases", r);

    // A link to another site, and window.open: neither may open anything in Fernwalk.
    const link = document.createElement("a");
    link.href = foreign + "/test/elsewhere.html?by=link";
    link.textContent = "elsewhere";
    document.body.append(link);
    link.click();
    const opened = window.open(foreign + "/test/elsewhere.html?by=open");
    r.open_returned = opened === null ? null : typeof opened;
    await sleep(1500);
    r.still_here = location.href;  // this script still runs: the window stayed on the page
    r.done = true;
    await report("cases", r);
    go("burst");
  }

  // A burst of calls while the game is followed (pushes arrive between the answers): every call
  // is answered with its own reply. Two kinds alternate, so an answer given to the wrong call
  // shows. Then another burst, cut short by a navigation: the next page must get none of it.
  async function burst() {
    const n = 1000;
    await Fern.call("fernHello");
    const before = pushes;
    const started = performance.now();
    const r = { calls: n, answered: 0, right: 0, wrong: [], failed: 0 };
    const calls = [];
    for (let i = 0; i < n; i++) {
      const even = i % 2 === 0;
      const call = even ? Fern.call("fernCommand", "noSuchCommand") : Fern.call("fernCommand", "listBackups");
      calls.push(
        call.then(
          (reply) => {
            r.answered += 1;
            const right = even
              ? reply && reply.ok === false && reply.error === "unknown command"
              : reply && reply.ok === true && Array.isArray(reply.backups);
            if (right) r.right += 1;
            else if (r.wrong.length < 5) r.wrong.push({ i, reply });
          },
          () => {
            r.answered += 1;
            r.failed += 1;
          },
        ),
      );
    }
    await Promise.race([Promise.all(calls), sleep(30000)]);
    r.ms = Math.round(performance.now() - started);
    r.pushes = pushes - before;
    await report("burst", r);
    for (let i = 0; i < n; i++) Fern.call("fernCommand", "noSuchCommand").catch(() => {});
    go("after-burst");
  }

  async function after_burst() {
    const n = 200;
    const r = { calls: n, answered: 0, right: 0, wrong: [] };
    const calls = [];
    for (let i = 0; i < n; i++) {
      calls.push(
        Fern.call("fernHello").then(
          (reply) => {
            r.answered += 1;
            if (reply && reply.t === "snapshot") r.right += 1;
            else if (r.wrong.length < 5) r.wrong.push({ i, reply });
          },
          (error) => r.wrong.push({ i, thrown: String(error) }),
        ),
      );
    }
    await Promise.race([Promise.all(calls), sleep(30000)]);
    await sleep(2000);  // time for stray answers of the last page
    r.pushes = pushes;
    await report("after-burst", r);
    location.href = "/app/";
  }

  // Pushes and calls while the page keeps following links to another site, each refused: what
  // the game writes meanwhile (a new pawn and a movement, written by the test) must still reach
  // the page, and every call the page makes is answered. The page says what it holds, a few
  // times a second, until the test is done with it. A refused link may cut the page's own
  // requests short, as any link does where the web engine stops the page's loads when it sets
  // off: those are tried again.
  async function refusals() {
    const held = { pawn: null, x: null, y: null, refused: 0, calls: 0, unanswered: 0 };
    const take = (message) => {
      const session = message.t === "snapshot" ? message.session : message.t === "session" && message;
      const pos = message.t === "snapshot" ? message.pos : message.t === "pos" && message;
      if (session) held.pawn = session.pawn;
      if (pos && pos.pos) [held.x, held.y] = [pos.pos.x, pos.pos.y];
    };
    Fern.install_receiver(take);
    take(await Fern.call("fernHello"));
    const done = async () => {
      try {
        return (await (await fetch("/report/refusals-done")).json()).length > 0;
      } catch (error) {
        return false;
      }
    };
    // The other site by its address and, every other time, by its host name (the same server
    // by another name): a web engine may start a navigation to another host in a process of its
    // own, and to the same host in the page's.
    const other_site = foreign.replace("//127.0.0.1:", "//localhost:");
    let following = true;
    (async () => {
      while (following) {
        const link = document.createElement("a");
        link.href = (held.refused % 2 ? other_site : foreign) + "/test/elsewhere.html?by=refused-link";
        document.body.append(link);
        link.click();
        link.remove();
        held.refused += 1;
        await sleep(40);
      }
    })();
    while (!(await done())) {
      held.calls += 1;
      const reply = await Promise.race([Fern.call("fernCommand", "listBackups"), sleep(5000)]);
      if (!(reply && reply.ok === true)) held.unanswered += 1;
      await report("refusals", held).catch(() => {});
      await sleep(100);
    }
    following = false;
    location.href = "/app/";
  }

  const cases = {
    "settings-and-policy": settings_and_policy,
    burst,
    "after-burst": after_burst,
    refusals,
  };
  const which = query.get("case");
  document.getElementById("case").textContent = "Fernwalk end-to-end case: " + which;
  if (cases[which]) cases[which]();
})();
