// Keys by Windows virtual-key code on X11: the one table from virtual-key codes to X keysyms,
// global hot keys as passive grabs on the root window, and the asynchronous state of keys and
// mouse buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/overlay_desktop.h"

namespace fernwalk {

// The X keysym of a keyboard virtual-key code, or 0 when the table has none (mouse buttons,
// unassigned codes). Letters give their lower-case keysym, which is what the key's code carries.
std::uint32_t keysym_of_virtual_key(std::uint32_t virtual_key);

// The X pointer button (1 left, 2 middle, 3 right, 8 and 9 the extra buttons) of a mouse
// virtual-key code (1, 4, 2, 5, 6), or 0 when it is not one.
unsigned button_of_virtual_key(std::uint32_t virtual_key);

// Global hot keys: passive grabs of the key on the root window, one for each combination of the
// lock modifiers (Caps Lock, Num Lock) so that the key works whatever their state. A press calls
// the handler with the hot key's id on the window thread. Window thread only.
class X11HotKeys {
 public:
  explicit X11HotKeys(std::function<void(std::uint32_t id)> pressed);
  ~X11HotKeys();
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  // Grabs `virtual_key` with `modifiers` (hot_key_* bits, Alt 0x1 and Super 0x8 besides) as hot key
  // `id`, replacing what `id` had. False when the key cannot be grabbed: 0 in `error` for a key the
  // table does not know or the keyboard lacks, otherwise the X error (BadAccess, 10, when another
  // client holds it).
  bool add(std::uint32_t id, std::uint32_t virtual_key, std::uint32_t modifiers,
           std::uint32_t& error);
  // Releases hot key `id`; nothing happens when it is not held.
  void remove(std::uint32_t id);

 private:
  struct Filter;
  struct Grab {
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask, without the lock bits
    bool no_repeat = false;
  };
  void ungrab(const Grab& grab);

  std::function<void(std::uint32_t)> pressed_;
  std::map<std::uint32_t, Grab> grabs_;
  std::set<unsigned> down_;  // keycodes pressed and not yet released
  unsigned num_lock_mask_ = 0;
};

// The asynchronous state of keys and mouse buttons, whatever window has the focus, read on an X
// connection of its own: callable from any thread (one at a time inside), never from the window
// thread's connection.
class X11KeyState : public KeyState {
 public:
  // Opens the connection to the display GTK uses (or $DISPLAY); null when it cannot.
  static std::unique_ptr<X11KeyState> open(const char* display_name);
  ~X11KeyState() override;
  X11KeyState(const X11KeyState&) = delete;
  X11KeyState& operator=(const X11KeyState&) = delete;

  // True while the key or mouse button of `virtual_key` is held down. The generic Shift,
  // Control and Alt codes are down when either side is.
  bool is_down(std::int32_t virtual_key) override;

 private:
  X11KeyState() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::mutex mutex_;
};

}  // namespace fernwalk
