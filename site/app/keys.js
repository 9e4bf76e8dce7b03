// Windows virtual-key codes: Fernwalk's key settings (mini-map key, in-game key, push-to-talk)
// are stored as these numbers, whatever the platform.
(function () {
  "use strict";
  const Fern = (window.Fern = window.Fern || {});

  const by_code = {
    Backspace: 8, Tab: 9, Enter: 13, NumpadEnter: 13, Pause: 19, CapsLock: 20, Escape: 27,
    Space: 32, PageUp: 33, PageDown: 34, End: 35, Home: 36, ArrowLeft: 37, ArrowUp: 38,
    ArrowRight: 39, ArrowDown: 40, PrintScreen: 44, Insert: 45, Delete: 46, MetaLeft: 91,
    MetaRight: 92, ContextMenu: 93, NumpadMultiply: 106, NumpadAdd: 107, NumpadSubtract: 109,
    NumpadDecimal: 110, NumpadDivide: 111, NumLock: 144, ScrollLock: 145, ShiftLeft: 160,
    ShiftRight: 161, ControlLeft: 162, ControlRight: 163, AltLeft: 164, AltRight: 165,
    Semicolon: 186, Equal: 187, Comma: 188, Minus: 189, Period: 190, Slash: 191, Backquote: 192,
    BracketLeft: 219, Backslash: 220, BracketRight: 221, Quote: 222,
  };

  const names = {
    1: "Left mouse button", 2: "Right mouse button", 4: "Middle mouse button",
    5: "Mouse button 4", 6: "Mouse button 5", 8: "Backspace", 9: "Tab", 13: "Enter",
    16: "Shift", 17: "Ctrl", 18: "Alt", 19: "Pause", 20: "Caps Lock", 27: "Esc", 32: "Space",
    33: "Page Up", 34: "Page Down", 35: "End", 36: "Home", 37: "Left", 38: "Up", 39: "Right",
    40: "Down", 44: "Print Screen", 45: "Insert", 46: "Delete", 91: "Left Windows",
    92: "Right Windows", 93: "Menu", 106: "Num *", 107: "Num +", 109: "Num -", 110: "Num .",
    111: "Num /", 144: "Num Lock", 145: "Scroll Lock", 160: "Left Shift", 161: "Right Shift",
    162: "Left Ctrl", 163: "Right Ctrl", 164: "Left Alt", 165: "Right Alt", 186: ";", 187: "=",
    188: ",", 189: "-", 190: ".", 191: "/", 192: "`", 219: "[", 220: "\\", 221: "]", 222: "'",
  };

  Fern.key_name = function (vk) {
    vk = Number(vk) | 0;
    if (vk <= 0) return "None";
    if (names[vk]) return names[vk];
    if (vk >= 48 && vk <= 57) return String.fromCharCode(vk);
    if (vk >= 65 && vk <= 90) return String.fromCharCode(vk);
    if (vk >= 96 && vk <= 105) return "Num " + (vk - 96);
    if (vk >= 112 && vk <= 135) return "F" + (vk - 111);
    return "Key " + vk;
  };

  // Keys that type text; the in-game key is then only active while the game has the focus.
  Fern.is_typing_key = (vk) => vk === 32 || (vk >= 48 && vk <= 90) || vk > 185;

  Fern.vk_from_event = function (event) {
    if (event.type === "mousedown" || event.type === "auxclick") {
      return { 1: 4, 3: 5, 4: 6 }[event.button] || 0;
    }
    const code = event.code || "";
    let m;
    if ((m = /^Key([A-Z])$/.exec(code))) return m[1].charCodeAt(0);
    if ((m = /^Digit([0-9])$/.exec(code))) return 48 + Number(m[1]);
    if ((m = /^Numpad([0-9])$/.exec(code))) return 96 + Number(m[1]);
    if ((m = /^F([0-9]{1,2})$/.exec(code))) {
      const n = Number(m[1]);
      if (n >= 1 && n <= 24) return 111 + n;
    }
    return by_code[code] || 0;
  };
})();
