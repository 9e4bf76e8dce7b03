// What a WM_GAME_VIEW message asks of the in-game view, carried as the message's wParam. The
// numbers travel through the window system, so each keeps its value.
#pragma once

#include <cstdint>

namespace fernwalk {

enum class GameViewAction : std::uintptr_t {
  Close = 0,  // the user closed it: the game gets the focus back
  Open = 1,
  CheckFocus = 2,     // the main window lost the focus: close when another program took it
  ApplySettings = 3,  // the key, opacity or scale changed, or the DPI
  UpdateHotKeys = 4,  // the foreground window changed: hold or let go of the hot keys
};

inline constexpr std::uintptr_t wparam_of(GameViewAction action) {
  return static_cast<std::uintptr_t>(action);
}

}  // namespace fernwalk
