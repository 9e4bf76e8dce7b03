#include "platform/win32/win32_key_state.h"

#include <windows.h>

namespace fernwalk {

bool Win32KeyState::is_down(std::int32_t virtual_key) {
  if (virtual_key < 1 || virtual_key > 255) return false;
  // The high bit is the state now; the low bit (pressed since the last call) is shared with
  // every other caller in the session, so it means nothing here.
  return (static_cast<std::uint16_t>(GetAsyncKeyState(virtual_key)) & 0x8000u) != 0;
}

}  // namespace fernwalk
