#include "bridge/commands.h"
#include "foundation/program_info.h"
#include "foundation/window_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/host_object.h"
#include "bridge/replies.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/game_view_action.h"
#include "gameconfig/backups.h"
#include "support/app_fixture.h"

namespace fernwalk {
namespace {

using testing::AppFixture;
using testing::FakeDesktopWindow;
using testing::GameConfigFolder;
using Post = FakeDesktopWindow::Post;

// What Engine.ini holds once logging is applied to an empty file with KeepLogFiles at -1: the
// heading and two lines, with Windows line ends.
const std::string applied_lines =
    "[Core.Log]\r\nLogNetPlayerMovement=VeryVerbose\r\nLogPlayerController=Verbose\r\n";

// Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void. After a failed
// parse the test goes on with whatever the value then holds.
JsonValue parsed(const std::string& text) {
  JsonValue value;
  EXPECT_TRUE(parse_json(text, value)) << text;
  return value;
}

// Asked from a second thread, so that the recursive lock's owner does not simply take it again.
bool held_elsewhere(std::recursive_mutex& lock) {
  // Written by the helper thread and read after join(), which orders the two, so a plain bool is
  // enough.
  bool taken = false;
  std::thread([&] {
    taken = lock.try_lock();
    // A mutex has to be released by the thread that took it, so this cannot wait until after the
    // join.
    if (taken) lock.unlock();
  }).join();
  return !taken;
}

// Adds short forms for sending a command and reading back its results to the shared app fixture.
// The helpers work on the fixture's own context, so a test that builds another context calls
// handle_command itself.
class Commands : public AppFixture {
 protected:
  std::string command(std::string_view request) { return handle_command(context, request); }
  // Runs a command that must answer with the host object as it is after the change.
  std::string expect_host_reply(const std::string& request) {
    const std::string reply = command(request);
    // The expected text is built after the command has run, so a reply made before the change was
    // stored would differ from it.
    EXPECT_EQ(reply, reply_host(context)) << request;
    return reply;
  }
  JsonValue host() { return parsed(host_object(context)); }
  // Gives an empty value for a missing key, so lookups can be nested without a null check. The
  // result points into the value passed in: with a temporary such as host(), use it within the
  // same expression or copy it.
  const JsonValue& member(const JsonValue& value, std::string_view key) {
    // Static because a reference to it is returned and has to outlive the call.
    static const JsonValue absent;
    const JsonValue* found = get_member(value, key);
    return found != nullptr ? *found : absent;
  }
  // Tasks for the mini-map wait in its queue until they are run, so they are run before the
  // scripts are read.
  std::vector<std::string> minimap_scripts() {
    minimap.run_pending();
    return minimap.scripts();
  }
};

TEST_F(Commands, CallsFromOffTheSiteChangeNothing) {
  page.set_source_url("https://elsewhere.example/app/");
  // Known commands, an unknown one and text that is not JSON all get the same answer, which shows
  // that the source is checked before the request is parsed.
  for (const char* request : {R"(["setTopmost",{"on":true}])", R"(["exit"])", R"(["update"])",
                              R"(["nonsense"])", "not json"}) {
    EXPECT_EQ(command(request), R"({"ok":false,"error":"not allowed"})") << request;
  }
  EXPECT_FALSE(settings.AlwaysOnTop);
  EXPECT_TRUE(window.posts().empty());
  EXPECT_EQ(workers_started, 0);
  EXPECT_FALSE(std::filesystem::exists(file.settings_path));

  state.windows.main_web_view = nullptr;  // no web view: no source, no service
  EXPECT_EQ(command(R"(["exit"])"), R"({"ok":false,"error":"not allowed"})");
}

TEST_F(Commands, MalformedAndUnknownRequestsAreRefused) {
  // A request has to be an array whose first element is a string. An object, a bare string, an
  // empty array and a nested array all fail on that shape, before a command name is looked up.
  for (const char* request : {"", "not json", "{}", R"({"name":"exit"})", "[]", "[1]", "[null]",
                              R"([["exit"]])", R"("exit")"}) {
    EXPECT_EQ(command(request), R"({"ok":false,"error":"bad request"})") << request;
  }
  // These have the right shape but no matching command. Names are compared with their letter case,
  // so "Exit" and "setlogging" are unknown, and an empty string counts as a name like any other.
  for (const char* request : {R"(["nope"])", R"(["Exit"])", R"(["setlogging",{}])", R"([""])"}) {
    EXPECT_EQ(command(request), R"({"ok":false,"error":"unknown command"})") << request;
  }
  EXPECT_TRUE(window.posts().empty());
}

TEST_F(Commands, SimpleCommandsPostToTheMainWindow) {
  struct Case {
    const char* request;
    Post post;
  };
  // The parameters may be left out: gameView without a usable "open" closes the view. Elements
  // after the parameters are ignored, as the hide row shows. The three settings commands post as
  // well as save, so that the windows take up the new values.
  const Case cases[] = {
      {R"(["gameView",{"open":true}])", {WM_GAME_VIEW, wparam_of(GameViewAction::Open)}},
      {R"(["gameView"])", {WM_GAME_VIEW, wparam_of(GameViewAction::Close)}},
      {R"(["gameView",{"open":1}])",
       {WM_GAME_VIEW, wparam_of(GameViewAction::Close)}},  // not a boolean: the default
      {R"(["hide",null,"ignored"])", {WM_CLOSE_REQUEST, 0}},
      {R"(["exit"])", {WM_EXIT_APP, 0}},
      {R"(["setOverlayMenus"])", {WM_OVERLAY_REFRESH, 0}},
      {R"(["setOverlay"])", {WM_OVERLAY_REFRESH, 0}},
      {R"(["setGameView"])", {WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings)}},
  };
  for (const Case& c : cases) {
    // The posts are compared as a whole list, so those of the row before have to go first.
    window.clear_posts();
    // Some of these commands answer with a plain ok and others with the host object, so just the
    // "ok" member they share is checked.
    EXPECT_EQ(parsed(command(c.request)).members.at("ok").boolean, true) << c.request;
    EXPECT_EQ(window.posts(), std::vector<Post>{c.post}) << c.request;
  }
  // Before the main window exists there is nobody to tell, and nothing breaks.
  state.windows.main_window = nullptr;
  window.clear_posts();
  EXPECT_EQ(command(R"(["exit"])"), reply_ok());
  EXPECT_TRUE(window.posts().empty());
}

TEST_F(Commands, AtomicSwitchesTakeTheirParameterOrTheDefault) {
  EXPECT_EQ(command(R"(["setBackgroundUpdates",{"on":true}])"), reply_ok());
  EXPECT_TRUE(state.page.background_updates);
  // A missing "on" means off, so this call undoes the one before it rather than leaving the switch
  // alone.
  EXPECT_EQ(command(R"(["setBackgroundUpdates"])"), reply_ok());
  EXPECT_FALSE(state.page.background_updates);

  struct Case {
    const char* params;
    std::int32_t key;
    bool on;
  };
  // The key's fraction is cut off, so 7.9 gives 7. The values 0, 256, -0.5 and 1e300 are refused
  // rather than clamped, and the key stays 5, as it does for text or null. The switch is read
  // separately: a bad key does not stop "on" from being applied, and anything but a boolean turns
  // it off.
  const Case cases[] = {
      {R"({"vk":65,"on":true})", 65, true}, {R"({"vk":0,"on":true})", 5, true},
      {R"({"vk":256,"on":true})", 5, true}, {R"({"vk":-0.5})", 5, false},
      {R"({"vk":7.9,"on":true})", 7, true}, {R"({"vk":"65","on":"yes"})", 5, false},
      {R"({"vk":1e300})", 5, false},        {"null", 5, false},
  };
  for (const Case& c : cases) {
    // The key starts at 5 so that a refused one can be seen to stay, and the switch starts
    // opposite to the expected value so that the command has to write it.
    state.push_to_talk.ptt_key = 5;
    state.push_to_talk.ptt_enabled = !c.on;
    EXPECT_EQ(command(std::string(R"(["setPushToTalk",)") + c.params + "]"), reply_ok());
    EXPECT_EQ(state.push_to_talk.ptt_key, c.key) << c.params;
    EXPECT_EQ(state.push_to_talk.ptt_enabled, c.on) << c.params;
  }
  EXPECT_TRUE(window.posts().empty());
}

TEST_F(Commands, TwoUpdatesStartOneWorker) {
  EXPECT_EQ(command(R"(["update"])"), reply_ok());
  // Even a forced update does not start a second worker while the first one counts as running.
  EXPECT_EQ(command(R"(["update",{"force":true}])"), reply_ok());
  EXPECT_EQ(workers_started, 1);
  EXPECT_TRUE(state.update_running);

  // The test clears the flag in the worker's place; until that happens, further update commands
  // are answered with ok and start nothing.
  state.update_running = false;  // the worker has ended
  command(R"(["update"])");
  EXPECT_EQ(workers_started, 2);
}

TEST_F(Commands, VoiceGoesToTheMiniMapWithAtMostEightShortPeerNames) {
  state.minimap.minimap_ready = true;
  state.minimap.minimap_shown = true;
  const std::string fifty(50, 'n');
  struct Case {
    std::string params;
    std::string message;
  };
  const Case cases[] = {
      {R"({"on":true,"muted":true,"peers":["1","2","3","4","5","6","7","8","9","10"]})",
       R"({"t":"voice","on":true,"me":false,"muted":true,"peers":["1","2","3","4","5","6","7","8"]})"},
      {R"({"me":true,"peers":[1,"a",null,"b"]})",
       R"({"t":"voice","on":false,"me":true,"muted":false,"peers":["a","b"]})"},
      // Non-strings count among the first eight, so fewer may remain.
      {R"({"peers":[1,2,3,4,5,6,7,8,"late"]})",
       R"({"t":"voice","on":false,"me":false,"muted":false,"peers":[]})"},
      {R"({"peers":[")" + fifty + R"("]})",
       R"({"t":"voice","on":false,"me":false,"muted":false,"peers":[")" + fifty.substr(0, 40) +
           R"("]})"},
      {R"({"on":"yes","peers":"everyone"})",
       R"({"t":"voice","on":false,"me":false,"muted":false,"peers":[]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command(R"(["overlayVoice",)" + c.params + "]"), reply_ok());
  }
  const std::vector<std::string> scripts = minimap_scripts();
  ASSERT_EQ(scripts.size(), std::size(cases));
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i],
              "window.__fernHost&&window.__fernHost.receive([" + cases[i].message + "]);");
  }
  EXPECT_TRUE(page.scripts().empty());
}

TEST_F(Commands, GroupIsSentBackNormalisedAndOnlyWhenItIsAList) {
  state.minimap.minimap_ready = true;
  state.minimap.minimap_shown = true;
  EXPECT_EQ(command(R"(["overlayGroup",{"members":[{"x":5}]}])"), reply_ok());
  EXPECT_EQ(command(R"(["overlayGroup",{"members":[{"z":"a\"b","b":[true,null,-1.005]},3]}])"),
            reply_ok());
  EXPECT_EQ(command(R"(["overlayGroup",{}])"), reply_ok());
  EXPECT_EQ(command(R"(["overlayGroup",{"members":{"x":5}}])"), reply_ok());
  EXPECT_EQ(command(R"(["overlayGroup"])"), reply_ok());
  const std::string open = "window.__fernHost&&window.__fernHost.receive([";
  EXPECT_EQ(minimap_scripts(),
            (std::vector<std::string>{
                open + R"({"t":"group","members":[{"x":5.00}]}]);)",
                open + R"({"t":"group","members":[{"b":[true,null,-1.00],"z":"a\"b"},3.00]}]);)",
            }));
}

// The preview's timer thread outlives the command, so it gets state that lives as long as the
// process, as the real state does.
TEST(CommandsPreview, PreviewsForTheClampedTimeAndLooksAgainAfterwards) {
  static AppState& state = *new AppState();
  static FakeDesktopWindow& window = *new FakeDesktopWindow();
  static testing::FakeWebHost& page = *new testing::FakeWebHost();
  testing::GameConfigFolder game;
  SettingsFile file = make_settings_file(game.temp / "data");
  Settings settings;
  Session session;
  IniManager ini(game.context, settings, file, state.state_lock);
  AppContext context{state, file, settings, session, ini, "", [](const std::string&) {}, [] {}};
  page.set_source_url(site_base_url);
  state.windows.main_web_view = &page;
  state.windows.main_window = &window;

  struct Case {
    const char* request;
    std::uint64_t preview_ms;
  };
  // The time is held between 1 and 30 seconds: 100 becomes 30, while -3 and 0 become 1. Text is
  // not converted, so "5" gives the default of 10 seconds rather than 5.
  const Case cases[] = {
      {R"(["overlayPreview",{"seconds":100}])", 30'000},
      {R"(["overlayPreview",{"seconds":"5"}])", 10'000},  // not a number: the default
      {R"(["overlayPreview",{"seconds":-3}])", 1'000},
      {R"(["overlayPreview",{"seconds":0}])", 1'000},  // the last: its timer is awaited below
  };
  for (const Case& c : cases) {
    window.clear_posts();
    // The command reads the clock somewhere between these two readings, so the end of the preview
    // must lie between before plus the length and after plus the length. An exact comparison would
    // fail whenever the clock ticked in between.
    const std::uint64_t before = tick_ms();
    EXPECT_EQ(handle_command(context, c.request), reply_ok());
    const std::uint64_t after = tick_ms();
    EXPECT_GE(state.minimap.preview_until, before + c.preview_ms) << c.request;
    EXPECT_LE(state.minimap.preview_until, after + c.preview_ms) << c.request;
    EXPECT_EQ(window.posts(), (std::vector<Post>{{WM_OVERLAY_REFRESH, 0}})) << c.request;
  }
  // 1.2 s later the mini-map is looked at again, so it can hide when the preview is over.
  ASSERT_TRUE(window.wait_for_posts(2, std::chrono::seconds(30)));
  EXPECT_EQ(window.posts()[1], (Post{WM_OVERLAY_REFRESH, 0}));
}

// A page may call "overlayPreview" in a loop. One waiting thread serves every call, follows the
// latest preview (a shorter one included), and looks at the mini-map again when it is over.
TEST_F(Commands, PreviewsInALoopShareOneTimerThread) {
  std::vector<std::thread> threads;
  // Keeps the threads in the test's hands so they can be counted and joined. The vector is
  // captured by reference and has to outlive the calls that use the hook.
  context.start_thread = [&](std::function<void()> body) { threads.emplace_back(std::move(body)); };
  for (int call = 0; call < 50; ++call) command(R"(["overlayPreview",{"seconds":30}])");
  EXPECT_EQ(command(R"(["overlayPreview",{"seconds":1}])"), reply_ok());
  // Read after the short call, so it lies about one second ahead although the fifty calls before
  // asked for thirty.
  const std::uint64_t until = state.minimap.preview_until;
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(window.posts().size(), 51u);  // one look at once per call

  // The limit of 20 seconds is below the 30 of the earlier previews, so a thread that still waited
  // for one of those would fail here.
  ASSERT_TRUE(window.wait_for_posts(52, std::chrono::seconds(20)));
  EXPECT_GE(tick_ms(), until) << "looked again before the preview was over";
  EXPECT_EQ(window.posts()[51], (Post{WM_OVERLAY_REFRESH, 0}));
  // Joining makes sure the timer thread has ended before the next preview is asked for, and a
  // std::thread destroyed while still joinable would end the program.
  for (std::thread& thread : threads) thread.join();

  // That thread is done: the next preview has one of its own again.
  window.clear_posts();
  command(R"(["overlayPreview",{"seconds":1}])");
  EXPECT_EQ(threads.size(), 2u);
  // Two posts are expected: the one made at once by the command and the one from the new timer
  // thread.
  EXPECT_TRUE(window.wait_for_posts(2, std::chrono::seconds(20)));
  threads.back().join();
}

TEST_F(Commands, APreviewTimerThatCannotStartIsLoggedAndTriedAgain) {
  int attempts = 0;
  // Fails with the error that std::thread reports when the system has no thread to give.
  context.start_thread = [&](std::function<void()>) {
    ++attempts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  // The preview itself still goes ahead: the reply is ok and the mini-map is refreshed at once.
  // What the failure costs is the second look.
  EXPECT_EQ(command(R"(["overlayPreview",{"seconds":5}])"), reply_ok());
  EXPECT_EQ(window.posts(), (std::vector<Post>{{WM_OVERLAY_REFRESH, 0}}));
  EXPECT_NE(log_lines().find(" The preview timer could not be started: "), std::string::npos)
      << log_lines();
  EXPECT_EQ(command(R"(["overlayPreview",{"seconds":5}])"), reply_ok());
  // Two attempts for two commands show that a failed start is not remembered as a waiting thread,
  // which would have kept later previews from getting one.
  EXPECT_EQ(attempts, 2);
}

TEST_F(Commands, OpenFolderOpensOnlyFoldersThatExist) {
  // The log folder is made here so that there is something to open; the second half of the test
  // uses one that was not made.
  std::filesystem::create_directories(game.temp / "logs");
  struct Case {
    const char* request;
    std::string opened;  // empty: nothing opened
  };
  // Without a "which" the data folder is opened, the same as for "settings".
  const Case cases[] = {
      {R"(["openFolder",{"which":"backups"}])", join_path(file.data_folder, "backups")},
      {R"(["openFolder",{"which":"ini"}])", join_path(game.config_root, "WindowsClient")},
      {R"(["openFolder",{"which":"logs"}])", game.temp / "logs"},
      {R"(["openFolder",{"which":"settings"}])", file.data_folder},
      {R"(["openFolder"])", file.data_folder},
  };
  for (const Case& c : cases) {
    opened.clear();
    expect_host_reply(c.request);
    EXPECT_EQ(opened, std::vector<std::string>{c.opened}) << c.request;
  }

  // No game config folder, no log folder: nothing to open, the host reply all the same.
  GameConfigFolder no_game(nullptr);
  IniManager lost(no_game.context, settings, file, state.state_lock);
  // Shares state, file and settings with the fixture but has its own game folder and a log path
  // whose folder does not exist. The replies below are compared with reply_host of this context,
  // because expect_host_reply would use the fixture's.
  AppContext without{
      state, file, settings, session, lost, no_game.temp / "logs/TheIsle.log", context.open_folder,
      [] {}};
  opened.clear();
  EXPECT_EQ(handle_command(without, R"(["openFolder",{"which":"ini"}])"), reply_host(without));
  EXPECT_EQ(handle_command(without, R"(["openFolder",{"which":"logs"}])"), reply_host(without));
  EXPECT_TRUE(opened.empty());
}

TEST_F(Commands, SetLoggingSyncsAtOnceUnlessTheGameRuns) {
  game.write_ini("");
  settings.LoggingEnabled = false;
  settings.KeepLogFiles = -1;  // only the two [Core.Log] lines
  // A failed attempt a moment ago would pause the periodic sync; the user's change does not wait.
  ini.lastAttemptFailed = true;
  // Tied to the file as it is now and to the present tick, the failure looks both recent and about
  // this very content.
  ini.failedFingerprint = ini_fingerprint(game.context);
  ini.failedAtMs = tick_ms();

  expect_host_reply(R"(["setLogging",{"enabled":true}])");
  EXPECT_EQ(game.read_ini(), applied_lines);
  EXPECT_EQ(member(member(host(), "ini"), "status").text, "Applied");
  EXPECT_TRUE(get_bool(saved_settings(), "LoggingEnabled", false));
  EXPECT_EQ(member(member(saved_settings(), "Ini"), "Added").items.size(), 2u);
  EXPECT_FALSE(state.tracker.gameRunning);

  // The game is recognised whatever the letter case of its process name and among other processes.
  processes = {"bash", "THEISLECLIENT-win64-shipping.EXE"};
  // The choice is saved at once while the change to the file is put off, so until the game closes
  // the setting and Engine.ini disagree on purpose.
  expect_host_reply(R"(["setLogging",{"enabled":false}])");
  EXPECT_EQ(game.read_ini(), applied_lines);  // the game rewrites the file when it exits
  EXPECT_TRUE(state.tracker.gameRunning);
  EXPECT_TRUE(ini.waitingForGameToClose);
  EXPECT_FALSE(get_bool(saved_settings(), "LoggingEnabled", true));

  // Without a boolean the setting stays as it is.
  command(R"(["setLogging"])");
  command(R"(["setLogging",{"enabled":"true"}])");
  EXPECT_FALSE(settings.LoggingEnabled);

  processes.clear();
  // The setting is off already, yet the command still synchronises. With the game gone, the
  // removal that was waiting is carried out and the file is empty again, heading included.
  command(R"(["setLogging",{"enabled":false}])");
  EXPECT_FALSE(state.tracker.gameRunning);
  EXPECT_EQ(game.read_ini(), "");
  const std::string log = log_lines();
  EXPECT_NE(log.find(" Logging setting turned on\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Logging setting turned off\r\n"), std::string::npos) << log;
}

TEST_F(Commands, SetKeepLogsClampsAndRewritesTheLimit) {
  game.write_ini("");
  struct Case {
    const char* params;
    std::int32_t keep;
    std::int32_t in_file;
  };
  // Numbers are held between -1 and 100 after the fraction is cut off: -5 becomes -1, 250 becomes
  // 100 and 7.9 becomes 7. A missing or textual "n" gives 3, whatever the row before had set, and
  // 0 is kept as a value of its own.
  const Case cases[] = {
      {R"({"n":-5})", -1, -1},     {R"({"n":250})", 100, 100}, {"{}", 3, 3},
      {R"({"n":7.9})", 7, 7},      {R"({"n":"8"})", 3, 3},     {R"({"n":0})", 0, 0},
      {R"({"n":-1e300})", -1, -1},
  };
  for (const Case& c : cases) {
    const std::string reply = expect_host_reply(std::string(R"(["setKeepLogs",)") + c.params + "]");
    EXPECT_EQ(settings.KeepLogFiles, c.keep) << c.params;
    // Copied, not bound to a reference, because the parsed reply it comes from is gone at the end
    // of this statement.
    const JsonValue logging = member(member(parsed(reply), "host"), "logging");
    // The fallback of 999 lies outside the range a row can expect, so a missing member cannot pass
    // as a match.
    EXPECT_EQ(get_number(logging, "keepLogs", 999), c.keep) << c.params;
    EXPECT_EQ(get_number(logging, "keepLogsInFile", 999), c.in_file) << c.params;
    EXPECT_EQ(get_number(saved_settings(), "KeepLogFiles", 999), c.keep) << c.params;
    EXPECT_NE(log_lines().find(" Keep old game logs: " + std::to_string(c.keep) + "\r\n"),
              std::string::npos)
        << c.params;
  }
}

TEST_F(Commands, SetModeOnlySavesTheMode) {
  struct Case {
    const char* params;
    bool only_while_app_runs;
  };
  // Just the exact page spelling selects the first mode. Another letter case, a trailing space or
  // no mode at all chooses the other one instead of keeping the present setting.
  const Case cases[] = {
      {R"({"mode":"onlyWhileAppRuns"})", true},
      {R"({"mode":"OnlyWhileAppRuns"})", false},  // the file's spelling is not the page's
      {R"({"mode":"onlyWhileAppRuns "})", false},
      {"{}", false},
  };
  for (const Case& c : cases) {
    // Starts from the opposite mode, so a command that changed nothing would fail.
    settings.LoggingModeOnlyWhileAppRuns = !c.only_while_app_runs;
    expect_host_reply(std::string(R"(["setMode",)") + c.params + "]");
    EXPECT_EQ(settings.LoggingModeOnlyWhileAppRuns, c.only_while_app_runs) << c.params;
    EXPECT_EQ(get_string(saved_settings(), "LoggingMode", ""),
              c.only_while_app_runs ? "OnlyWhileAppRuns" : "WhileInstalled");
  }
  // Engine.ini was not there at the start, so a synchronisation could have shown itself by
  // creating it.
  EXPECT_FALSE(game.ini_exists());  // no synchronisation
}

TEST_F(Commands, SetOverlayMasksClampsAndForgetsTheGeometry) {
  state.minimap.minimap_hidden_by_key = true;
  expect_host_reply(R"(["setOverlay",{"enabled":true,"corner":7,"size":1000,"key":300,)"
                    R"("opacity":20}])");
  EXPECT_TRUE(settings.OverlayEnabled);
  EXPECT_EQ(settings.OverlayCorner, 3);
  EXPECT_EQ(settings.OverlaySize, 480);
  EXPECT_EQ(settings.OverlayKey, 44);
  EXPECT_EQ(settings.OverlayOpacity, 30);
  EXPECT_TRUE(settings.OverlayOpacityChosen);
  EXPECT_FALSE(state.minimap.minimap_hidden_by_key);
  EXPECT_TRUE(state.minimap.minimap_geometry_stale);
  EXPECT_EQ(get_number(saved_settings(), "OverlaySize", 0), 480);

  // Only "enabled": everything else stays, the opacity counts as not chosen, and the mini-map
  // is still rebuilt.
  Settings fresh;
  settings = fresh;
  state.minimap.minimap_hidden_by_key = true;
  state.minimap.minimap_geometry_stale = false;
  command(R"(["setOverlay",{"enabled":true,"corner":"2","size":-5.5}])");
  EXPECT_TRUE(settings.OverlayEnabled);
  EXPECT_EQ(settings.OverlayCorner, fresh.OverlayCorner);
  EXPECT_EQ(settings.OverlaySize, 160);
  EXPECT_EQ(settings.OverlayKey, fresh.OverlayKey);
  EXPECT_EQ(settings.OverlayOpacity, fresh.OverlayOpacity);
  EXPECT_FALSE(settings.OverlayOpacityChosen);
  EXPECT_FALSE(state.minimap.minimap_hidden_by_key);
  EXPECT_TRUE(state.minimap.minimap_geometry_stale);
}

TEST_F(Commands, WindowSettingsTakeTheirDefaultsAndClamps) {
  // The three settings start opposite to their defaults. A missing "on" means false for the first
  // two commands and true for setOverlayMenus, so the value has to change in each case.
  settings.CloseToTray = true;
  settings.AlwaysOnTop = true;
  settings.OverlayHideInMenus = false;
  expect_host_reply(R"(["setCloseToTray"])");
  expect_host_reply(R"(["setTopmost"])");
  expect_host_reply(R"(["setOverlayMenus"])");
  EXPECT_FALSE(settings.CloseToTray);
  EXPECT_FALSE(settings.AlwaysOnTop);
  EXPECT_TRUE(settings.OverlayHideInMenus);
  const JsonValue saved = saved_settings();
  EXPECT_FALSE(get_bool(saved, "CloseToTray", true));
  EXPECT_FALSE(get_bool(saved, "AlwaysOnTop", true));
  EXPECT_TRUE(get_bool(saved, "OverlayHideInMenus", false));

  // The key is cut to eight bits, 376 - 256 = 120, while opacity is raised to 50 and scale lowered
  // to 200.
  expect_host_reply(R"(["setGameView",{"key":376,"opacity":10,"scale":900}])");
  EXPECT_EQ(settings.GameViewKey, 120);
  EXPECT_EQ(settings.GameViewOpacity, 50);
  EXPECT_EQ(settings.GameViewScale, 200);
  // Without a "key" the 120 from before stays. Just past the other limits, 101 becomes 100 and
  // 49.9 becomes 50.
  command(R"(["setGameView",{"opacity":101,"scale":49.9}])");
  EXPECT_EQ(settings.GameViewKey, 120);
  EXPECT_EQ(settings.GameViewOpacity, 100);
  EXPECT_EQ(settings.GameViewScale, 50);
  EXPECT_EQ(get_number(saved_settings(), "GameViewScale", 0), 50);
}

TEST_F(Commands, TopmostIsAppliedAtOnceUnlessTheGameViewIsOpen) {
  command(R"(["setTopmost",{"on":true}])");
  EXPECT_EQ(window.topmost_calls, std::vector<bool>{true});
  // With the game view open the new choice is stored and saved, but the window is not told, so the
  // list of calls stays at one.
  state.game_view.game_view_open = true;
  command(R"(["setTopmost",{"on":false}])");
  EXPECT_EQ(window.topmost_calls, std::vector<bool>{true});  // the game view keeps its own
  EXPECT_FALSE(settings.AlwaysOnTop);
  EXPECT_FALSE(get_bool(saved_settings(), "AlwaysOnTop", true));
}

TEST_F(Commands, ListBackupsNamesEachWithItsSizeOriginalLast) {
  EXPECT_EQ(command(R"(["listBackups"])"), R"({"ok":true,"backups":[]})");
  std::string error;
  game.write_ini("[A]\r\nx=1\r\n");
  ASSERT_TRUE(make_backup(game.context, game.ini_path, error)) << error;
  game.write_ini("[A]\r\nx=22\r\n");
  ASSERT_TRUE(make_backup(game.context, game.ini_path, error)) << error;

  // The listing's order is the backups' own (two made within one millisecond keep the name
  // without a counter first); the command reports it as it is.
  const std::vector<BackupEntry> backups = list_backups(game.context, true);
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(backups[0].size + backups[1].size, 21u);
  EXPECT_EQ(command(R"(["listBackups"])"),
            R"({"ok":true,"backups":[{"name":")" + backups[0].name + R"(","size":)" +
                std::to_string(backups[0].size) + R"(,"original":false},{"name":")" +
                backups[1].name + R"(","size":)" + std::to_string(backups[1].size) +
                R"(,"original":false},{"name":"Engine-original.ini","size":10,)"
                R"("original":true}]})");
}

TEST_F(Commands, RestoreBackupRefusesWhileTheGameRunsAndTurnsLoggingOffAfter) {
  std::string error;
  game.write_ini("[A]\r\nx=1\r\n");
  ASSERT_TRUE(make_backup(game.context, game.ini_path, error)) << error;
  // Makes the file differ from the backup, so that both a refusal and a restore can be seen in its
  // content.
  game.write_ini("[A]\r\nx=2\r\n");

  processes = {"TheIsleClient-Win64-Shipping.exe"};
  EXPECT_EQ(
      command(R"(["restoreBackup",{"name":"Engine-original.ini"}])"),
      R"({"ok":false,"error":"Close the game first: it rewrites Engine.ini when it exits."})");
  EXPECT_TRUE(state.tracker.gameRunning);
  EXPECT_EQ(game.read_ini(), "[A]\r\nx=2\r\n");

  processes.clear();
  // A name with a path in it is refused, so a request cannot reach files outside the backups; a
  // missing name gets the same answer.
  EXPECT_EQ(command(R"(["restoreBackup",{"name":"../Engine.ini"}])"),
            R"({"ok":false,"error":"Not a backup name."})");
  EXPECT_EQ(command(R"(["restoreBackup"])"), R"({"ok":false,"error":"Not a backup name."})");
  // A refused restore still looks for the game again and updates this flag, but leaves the
  // settings alone and saves nothing.
  EXPECT_FALSE(state.tracker.gameRunning);
  EXPECT_TRUE(settings.LoggingEnabled);
  EXPECT_FALSE(std::filesystem::exists(file.settings_path));

  expect_host_reply(R"(["restoreBackup",{"name":"Engine-original.ini"}])");
  EXPECT_EQ(game.read_ini(), "[A]\r\nx=1\r\n");
  // Logging goes off along with the restore; left on, a later synchronisation could write the
  // logging lines back into the restored file.
  EXPECT_FALSE(settings.LoggingEnabled);
  EXPECT_FALSE(get_bool(saved_settings(), "LoggingEnabled", true));
  EXPECT_NE(log_lines().find(" Engine.ini restored from Engine-original.ini\r\n"),
            std::string::npos);
}

TEST_F(Commands, SettingsAndEngineIniChangeOnlyUnderTheLockAndTheShellOutsideIt) {
  // Gets one entry for each time the process list is asked for, so the final comparison checks the
  // number of calls as well as the lock.
  std::vector<bool> held_while_listing;
  context.process_names = [&] {
    held_while_listing.push_back(held_elsewhere(state.state_lock));
    return std::vector<std::string>{};
  };
  // Starts as true so that the test also fails if the hook is not called; the same goes for
  // held_while_starting.
  bool held_while_opening = true;
  context.open_folder = [&](const std::string&) {
    held_while_opening = held_elsewhere(state.state_lock);
  };
  bool held_while_starting = true;
  context.start_update_worker = [&] { held_while_starting = held_elsewhere(state.state_lock); };

  command(R"(["setLogging",{"enabled":true}])");
  command(R"(["setKeepLogs",{"n":2}])");
  command(R"(["restoreBackup",{"name":"Engine-original.ini"}])");
  command(R"(["openFolder",{"which":"backups"}])");
  command(R"(["update"])");
  // The three entries come from setLogging, setKeepLogs and restoreBackup. They look for the game
  // under the same lock that guards the change, while opening a folder and starting the worker
  // happen after it is released.
  EXPECT_EQ(held_while_listing, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(held_while_opening);
  EXPECT_FALSE(held_while_starting);
}

}  // namespace
}  // namespace fernwalk
