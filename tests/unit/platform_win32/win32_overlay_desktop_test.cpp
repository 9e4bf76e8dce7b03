#include "platform/win32/win32_overlay_desktop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_game_view_window.h"
#include "platform/win32/win32_key_state.h"
#include "platform/win32/win32_minimap_window.h"

namespace fernwalk {
namespace {

using namespace std::chrono_literals;

// Runs the thread's messages until `condition` holds or `limit` has passed.
template <class Condition>
bool pump_until(Condition condition, std::chrono::milliseconds limit = 3000ms) {
  // The steady clock keeps the limit right when the system's time is set during a run.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each round drains the queue first, then asks the condition, then looks at the clock. The
  // condition is therefore asked at least once, even with a limit of zero, and it sees the effect
  // of every message dispatched in that round.
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Sleeps until input or a message arrives, but 20 ms at the longest: some conditions, such as
    // which window is in front, can become true without a message to this thread.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// The condition never holds, so the full time passes while messages keep being dispatched. A plain
// sleep would hold them back, and a second, unwanted report could not show itself.
void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

// A plain framed window of this process: the stand-in for the main window and for other
// programs' windows.
class StandIn {
 public:
  // Position and size are those of the whole window, frame included. With `visible` false the
  // window exists but is never shown.
  StandIn(const wchar_t* title, int x, int y, int width, int height, bool visible = true) {
    static const ATOM window_class = [] {
      WNDCLASSEXW record{};
      record.cbSize = sizeof(record);
      record.lpfnWndProc = DefWindowProcW;
      record.hInstance = GetModuleHandleW(nullptr);
      record.lpszClassName = L"FernwalkTestStandIn";
      return RegisterClassExW(&record);
    }();
    (void)window_class;
    window_ = CreateWindowExW(0, L"FernwalkTestStandIn", title, WS_OVERLAPPEDWINDOW, x, y, width,
                              height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (visible) ShowWindow(window_, SW_SHOWNORMAL);
  }
  ~StandIn() { DestroyWindow(window_); }
  // A copy would destroy the same window a second time.
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  HWND handle() const { return window_; }
  // The id is the handle's numeric value; the tests below turn a mini-map's id back into a handle
  // with the reverse casts.
  WindowId id() const { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window_)); }

 private:
  HWND window_ = nullptr;
};

// The file name of the running program without its folder. Each UTF-16 unit is cut to one char,
// which keeps ASCII names intact. Without a backslash the search gives npos, and npos + 1 wraps to
// 0, so the whole text would be returned.
std::string own_image_name() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string narrow;
  for (DWORD i = 0; i < length; ++i) narrow += static_cast<char>(path[i]);
  return narrow.substr(narrow.find_last_of('\\') + 1);
}

TEST(Win32MinimapWindow, PlacesItselfAndCutsItsRegionAsTheShapesSay) {
  Win32OverlayDesktop desktop(GetModuleHandleW(nullptr), nullptr, {});
  MinimapWindowFailure failure;
  std::unique_ptr<MinimapWindow> minimap_window = desktop.create_minimap_window(failure);
  ASSERT_NE(minimap_window, nullptr) << "system error " << failure.system_error;
  const HWND handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(minimap_window->id()));
  // Looks the window up by class and title together, so both texts are pinned here as well as the
  // id.
  EXPECT_EQ(FindWindowW(L"FernwalkOverlay", L"Fernwalk mini-map"), handle);
  // The mask leaves other extended styles out of the comparison; the three named ones must all be
  // set.
  EXPECT_EQ(GetWindowLongPtrW(handle, GWL_EXSTYLE) &
                (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
            WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  // Creation alone shows nothing; the window appears with show_at.
  EXPECT_FALSE(IsWindowVisible(handle));

  // The mini-map at the top-left and the bottom-right corner of a 1920 x 1080 monitor at 96 DPI
  // with a 260 pixel map: the window and the map square's rounded rectangle (radius 12).
  struct Case {
    const char* corner;
    WindowRect window;
    RoundedRect map;
  };
  // Both windows keep 16 pixels from the monitor's edges: at the bottom right 1444 + 460 = 1904 =
  // 1920 - 16 and 764 + 300 = 1064 = 1080 - 16. The map is given as left, top, right, bottom and
  // radius, counted from the window's own corner: 460 - 200 and 300 - 40 are both 260.
  const Case cases[] = {
      {"top left", {16, 16, 460, 300}, {0, 0, 260, 260, 12}},
      {"bottom right", {1444, 764, 460, 300}, {200, 40, 460, 300, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corner);
    minimap_window->show_at(c.window);
    minimap_window->set_shape({c.map});
    EXPECT_TRUE(IsWindowVisible(handle));
    RECT outer{};
    GetWindowRect(handle, &outer);
    EXPECT_EQ(outer.left, c.window.left);
    EXPECT_EQ(outer.top, c.window.top);
    EXPECT_EQ(outer.right - outer.left, c.window.width);
    EXPECT_EQ(outer.bottom - outer.top, c.window.height);
    WindowRect read;
    ASSERT_TRUE(minimap_window->screen_rect(read));
    EXPECT_EQ(read.left, c.window.left);
    EXPECT_EQ(read.width, c.window.width);

    // GetWindowRgn copies into a region that must already exist, hence the empty one. The copy
    // belongs to the test, which deletes it at the end of the round.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(handle, region), ERROR);
    RECT box{};
    GetRgnBox(region, &box);
    EXPECT_EQ(box.left, c.map.left);
    EXPECT_EQ(box.top, c.map.top);
    EXPECT_EQ(box.right, c.map.right);
    EXPECT_EQ(box.bottom, c.map.bottom);
    // The edges are probed at their middle, well away from the rounded corners.
    const int mid_x = (c.map.left + c.map.right) / 2;
    const int mid_y = (c.map.top + c.map.bottom) / 2;
    // The last column and row of the shape belong to it; the corners are cut round.
    EXPECT_TRUE(PtInRegion(region, c.map.right - 1, mid_y));
    EXPECT_TRUE(PtInRegion(region, mid_x, c.map.bottom - 1));
    // The right edge is exclusive: for the first case column 259 is inside and column 260 is not.
    EXPECT_FALSE(PtInRegion(region, c.map.right, mid_y));
    EXPECT_FALSE(PtInRegion(region, c.map.left, c.map.top));
    EXPECT_FALSE(PtInRegion(region, c.map.right - 1, c.map.bottom - 1));
    // The centre of the corner's circle. The corner point itself lies about 17 pixels from it (12
    // times the square root of 2), beyond the radius of 12, and is therefore cut away.
    EXPECT_TRUE(PtInRegion(region, c.map.left + 12, c.map.top + 12));
    DeleteObject(region);
  }

  // No shapes: nothing of the window is left.
  minimap_window->set_shape({});
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  // A window with no region set would give ERROR here and be shown whole. NULLREGION proves that
  // an empty region was set instead of the region being taken off.
  EXPECT_EQ(GetWindowRgn(handle, region), NULLREGION);
  DeleteObject(region);

  minimap_window->hide();
  EXPECT_FALSE(IsWindowVisible(handle));
}

TEST(Win32MinimapWindow, NeitherClosesNorActivatesAndRunsItsPageTasks) {
  Win32OverlayDesktop desktop(GetModuleHandleW(nullptr), nullptr, {});
  MinimapWindowFailure failure;
  std::unique_ptr<MinimapWindow> minimap_window = desktop.create_minimap_window(failure);
  ASSERT_NE(minimap_window, nullptr);
  const HWND handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(minimap_window->id()));

  // The default handling of WM_CLOSE destroys a window. Sent to a window of the same thread, both
  // messages are handled before SendMessageW returns, so the check below needs no pumping.
  SendMessageW(handle, WM_CLOSE, 0, 0);
  SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(handle));
  // MA_NOACTIVATE still delivers the click to the window but does not make it the active one, so a
  // click on the mini-map does not take the focus.
  EXPECT_EQ(SendMessageW(handle, WM_MOUSEACTIVATE, 0, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_NOACTIVATE);

  // Without a web view the page host shows nothing but still runs what is handed to it, later
  // and on this thread.
  bool ran = false;
  // The task holds `ran` by reference; the pump below waits for it, so the variable is still there
  // when the task runs.
  minimap_window->browser().dispatch([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(pump_until([&] { return ran; }));
}

TEST(Win32MinimapWindow, WebViewFailureLeavesNoWindowAndSuccessFitsItOnEverySize) {
  // A page that does nothing, so that creation can succeed without a web view runtime.
  struct PageHost : BrowserHost {
    void dispatch(std::function<void()>) override {}
    PageLanguage page_language() const override { return PageLanguage::script; }
    void post_to_page(const std::string&) override {}
    void add_document_script(const std::string&) override {}
    void set_receiver(PageReceiver&) override {}
    std::string source_url() const override { return {}; }
    void navigate(const std::string&) override {}
    void set_html(const std::string&) override {}
    void set_events(WebViewEvents&) override {}
    void set_visible(bool) override {}
    void focus() override {}
    void set_zoom(double) override {}
    void find_web_rtc(std::function<void(const WebRtcSupport&)>) override {}
  };

  {
    // The maker refuses, but it is called with a window that already exists. That window has to be
    // gone again once creation has returned null, and the maker's text has to come through
    // unchanged.
    MinimapBrowsers failing;
    failing.create = [](HWND parent, std::string& error_text) -> std::unique_ptr<BrowserHost> {
      EXPECT_TRUE(IsWindow(parent));
      error_text = "no runtime (error 0x80070002)";
      return nullptr;
    };
    Win32OverlayDesktop desktop(GetModuleHandleW(nullptr), nullptr, failing);
    MinimapWindowFailure failure;
    EXPECT_EQ(desktop.create_minimap_window(failure), nullptr);
    EXPECT_EQ(failure.kind, MinimapWindowFailure::Kind::web_view);
    EXPECT_EQ(failure.text, "no runtime (error 0x80070002)");
    // A null title matches every title, so no top-level window of this class may be left, whatever
    // it is called.
    EXPECT_EQ(FindWindowW(L"FernwalkOverlay", nullptr), nullptr);
  }

  int fits = 0;
  HWND parent_seen = nullptr;
  std::wstring background;
  MinimapBrowsers working;
  // Records what holds at the moment the web view would be made: its parent window and the
  // background variable. The buffer starts zeroed, so a variable that is not set reads as an empty
  // text.
  working.create = [&](HWND parent, std::string&) -> std::unique_ptr<BrowserHost> {
    parent_seen = parent;
    wchar_t value[16] = {};
    GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", value, 16);
    background = value;
    return std::make_unique<PageHost>();
  };
  working.fit = [&](BrowserHost&) { ++fits; };
  Win32OverlayDesktop desktop(GetModuleHandleW(nullptr), nullptr, working);
  MinimapWindowFailure failure;
  std::unique_ptr<MinimapWindow> minimap_window = desktop.create_minimap_window(failure);
  ASSERT_NE(minimap_window, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(parent_seen), minimap_window->id());
  // The transparent first background is the web view maker's to keep until its controller
  // exists: a variable of the window's own would be gone before the web view read it.
  EXPECT_EQ(background, L"");
  // Asked for its size, a variable that does not exist gives 0, so none is left behind after
  // creation either.
  EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr, 0), 0u);
  // Creation may already have fitted the page, so only the increase caused by show_at counts.
  const int before = fits;
  minimap_window->show_at({40, 40, 300, 200});
  EXPECT_GT(fits, before);
}

TEST(Win32OverlayDesktop, HotKeyHeldElsewhereFailsWithTheSystemsCodeAndOwnPressesArrive) {
  StandIn main_window(L"main", 100, 100, 300, 200);
  StandIn other_program(L"other", 100, 100, 300, 200);
  Win32OverlayDesktop desktop(GetModuleHandleW(nullptr), main_window.handle(), {});
  std::vector<std::int32_t> pressed;
  // The first handler receives the id of a pressed hot key, the second is for foreground changes,
  // which this test ignores.
  desktop.set_events({[&](std::int32_t id) { pressed.push_back(id); }, [] {}});

  // Another program holds F9 with Ctrl: ours cannot have it.
  ASSERT_TRUE(RegisterHotKey(other_program.handle(), 7, MOD_CONTROL, VK_F9));
  std::uint32_t error = 0;
  // The key and Ctrl alone make the clash: only this request carries the no-repeat flag, and it is
  // refused all the same.
  EXPECT_FALSE(desktop.register_hot_key(42, VK_F9, hot_key_control | hot_key_no_repeat, error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_HOTKEY_ALREADY_REGISTERED));
  UnregisterHotKey(other_program.handle(), 7);

  // Cleared, so that the code left by the refusal above cannot pass for one from the next call.
  error = 0;
  ASSERT_TRUE(desktop.register_hot_key(40, VK_F9, hot_key_no_repeat, error)) << error;
  // Registering the same id and key again is refused too, with the same code; the first
  // registration stays in force.
  EXPECT_FALSE(desktop.register_hot_key(40, VK_F9, hot_key_no_repeat, error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_HOTKEY_ALREADY_REGISTERED));

  // The main window's procedure hands WM_HOTKEY on; ids of others stay its own.
  EXPECT_TRUE(desktop.handle_overlay_message(WM_HOTKEY, 40, MAKELPARAM(0, VK_F9)));
  // Id 41 was never registered, so the message is not taken. The timer message below carries a
  // registered id but is no hot key, and is not taken either.
  EXPECT_FALSE(desktop.handle_overlay_message(WM_HOTKEY, 41, 0));
  EXPECT_FALSE(desktop.handle_overlay_message(WM_TIMER, 40, 0));
  // Exactly one entry: neither the refused registrations nor the two messages that were not taken
  // reached the handler.
  EXPECT_EQ(pressed, std::vector<std::int32_t>{40});

  // Given back, the key is free for others again.
  desktop.unregister_hot_key(40);
  // This would fail if the desktop still held F9, as a key combination has one holder at a time
  // even among windows of one process.
  EXPECT_TRUE(RegisterHotKey(other_program.handle(), 8, 0, VK_F9));
  UnregisterHotKey(other_program.handle(), 8);
}

TEST(Win32OverlayDesktop, ListsWindowsWithTheirProcessAndStateAndFindsProcessesByName) {
  StandIn small(L"small", 10, 10, 200, 150);
  StandIn large(L"large", 30, 40, 500, 400);
  StandIn hidden(L"hidden", 0, 0, 900, 700, false);
  StandIn minimized(L"minimized", 50, 50, 300, 300);
  ShowWindow(minimized.handle(), SW_MINIMIZE);
  // The flags keep place, size and activation as they are; only the move into the topmost band
  // remains.
  SetWindowPos(small.handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Win32OverlayDesktop desktop(GetModuleHandleW(nullptr), nullptr, {});

  const WindowProcessId self = GetCurrentProcessId();
  // The list is static so that the returned pointer stays valid after the call. Every call
  // replaces the list, which ends the life of the pointer returned before: finish with one entry
  // before finding the next.
  auto find = [&](const StandIn& window) -> const TopLevelWindow* {
    static std::vector<TopLevelWindow> windows;
    windows = desktop.top_level_windows();
    for (const TopLevelWindow& entry : windows) {
      if (entry.id == window.id()) return &entry;
    }
    return nullptr;
  };
  struct Case {
    const char* name;
    const StandIn& window;
    WindowRect rect;
    bool visible;
    bool minimized;
    bool topmost;
  };
  // The minimised window is checked after the loop, by its state alone: while minimised, its
  // rectangle is not the one it was created with.
  const Case cases[] = {
      {"small", small, {10, 10, 200, 150}, true, false, true},
      {"large", large, {30, 40, 500, 400}, true, false, false},
      {"hidden", hidden, {0, 0, 900, 700}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TopLevelWindow* entry = find(c.window);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->process, self);
    EXPECT_EQ(entry->rect.left, c.rect.left);
    EXPECT_EQ(entry->rect.top, c.rect.top);
    EXPECT_EQ(entry->rect.width, c.rect.width);
    EXPECT_EQ(entry->rect.height, c.rect.height);
    EXPECT_EQ(entry->visible, c.visible);
    EXPECT_EQ(entry->minimized, c.minimized);
    EXPECT_EQ(entry->topmost, c.topmost);
    // The direct question must agree with what the list says about the same window.
    EXPECT_EQ(desktop.window_topmost(c.window.id()), c.topmost);
  }
  const TopLevelWindow* iconic = find(minimized);
  ASSERT_NE(iconic, nullptr);
  EXPECT_TRUE(iconic->minimized);
  EXPECT_TRUE(desktop.window_minimized(minimized.id()));

  // The client area lies inside the frame, in screen pixels.
  WindowRect client;
  ASSERT_TRUE(desktop.client_rect(large.id(), client));
  RECT inner{};
  GetClientRect(large.handle(), &inner);
  POINT origin{0, 0};
  ClientToScreen(large.handle(), &origin);
  EXPECT_EQ(client.left, origin.x);
  EXPECT_EQ(client.top, origin.y);
  // GetClientRect always starts at 0, 0, so its right and bottom are the width and height.
  EXPECT_EQ(client.width, inner.right);
  EXPECT_EQ(client.height, inner.bottom);
  // The title bar puts the client area below the window's top of 40, and the side borders make it
  // narrower than the window's 500.
  EXPECT_GT(client.top, 40);
  EXPECT_LT(client.width, 500);

  EXPECT_EQ(desktop.window_process(large.id()), self);
  EXPECT_TRUE(desktop.is_own_window(large.id()));
  EXPECT_FALSE(desktop.is_own_window(no_window));
  // A window without an owner is its own root owner.
  EXPECT_EQ(desktop.root_owner(large.id()), large.id());
  EXPECT_TRUE(desktop.window_exists(large.id()));
  EXPECT_FALSE(desktop.window_exists(no_window));

  // This test program is a process like the game: found by its name in any case.
  std::string name = own_image_name();
  EXPECT_EQ(desktop.process_image_name(self), name);
  // Turns a to z into capitals: 'a' is 97 and 97 - 32 = 65 is 'A'. Digits, dots and underscores
  // stay as they are.
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  // Compared with 0 and not with this process's id, because another process of the same name may
  // be found first.
  EXPECT_NE(desktop.first_process_named(name), 0u);
  // 0 means no such process, so this expects that none of that name is running on the test
  // machine.
  EXPECT_EQ(desktop.first_process_named("TheIsleClient-Win64-Shipping.exe"), 0u);
}

TEST(Win32OverlayDesktop, ReportsEachForegroundChangeOnceWithoutTheSystemsHook) {
  StandIn first(L"first", 10, 10, 200, 150);
  StandIn second(L"second", 300, 10, 200, 150);
  SetForegroundWindow(first.handle());
  // The first window has to be in front before the desktop is made, so that the only change left
  // to report is the one to the second window.
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == first.handle(); }));

  Win32OverlayDesktop desktop(GetModuleHandleW(nullptr), first.handle(), {});
  int changes = 0;
  desktop.set_events({[](std::int32_t) {}, [&] { ++changes; }});
  EXPECT_EQ(desktop.foreground_window(), first.id());

  ASSERT_TRUE(desktop.set_foreground_window(second.id()));
  EXPECT_TRUE(pump_until([&] { return changes > 0; }));
  // The hook (where it works) and the poll both see the change: it counts once.
  pump_for(700ms);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(desktop.foreground_window(), second.id());
}

TEST(Win32OverlayDesktop, MonitorsAreTheScreenAt96Dpi) {
  Win32OverlayDesktop desktop(GetModuleHandleW(nullptr), nullptr, {});
  const MonitorInfo primary = desktop.primary_monitor();
  // Windows places the primary monitor's top-left corner at the origin of the screen coordinates.
  EXPECT_EQ(primary.full.left, 0);
  EXPECT_EQ(primary.full.top, 0);
  EXPECT_EQ(primary.full.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(primary.full.height, GetSystemMetrics(SM_CYSCREEN));
  // The work area leaves out task bars; without one it is as high as the monitor, hence "at most".
  EXPECT_LE(primary.work.height, primary.full.height);
  // 96 DPI is a scaling of 100 %, which the test expects of the screen it runs on.
  EXPECT_EQ(primary.dpi, 96);

  StandIn window(L"somewhere", 20, 20, 200, 100);
  EXPECT_EQ(desktop.monitor_of(window.id(), MonitorFallback::nearest).full.width,
            primary.full.width);
  // Far off every monitor: the primary one, or the nearest (here the same).
  StandIn lost(L"lost", -30000, -30000, 100, 100);
  EXPECT_EQ(desktop.monitor_of(lost.id(), MonitorFallback::primary).full.width, primary.full.width);
  // With no window to go by, the primary monitor is the answer.
  EXPECT_EQ(desktop.monitor_of(no_window, MonitorFallback::nearest).full.width, primary.full.width);
}

TEST(Win32GameViewWindow, FrameOpacityPlaceAndPlacementAreTheWindowsOwn) {
  StandIn main_window(L"Fernwalk", 100, 100, 640, 420);
  Win32GameViewWindow view(main_window.handle());
  const HWND handle = main_window.handle();

  EXPECT_TRUE(view.decorated());
  view.set_decorated(false);
  EXPECT_FALSE(view.decorated());
  EXPECT_NE(GetWindowLongPtrW(handle, GWL_STYLE) & WS_POPUP, 0);
  EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE) & WS_THICKFRAME, 0);

  // Opacity 50 % and 99 %, then fully opaque again: no layered window left.
  for (const std::uint8_t alpha : {std::uint8_t{127}, std::uint8_t{252}}) {
    // On the scale of 0 to 255, 50 % is 127.5 and 99 % is 252.45; without their fractions these
    // are 127 and 252.
    view.set_opacity(alpha);
    EXPECT_NE(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    BYTE read = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(handle, nullptr, &read, &flags));
    EXPECT_EQ(read, alpha);
    EXPECT_NE(flags & LWA_ALPHA, 0u);
  }
  // Full opacity takes the layered style off the window instead of setting an alpha of 255.
  view.set_opacity(255);
  EXPECT_EQ(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_LAYERED, 0);

  // Without a frame the window is exactly where the game's client area is, in the topmost band.
  view.move_to({50, 60, 800, 500});
  RECT outer{};
  GetWindowRect(handle, &outer);
  EXPECT_EQ(outer.left, 50);
  EXPECT_EQ(outer.top, 60);
  // Left plus width is 50 + 800, top plus height is 60 + 500.
  EXPECT_EQ(outer.right, 850);
  EXPECT_EQ(outer.bottom, 560);
  EXPECT_NE(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(view.dpi(), 96);

  view.set_decorated(true);
  EXPECT_TRUE(view.decorated());

  using Show = GameViewWindow::Show;
  using Shown = GameViewWindow::Shown;
  struct Case {
    const char* what;
    Show show;
    bool visible;
    Shown shown;
  };
  // The rows run in this order on the same window. The hidden one is expected to report maximised
  // because the row before it left the window maximised.
  const Case cases[] = {
      {"normal", Show::normal_quietly, true, Shown::normal},
      {"maximised", Show::maximized, true, Shown::maximized},
      {"hidden while maximised", Show::hidden, false, Shown::maximized},
      {"minimised", Show::minimized_quietly, true, Shown::minimized},
  };
  // The rectangle the window returns to when restored. It must read back the same in every state,
  // also while the window is maximised, hidden or minimised.
  const WindowRect normal{120, 80, 700, 450};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.set_placement(normal, c.show);
    // A minimised window still counts as visible for IsWindowVisible, so only the hidden row
    // expects false.
    EXPECT_EQ(IsWindowVisible(handle) != FALSE, c.visible);
    const GameViewWindow::Placement placement = view.placement();
    EXPECT_EQ(placement.shown, c.shown);
    EXPECT_EQ(placement.normal.left, normal.left);
    EXPECT_EQ(placement.normal.top, normal.top);
    EXPECT_EQ(placement.normal.width, normal.width);
    EXPECT_EQ(placement.normal.height, normal.height);
  }

  // Behind another window in the stacking order: directly below it.
  view.set_placement(normal, Show::normal_quietly);
  SetWindowPos(handle, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  StandIn game(L"game", 0, 0, 400, 300);
  view.place_behind(game.id());
  // GW_HWNDNEXT is the next window below in the stacking order.
  EXPECT_EQ(GetWindow(game.handle(), GW_HWNDNEXT), handle);
}

TEST(Win32KeyState, SeesKeysAndMouseButtonsGoDownAndUp) {
  StandIn window(L"input", 10, 10, 200, 150);
  SetForegroundWindow(window.handle());
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == window.handle(); }));
  // Wine takes the key state from the X server when one of its windows gets the focus: let that
  // pass before the keys go down, or it would let them up again.
  pump_for(300ms);
  Win32KeyState keys;
  struct Case {
    const char* what;
    std::int32_t virtual_key;
    INPUT down;
    INPUT up;
  };
  INPUT key_down{};
  key_down.type = INPUT_KEYBOARD;
  key_down.ki.wVk = VK_F13;
  // The release is the press with one flag added. For the mouse below the flag is replaced
  // instead, as press and release are separate flags there, while mouseData goes on naming the
  // button.
  INPUT key_up = key_down;
  key_up.ki.dwFlags = KEYEVENTF_KEYUP;
  INPUT button_down{};
  button_down.type = INPUT_MOUSE;
  button_down.mi.dwFlags = MOUSEEVENTF_XDOWN;
  button_down.mi.mouseData = XBUTTON1;
  INPUT button_up = button_down;
  button_up.mi.dwFlags = MOUSEEVENTF_XUP;
  const Case cases[] = {
      {"F13", VK_F13, key_down, key_up},
      {"first extra mouse button", VK_XBUTTON1, button_down, button_up},
  };
  // Taken by value, because SendInput wants a pointer to non-const input and the table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(keys.is_down(c.virtual_key));
    ASSERT_EQ(SendInput(1, &c.down, sizeof(INPUT)), 1u);
    // SendInput only puts the event into the system's input stream, so the new state may show a
    // little later.
    EXPECT_TRUE(pump_until([&] { return keys.is_down(c.virtual_key); }));
    // The release also leaves the system's key state as it was found, for whatever runs next.
    ASSERT_EQ(SendInput(1, &c.up, sizeof(INPUT)), 1u);
    EXPECT_TRUE(pump_until([&] { return !keys.is_down(c.virtual_key); }));
  }
  // 0 is no virtual key and 256 is past the last one-byte code; both read as not down.
  EXPECT_FALSE(keys.is_down(0));
  EXPECT_FALSE(keys.is_down(256));
}

}  // namespace
}  // namespace fernwalk
