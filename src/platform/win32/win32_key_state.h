// The asynchronous key state on Win32: whether a key or mouse button is down now, whatever
// window has the focus. Nothing is hooked and no key is taken from the game.
#pragma once

#include <cstdint>

#include "platform/overlay_desktop.h"

namespace fernwalk {

class Win32KeyState : public KeyState {
 public:
  bool is_down(std::int32_t virtual_key) override;
};

}  // namespace fernwalk
