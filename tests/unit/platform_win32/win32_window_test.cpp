// The main window on Win32: made where it is to stay, and told when the task bar starts again.
#include "platform/win32/win32_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace fernwalk {
namespace {

void pump_queued() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The rectangles the main windows of this thread were created with, as the system saw them.
std::vector<WindowRect> created_rects;

LRESULT CALLBACK note_creation(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
    wchar_t name[64] = {};
    GetClassNameW(reinterpret_cast<HWND>(wparam), name, 64);
    if (std::wstring(name) == L"FernwalkHelper") {
      created_rects.push_back({create->x, create->y, create->cx, create->cy});
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// A window made at one place and moved to another is rescaled by the system on the way when the
// two monitors' scaling differs, and its next save keeps the rescaled size. It is made at its
// place, and never reports another size or position.
TEST(Win32MainWindow, IsMadeAtItsPlace) {
  const WindowRect place{140, 90, 900, 640};
  std::vector<std::pair<int, int>> sizes;
  Win32WindowEvents events;
  events.on_resized = [&sizes](int width, int height) { sizes.emplace_back(width, height); };
  HHOOK hook = SetWindowsHookExW(WH_CBT, note_creation, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  created_rects.clear();
  Win32MainWindow window(GetModuleHandleW(nullptr), std::move(events), place);
  UnhookWindowsHookEx(hook);
  ASSERT_TRUE(window.created());
  pump_queued();

  EXPECT_EQ(created_rects, (std::vector<WindowRect>{place}));
  WindowRect now;
  ASSERT_TRUE(window.screen_rect(now));
  EXPECT_EQ(now, place);
  RECT client{};
  GetClientRect(window.handle(), &client);
  for (const auto& [width, height] : sizes) {
    EXPECT_EQ(width, client.right);
    EXPECT_EQ(height, client.bottom);
  }
}

// Explorer broadcasts "TaskbarCreated" when it starts again, with none of the icons programs had.
TEST(Win32MainWindow, HearsThatTheTaskBarStartedAgain) {
  int heard = 0;
  Win32WindowEvents events;
  events.on_taskbar_created = [&heard] { ++heard; };
  Win32MainWindow window(GetModuleHandleW(nullptr), std::move(events), {0, 0, 800, 600});
  ASSERT_TRUE(window.created());
  PostMessageW(window.handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  pump_queued();
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace fernwalk
