// What the game and the user do around the Windows program's mini-map and in-game view, for
// overlay_wine_test.py:
//   game LEFT TOP WIDTH HEIGHT   a stand-in for the game's window (run as a copy named like the
//                                game's process): shows it in front, says "running", then waits,
//                                saying "inactive CLASS" whenever it loses the activation (CLASS:
//                                the foreground window's class then) and "active" when it has it
//                                again
//   state                        one JSON line: the main window, the mini-map window with its
//                                region, the game's window and which of them is in front
//   front                        brings the game's window to the front
//   held VK                      exit 0 when another program holds VK as a hot key (alone)
//   hold VK                      holds VK as a hot key (alone), says "holding", then waits
//   key VK down|up               the key or mouse button goes down or up (SendInput)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr wchar_t game_class[] = L"FernwalkGameStandIn";

// The game's activation is told from its "running" line on.
bool game_said_running = false;

// The search goes by class name alone because the title is null, so a changed title does not
// matter. The result is null when no such window exists, and the JSON writers below turn that into
// null.
HWND game_window() { return FindWindowW(game_class, nullptr); }
HWND main_window() { return FindWindowW(L"FernwalkHelper", nullptr); }
HWND minimap_window() { return FindWindowW(L"FernwalkOverlay", nullptr); }

int run_game(int left, int top, int width, int height) {
  WNDCLASSEXW record{};
  record.cbSize = sizeof(record);
  record.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_DESTROY) PostQuitMessage(0);
    // What took the keyboard from the game, however briefly, once it runs.
    if (message == WM_ACTIVATE && game_said_running) {
      if (LOWORD(wparam) == WA_INACTIVE) {
        wchar_t name[64] = L"none";
        if (HWND front = GetForegroundWindow(); front != nullptr && front != window)
          GetClassNameW(front, name, 64);
        std::printf("inactive %ls\n", name);
      } else {
        std::printf("active\n");
      }
      std::fflush(stdout);
    }
    return DefWindowProcW(window, message, wparam, lparam);
  };
  record.hInstance = GetModuleHandleW(nullptr);
  record.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  record.lpszClassName = game_class;
  RegisterClassExW(&record);
  HWND window = CreateWindowExW(0, game_class, L"The Isle", WS_OVERLAPPEDWINDOW, left, top, width,
                                height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  std::printf("running\n");
  std::fflush(stdout);
  game_said_running = true;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// Writes edges, not a size: a window at 100,50 that is 200 wide and 100 high becomes
// [100,50,300,150]. The right and bottom edges lie just outside the window.
std::string rect_json(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

const char* boolean(bool value) { return value ? "true" : "false"; }

std::string main_json(HWND window) {
  if (window == nullptr) return "null";
  RECT r{};
  GetWindowRect(window, &r);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
  return std::string("{\"visible\":") + boolean(IsWindowVisible(window)) +
         ",\"rect\":" + rect_json(r) + ",\"popup\":" + boolean((style & WS_POPUP) != 0) +
         ",\"caption\":" + boolean((style & WS_CAPTION) == WS_CAPTION) +
         ",\"topmost\":" + boolean((extended & WS_EX_TOPMOST) != 0) + "}";
}

std::string minimap_json(HWND window) {
  if (window == nullptr) return "null";
  RECT r{};
  GetWindowRect(window, &r);
  std::string json =
      std::string("{\"visible\":") + boolean(IsWindowVisible(window)) + ",\"rect\":" + rect_json(r);
  // GetWindowRgn copies into a region that must already exist, hence the empty one. The copy
  // belongs to this function and is deleted below.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  // A window without a region gives ERROR, and the four region keys are then left out rather than
  // written as null.
  if (GetWindowRgn(window, region) != ERROR) {
    RECT box{};
    GetRgnBox(region, &box);
    // Region coordinates count from the window's own top left corner, not the screen's. For a box
    // [0,0,200,200] the points tested are (0,0), (199,100) and (200,100): a rounded shape leaves
    // out the first, holds the second and ends before the third.
    const int mid_y = (box.top + box.bottom) / 2;
    json += ",\"region\":" + rect_json(box) +
            ",\"corner_cut\":" + boolean(!PtInRegion(region, box.left, box.top)) +
            ",\"last_column_in\":" + boolean(PtInRegion(region, box.right - 1, mid_y)) +
            ",\"beyond_out\":" + boolean(!PtInRegion(region, box.right, mid_y));
  }
  DeleteObject(region);
  return json + "}";
}

std::string game_json(HWND window) {
  if (window == nullptr) return "null";
  RECT r{};
  GetWindowRect(window, &r);
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  // A client rectangle starts at 0,0, so its right and bottom are already width and height. Thus
  // "client" is left, top, width, height, while "rect" holds four edges.
  ClientToScreen(window, &origin);
  return "{\"rect\":" + rect_json(r) + ",\"client\":[" + std::to_string(origin.x) + "," +
         std::to_string(origin.y) + "," + std::to_string(client.right) + "," +
         std::to_string(client.bottom) + "]}";
}

int print_state() {
  const HWND main = main_window();
  const HWND minimap = minimap_window();
  const HWND game = game_window();
  const HWND front = GetForegroundWindow();
  // Null has to be tested first: the handle of a window that does not exist is null too, so with
  // nothing in front a missing main window would be reported as "main".
  const char* in_front = front == nullptr   ? "none"
                         : front == main    ? "main"
                         : front == game    ? "game"
                         : front == minimap ? "minimap"
                                            : "other";
  std::printf("{\"main\":%s,\"minimap\":%s,\"game\":%s,\"foreground\":\"%s\",\"screen\":[%d,%d]}\n",
              main_json(main).c_str(), minimap_json(minimap).c_str(), game_json(game).c_str(),
              in_front, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  return 0;
}

int held(UINT virtual_key) {
  // Finds out by trying: success means the key was free, so it is given back at once and the
  // answer is 1. A failure for another reason than an existing holder gives 2.
  if (RegisterHotKey(nullptr, 1, 0, virtual_key)) {
    UnregisterHotKey(nullptr, 1);
    return 1;
  }
  return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED ? 0 : 2;
}

int hold(UINT virtual_key) {
  if (!RegisterHotKey(nullptr, 1, 0, virtual_key)) return 1;
  std::printf("holding\n");
  std::fflush(stdout);
  // The hot key belongs to this thread and is released when the process ends, so the caller has to
  // end the process to free the key.
  Sleep(INFINITE);
  return 0;
}

int key(WORD virtual_key, bool down) {
  INPUT input{};
  // The two X buttons share one pair of flags, and mouseData tells which of them is meant. Each
  // run sends a single event, so a full press takes a "down" run and an "up" run.
  if (virtual_key == VK_XBUTTON1 || virtual_key == VK_XBUTTON2) {
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
    input.mi.mouseData = virtual_key == VK_XBUTTON1 ? XBUTTON1 : XBUTTON2;
  } else {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  }
  return SendInput(1, &input, sizeof(input)) == 1 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring action = argc > 1 ? argv[1] : L"";
  // The count includes the program's name and the action. A wrong number of arguments falls
  // through to the usage line and exit code 2.
  if (action == L"game" && argc == 6) {
    return run_game(_wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]));
  }
  if (action == L"state") return print_state();
  if (action == L"front") return SetForegroundWindow(game_window()) ? 0 : 1;
  if (action == L"held" && argc == 3) return held(static_cast<UINT>(_wtoi(argv[2])));
  if (action == L"hold" && argc == 3) return hold(static_cast<UINT>(_wtoi(argv[2])));
  if (action == L"key" && argc == 4) {
    // The key code is read as decimal: 119 is F8, while "0x77" would read as 0. Any word other
    // than "down" releases the key.
    return key(static_cast<WORD>(_wtoi(argv[2])), std::wstring(argv[3]) == L"down");
  }
  std::fprintf(stderr, "usage: overlay_driver game|state|front|held|hold|key ...\n");
  return 2;
}
