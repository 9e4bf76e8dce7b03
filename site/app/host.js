// The few lines both pages need to talk to Fernwalk.
//
// Fernwalk binds global functions into the page (fernHello, fernCommand, fernOverlayLayout,
// fernShape). Each returns a Promise; depending on the web view it resolves to the parsed reply
// or to the reply's JSON text, so every answer goes through parse_reply. Fernwalk pushes to
// window.__fernHost.receive(messages), one array of message objects per batch.
//
// Every call and every batch is also announced as a DOM event on window ("fern:hello",
// "fern:receive", "fern:command", "fern:layout", "fern:shape", "fern:ptt") with the time it
// happened (performance.now()), so a test hook can watch the page without being part of it.
(function () {
  "use strict";
  const Fern = (window.Fern = window.Fern || {});

  Fern.parse_reply = function (value) {
    if (typeof value !== "string") return value;
    try {
      return JSON.parse(value);
    } catch (error) {
      return value;
    }
  };

  Fern.has = (name) => typeof window[name] === "function";

  Fern.emit = function (type, detail) {
    try {
      window.dispatchEvent(new CustomEvent("fern:" + type, { detail }));
    } catch (error) {
      // A watcher's fault must never break the page.
    }
  };

  // Calls a bound function; resolves to the parsed reply, rejects with an Error when the
  // function is missing or the host rejects the call.
  Fern.call = async function (name, ...args) {
    if (!Fern.has(name)) throw new Error(name + " is not available here");
    return Fern.parse_reply(await window[name](...args));
  };

  // The host injects its functions before the page's scripts run; a short grace period covers
  // hosts that bind a moment later. Resolves true when all named functions exist.
  Fern.wait_for = function (names, milliseconds) {
    const ready = () => names.every(Fern.has);
    if (ready()) return Promise.resolve(true);
    return new Promise((resolve) => {
      const until = performance.now() + milliseconds;
      const timer = setInterval(() => {
        if (ready() || performance.now() > until) {
          clearInterval(timer);
          resolve(ready());
        }
      }, 50);
    });
  };

  // Installs the receiver. It must exist before fernHello is called: pushes start right after
  // the hello, and a batch that finds no receiver is lost.
  Fern.install_receiver = function (handle) {
    window.__fernHost = {
      receive(messages) {
        const at = performance.now();
        const list = Array.isArray(messages) ? messages : [messages];
        Fern.emit("receive", { at, wall: Date.now(), messages: list });
        for (const message of list) {
          try {
            handle(message, at);
          } catch (error) {
            console.error("Fernwalk message not shown", message, error);
          }
        }
      },
    };
  };

  Fern.query = new URLSearchParams(location.search);
})();
