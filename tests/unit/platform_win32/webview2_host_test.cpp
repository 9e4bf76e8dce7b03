// The Windows web view's creation, loader and task queue, as far as they run without a
// WebView2 Runtime (wine has none): the failure that a machine without the runtime reports, the
// loader's checks, and the window thread's tasks.
#include "platform/win32/webview2_host.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files.h"
#include "foundation/utf16.h"
#include "platform/win32/webview2_loader.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

// Runs the thread's message loop until `finished` holds; false when it never does (a safety
// net against a hung test, not a measure of speed).
bool pump_until(const std::function<bool()>& finished) {
  const ULONGLONG give_up = GetTickCount64() + 60000;
  while (!finished()) {
    if (GetTickCount64() > give_up) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// Also runs what is already queued, to see that nothing more arrives.
void pump_a_while() {
  int rounds = 0;
  pump_until([&] { return ++rounds > 10; });
}

std::string environment_variable(const wchar_t* name) {
  wchar_t value[512] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 512);
  if (length == 0 || length >= 512) return {};
  std::string text;
  for (DWORD i = 0; i < length; ++i) text += static_cast<char>(value[i]);
  return text;
}

class WebView2HostTest : public ::testing::Test {
 protected:
  WebView2HostTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A message-only window: the tests run without a display.
    parent = CreateWindowExW(0, L"STATIC", L"Fernwalk test", 0, 0, 0, 400, 300, HWND_MESSAGE,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~WebView2HostTest() override {
    DestroyWindow(parent);
    CoUninitialize();
  }

  HWND parent = nullptr;
  testing::TempFolder data;
};

TEST_F(WebView2HostTest, WithoutARuntimeCreationReportsWhyOnceFromTheMessageLoop) {
  ASSERT_NE(parent, nullptr);
  SetEnvironmentVariableW(L"FERN_WEBVIEW_DATA", L"C:\\fernwalk-test\\web");
  // What a program with another SDK left behind, and a file that only looks alike.
  ASSERT_TRUE(write_file(join_path(data.path(), "WebView2Loader-1.0.1.1.dll"), "older"));
  ASSERT_TRUE(write_file(join_path(data.path(), "WebView2Loader-notes.txt"), "mine"));
  for (const bool minimap : {false, true}) {
    SCOPED_TRACE(minimap ? "mini-map" : "main");
    int reports = 0;
    bool had_host = true;
    WebView2Failure failure;
    WebView2Options options;
    options.loader_folder = data.path();
    options.minimap = minimap;
    create_webview2(parent, options,
                    [&](std::unique_ptr<WebView2BrowserHost> host, const WebView2Failure& why) {
                      ++reports;
                      had_host = host != nullptr;
                      failure = why;
                    });
    EXPECT_EQ(reports, 0);  // never from inside the call
    ASSERT_TRUE(pump_until([&] { return reports > 0; }));
    pump_a_while();
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(had_host);
    EXPECT_EQ(failure.text, "no WebView2 Runtime is installed (error 0x80070002)");
    EXPECT_TRUE(failure.runtime_missing);
    // The transparent background's variable does not outlive the creation.
    EXPECT_EQ(environment_variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR"), "");
  }
  SetEnvironmentVariableW(L"FERN_WEBVIEW_DATA", nullptr);

  // The loader that was used is the one the program carries, in the data folder.
  std::string placed;
  ASSERT_TRUE(read_file(join_path(data.path(), webview2_loader_file_name()), placed));
  EXPECT_EQ(placed, std::string(embedded_webview2_loader()));
  EXPECT_FALSE(is_file(join_path(data.path(), "WebView2Loader-1.0.1.1.dll")));
  EXPECT_TRUE(is_file(join_path(data.path(), "WebView2Loader-notes.txt")));
}

TEST_F(WebView2HostTest, TheLoaderIsWrittenWhenMissingOrDifferentAndLoadedOnlyAsCarried) {
  const std::string carried(embedded_webview2_loader());
  ASSERT_GT(carried.size(), 100000u);
  ASSERT_EQ(carried.substr(0, 2), "MZ");

  std::string planted = carried;
  planted[planted.size() / 2] ^= 0x55;
  struct Case {
    std::string name;
    std::optional<std::string> before;  // what the file holds first
  };
  const Case cases[] = {{"missing", std::nullopt},
                        {"the same", carried},
                        {"changed inside", planted},
                        {"cut short", carried.substr(0, 4096)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = data / (c.name + ".dll");
    if (c.before) {
      ASSERT_TRUE(write_file(path, *c.before));
    }
    std::string error;
    HMODULE library = load_checked_library(path, carried, error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(GetProcAddress(library, "CreateCoreWebView2EnvironmentWithOptions"), nullptr);
    std::string now;
    ASSERT_TRUE(read_file(path, now));
    EXPECT_TRUE(now == carried);
    FreeLibrary(library);
  }
}

TEST_F(WebView2HostTest, ALoaderThatCannotBeReplacedIsNotLoaded) {
  const std::string carried(embedded_webview2_loader());
  const std::string path = data / "held.dll";
  ASSERT_TRUE(write_file(path, "planted"));
  // Another program holds the planted file open and lets nobody else write or replace it.
  const std::u16string wide_path = utf8_to_wide(path, InvalidUnicode::Replace);
  HANDLE held =
      CreateFileW(reinterpret_cast<const wchar_t*>(wide_path.c_str()), GENERIC_READ,
                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string error;
  EXPECT_EQ(load_checked_library(path, carried, error), nullptr);
  EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
  CloseHandle(held);

  // Nothing is looked for along the search path.
  for (const std::string relative : {"WebView2Loader.dll", "data\\WebView2Loader.dll", "\\x.dll"}) {
    error.clear();
    EXPECT_EQ(load_checked_library(relative, carried, error), nullptr);
    EXPECT_EQ(error, "the WebView2 loader needs a full path, not \"" + relative + "\"");
  }
  EXPECT_FALSE(is_file("WebView2Loader.dll"));

  // Bytes that are no program at all are written, checked, and refused by the system.
  error.clear();
  EXPECT_EQ(load_checked_library(data / "text.dll", "not a program", error), nullptr);
  EXPECT_EQ(error.rfind("cannot load " + data / "text.dll" + ": ", 0), 0u) << error;
}

TEST_F(WebView2HostTest, TasksRunInOrderOnTheThreadThatMadeTheQueue) {
  std::shared_ptr<WebView2Tasks> tasks = WebView2Tasks::create();
  ASSERT_NE(tasks, nullptr);
  const DWORD window_thread = GetCurrentThreadId();
  std::vector<int> ran;
  bool all_on_window_thread = true;
  auto task = [&](int number) {
    return [&, number] {
      all_on_window_thread = all_on_window_thread && GetCurrentThreadId() == window_thread;
      ran.push_back(number);
    };
  };
  tasks->post(task(1));
  std::thread other([&] {
    for (int number = 2; number <= 50; ++number) tasks->post(task(number));
  });
  other.join();
  // A task that queues another: it runs after everything queued before it.
  tasks->post([&] {
    ran.push_back(51);
    tasks->post(task(53));
  });
  tasks->post(task(52));
  ASSERT_TRUE(pump_until([&] { return ran.size() == 53; }));
  std::vector<int> expected;
  for (int number = 1; number <= 53; ++number) expected.push_back(number);
  EXPECT_EQ(ran, expected);
  EXPECT_TRUE(all_on_window_thread);

  // Tasks still queued when the queue goes are dropped, never run.
  tasks->post(task(99));
  tasks.reset();
  pump_a_while();
  EXPECT_EQ(ran.size(), 53u);
}

TEST(WebView2ErrorText, NamesTheFailureAndItsCode) {
  EXPECT_EQ(webview2_error_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)),
            "no WebView2 Runtime is installed (error 0x80070002)");
  EXPECT_EQ(webview2_error_text(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)),
            "the browser data folder is in use by web views with other settings "
            "(error 0x8007139F)");
  // Other codes: the system's sentence, then the code.
  const std::string denied = webview2_error_text(E_ACCESSDENIED);
  EXPECT_GT(denied.size(), std::string(" (error 0x80070005)").size()) << denied;
  EXPECT_EQ(denied.substr(denied.size() - 19), " (error 0x80070005)");
  EXPECT_EQ(denied.find('\n'), std::string::npos);
  EXPECT_EQ(webview2_error_text(static_cast<HRESULT>(0xA0BC0123)), "error 0xA0BC0123");
}

TEST(WebView2Failures, OnlyPassingOnesAreTriedAgainAndOnlyAMissingRuntimeOffersTheDownload) {
  struct Case {
    HRESULT result;
    bool passing;
    bool runtime_missing;
  };
  const Case cases[] = {
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false, true},
      // A runtime that was uninstalled (the loader's registration is still there).
      {HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED), false, true},
      // The data folder is used by web views made with other settings: again would not help.
      {HRESULT_FROM_WIN32(ERROR_INVALID_STATE), false, false},
      {E_ABORT, false, false},
      // The browser of the copy before may still hold the folder, or the system is busy.
      {E_ACCESSDENIED, true, false},
      {HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), true, false},
      {E_FAIL, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(webview2_error_text(c.result));
    EXPECT_EQ(webview2_failure_is_passing(c.result), c.passing);
    EXPECT_EQ(webview2_runtime_missing(c.result), c.runtime_missing);
  }
  EXPECT_EQ(webview2_error_text(HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)),
            "no WebView2 Runtime is installed (error 0x8007064E)");
}

// A browser of the copy before (after an update or a recovery restart) takes seconds to let go
// of the data folder: back-to-back attempts would all fail within a moment. The waits grow, span
// several seconds before the last attempt, and none keeps the player waiting long.
TEST(WebView2Failures, AttemptsAreSpreadOverSeconds) {
  std::uint32_t total = 0;
  std::uint32_t previous = 0;
  for (int failed = 1; failed < webview2_creation_attempts; ++failed) {
    const std::uint32_t delay = webview2_retry_delay_ms(failed);
    EXPECT_GE(delay, previous) << failed;
    EXPECT_LE(delay, 4000u) << failed;
    previous = delay;
    total += delay;
  }
  EXPECT_GE(webview2_retry_delay_ms(1), 250u);
  EXPECT_GE(total, 5000u);
}

TEST(WebView2UserDataFolder, ComesFromTheVariableUpTo260Characters) {
  SetEnvironmentVariableW(L"FERN_WEBVIEW_DATA", L"C:\\Users\\me\\AppData\\Local\\Fernwalk\\web");
  EXPECT_EQ(webview2_user_data_folder(), "C:\\Users\\me\\AppData\\Local\\Fernwalk\\web");

  // Longer than a path may be: the web view's own default, the roaming folder and the
  // program's file name.
  const std::wstring long_folder = L"C:\\" + std::wstring(258, L'x');
  ASSERT_EQ(long_folder.size(), 261u);
  SetEnvironmentVariableW(L"FERN_WEBVIEW_DATA", long_folder.c_str());
  const std::string fallback = webview2_user_data_folder();
  SetEnvironmentVariableW(L"FERN_WEBVIEW_DATA", nullptr);
  EXPECT_EQ(webview2_user_data_folder(), fallback);
  const std::string program = "\\unit_platform_win32_webview2_host_test.exe";
  ASSERT_GT(fallback.size(), program.size());
  EXPECT_EQ(fallback.substr(fallback.size() - program.size()), program);
}

}  // namespace
}  // namespace fernwalk
