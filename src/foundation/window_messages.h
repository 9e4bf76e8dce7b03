// The private messages of the main window. The numbers are shared with other copies of the
// program (older and newer), so they are the same on every platform.
#pragma once

#include <cstdint>

namespace fernwalk {

inline constexpr std::uint32_t app_message_base = 0x8000;  // the system's WM_APP

inline constexpr std::uint32_t WM_TRAY = app_message_base + 10;
inline constexpr std::uint32_t WM_SHOW_MAIN = app_message_base + 11;
inline constexpr std::uint32_t WM_EXIT_APP = app_message_base + 12;
inline constexpr std::uint32_t WM_STEP_ASIDE = app_message_base + 13;
inline constexpr std::uint32_t WM_OVERLAY_REFRESH = app_message_base + 14;
inline constexpr std::uint32_t WM_MINIMAP_TOGGLE = app_message_base + 15;
inline constexpr std::uint32_t WM_NEWER_COPY = app_message_base + 16;
inline constexpr std::uint32_t WM_GAME_VIEW = app_message_base + 17;

// The system's close request (WM_CLOSE on Windows), posted by the page's "hide" command. Named
// apart because <windows.h> defines WM_CLOSE as a macro.
inline constexpr std::uint32_t WM_CLOSE_REQUEST = 0x0010;

}  // namespace fernwalk
