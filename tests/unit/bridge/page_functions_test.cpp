/*
 * Checks the JSON that bound functions hand back to a page, and which pages get it. The fixture
 * supplies the program state; the tests change settings, session and tracker fields and compare
 * the resulting text. A hello call compares the web view's current URL with the site: on a match
 * it marks that view ready and returns a snapshot with the host object inside, otherwise it
 * returns an error and leaves the flag alone. AddressOnSite takes that comparison by itself, from
 * a table of base URLs and addresses.
 */
#include "bridge/page_functions.h"
#include "foundation/program_info.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/host_object.h"
#include "bridge/replies.h"
#include "foundation/json.h"
#include "tracking/session_messages.h"
#include "support/app_fixture.h"

namespace fernwalk {
namespace {

using testing::AppFixture;
using testing::GameConfigFolder;

using PageFunctions = AppFixture;

// A path as JSON text: a Windows path's backslashes are escaped.
std::string json_string(std::string_view text) {
  std::string quoted;
  // The escaped text brings its own surrounding quotes, so expected strings place it straight
  // after "path": without adding any.
  escape_json_string(quoted, text);
  return quoted;
}

// A helper that returns a value cannot use ASSERT_TRUE, so text that does not parse is reported
// here and the caller carries on with whatever the value then holds.
JsonValue parsed(const std::string& text) {
  JsonValue value;
  EXPECT_TRUE(parse_json(text, value)) << text;
  return value;
}

TEST(Replies, HaveTheirFixedShapes) {
  EXPECT_EQ(reply_ok(), R"({"ok":true})");
  EXPECT_EQ(reply_error("not allowed"), R"({"ok":false,"error":"not allowed"})");
  // An error text is always a string, even an empty one, and is escaped.
  EXPECT_EQ(reply_error(""), R"({"ok":false,"error":""})");
  EXPECT_EQ(reply_error("say \"no\""), R"({"ok":false,"error":"say \"no\""})");
}

// The whole text is compared, so a renamed, moved or added key fails here. The numeric settings
// all differ from one another, which exposes two swapped fields. The problems travel as numbers:
// page_not_loaded is 3 and key_taken is 1, so reordering either enum changes what the page
// receives. Engine 5.3.2 keeps wrongBuild false although the game runs.
TEST_F(PageFunctions, HostObjectCarriesEveryKeyInOrder) {
  state.tracker.gameRunning = true;
  state.tracker.logExists = true;
  state.tracker.catchingUp = true;
  state.minimap.minimap_shown = true;
  state.minimap.minimap_problem = MinimapProblem::page_not_loaded;
  state.game_view.game_view_open = true;
  state.game_view.game_view_problem = GameViewProblem::key_taken;
  session.connected = true;
  session.menuOpen = true;
  session.engine = "5.3.2";
  ini.status = IniStatus::Conflict;
  ini.waitingForGameToClose = true;
  ini.error = "Engine.ini is read-only.";
  settings.Ini.AppliedAtLocal = "2024-05-01 10:20:30";
  settings.LoggingModeOnlyWhileAppRuns = true;
  settings.KeepLogFiles = 4;
  settings.AlwaysOnTop = true;
  settings.OverlayEnabled = true;
  settings.OverlayCorner = 2;
  settings.OverlaySize = 300;
  settings.OverlayOpacity = 70;
  settings.OverlayKey = 77;
  settings.GameViewKey = 121;
  settings.GameViewOpacity = 90;
  settings.GameViewScale = 150;
  // The file says 7 while the setting says 4, which keeps the two log counts apart: keepLogs comes
  // from the settings, keepLogsInFile from the file.
  game.write_ini("[LogFiles]\r\nMaxLogFilesOnDisk=7\r\n");

  EXPECT_EQ(host_object(context),
            std::string(R"({"t":"host","version":")") + program_version +
                R"(","gameRunning":true,"wrongBuild":false,"onServer":true,"logExists":true,)"
                R"("catchingUp":true,"ini":{"status":"Conflict","waitingForGameToClose":true,)"
                R"("error":"Engine.ini is read-only.","appliedAt":"2024-05-01 10:20:30","path":)" +
                json_string(game.ini_path) +
                R"(},"logging":{"enabled":true,"mode":"onlyWhileAppRuns","keepLogs":4,)"
                R"("keepLogsInFile":7},"topmost":true,"closeToTray":false,"overlay":{)"
                R"("enabled":true,"corner":2,"size":300,"opacity":70,"key":77,"shown":true,)"
                R"("gameRunning":true,"problem":3,"hideInMenus":true,"menuOpen":true},)"
                R"("gameView":{"open":true,"key":121,"opacity":90,"scale":150,"problem":1},)"
                R"("webrtc":null,"keysSeen":true})");

  // The file is read again for every host object.
  game.write_ini("[LogFiles]\r\nMaxLogFilesOnDisk=2\r\n");
  EXPECT_NE(host_object(context).find(R"("keepLogsInFile":2})"), std::string::npos);

  // Once the web view has said whether it has WebRTC, the page is told; and when keys are
  // hidden from the program.
  for (const auto& [known, text] : {std::pair{WebRtc::present, R"(,"webrtc":true,)"},
                                    std::pair{WebRtc::absent, R"(,"webrtc":false,)"}}) {
    state.page.web_rtc = known;
    EXPECT_NE(host_object(context).find(text), std::string::npos) << text;
  }
  state.game_view.keys_seen = false;
  EXPECT_NE(host_object(context).find(R"(,"keysSeen":false})"), std::string::npos);
}

// Without a config folder the path is null, and empty error and time texts become null too instead
// of "". The log count from the file falls back to -1, a number no real count can have, while
// keepLogs still shows the setting.
TEST_F(PageFunctions, EmptyIniTextsAndAMissingConfigFolderAreNull) {
  GameConfigFolder no_game(nullptr);
  IniManager lost(no_game.context, settings, file, state.state_lock);
  AppContext without{state, file, settings, session, lost, "", [](const std::string&) {}, [] {}};
  const std::string host = host_object(without);
  EXPECT_NE(host.find(R"("ini":{"status":"NotApplied","waitingForGameToClose":false,)"
                      R"("error":null,"appliedAt":null,"path":null})"),
            std::string::npos)
      << host;
  EXPECT_NE(host.find(R"("mode":"whileInstalled","keepLogs":1,"keepLogsInFile":-1})"),
            std::string::npos)
      << host;
}

// Another build running is enough by itself, as the second row shows. The engine text counts only
// together with a running game: 4.27.2 is wrong in the third row but not in the fourth, where no
// game runs.
TEST_F(PageFunctions, WrongBuildIsAnotherBuildOrALegacyEngineWhileTheGameRuns) {
  struct Case {
    bool other_build;
    bool game_running;
    const char* engine;
    bool wrong;
  };
  const Case cases[] = {
      {false, false, "", false},       {true, false, "", true},       {false, true, "4.27.2", true},
      {false, false, "4.27.2", false}, {false, true, "5.1.1", false},
  };
  for (const Case& c : cases) {
    state.tracker.otherBuildRunning = c.other_build;
    state.tracker.gameRunning = c.game_running;
    session.engine = c.engine;
    // The fallback is the opposite of the expected value, so a host object without the wrongBuild
    // key fails in each row instead of passing by luck.
    EXPECT_EQ(get_bool(parsed(host_object(context)), "wrongBuild", !c.wrong), c.wrong)
        << c.other_build << c.game_running << c.engine;
  }
}

// The expected text is built before the first hello and still holds for the second, so the
// snapshot must not depend on the ready flags that the calls set. Each hello sets the flag of its
// own view: after the main page's call the mini map is still not ready.
TEST_F(PageFunctions, HelloFromTheSitePageSetsReadyAndReturnsTheSnapshot) {
  const std::string expected =
      R"({"t":"snapshot","host":)" + host_object(context) + R"(,"session":)" +
      session_message(session, true) +
      R"(,"pos":{"t":"pos","pos":null},"trail":{"t":"trail","segments":[]}})";
  EXPECT_EQ(fern_hello_main(context), expected);
  EXPECT_TRUE(state.page.page_ready);
  EXPECT_FALSE(state.minimap.minimap_ready);

  EXPECT_EQ(fern_hello_minimap(context), expected);
  EXPECT_TRUE(state.minimap.minimap_ready);
}

// Nothing resets the ready flags between the URLs, so a single accepted address would also show up
// as a failure in the rounds after it. The layout function is refused by the same rule, although
// it sets no flag.
TEST_F(PageFunctions, PagesOffTheSiteAreNotServed) {
  const std::string base = site_base_url;
  const std::string foreign[] = {
      "",  // nothing loaded yet
      "about:blank",
      "data:text/html,<p>offline</p>",  // the built-in offline page
      "https://elsewhere.example/",
      base.substr(0, base.size() - 1),             // the origin without its "/"
      base.substr(0, base.size() - 1) + ".evil/",  // a look-alike host
      "X" + base,
  };
  const std::string not_allowed = R"({"ok":false,"error":"not allowed"})";
  for (const std::string& url : foreign) {
    page.set_source_url(url);
    minimap.set_source_url(url);
    EXPECT_EQ(fern_hello_main(context), not_allowed) << url;
    EXPECT_EQ(fern_hello_minimap(context), not_allowed) << url;
    EXPECT_EQ(fern_overlay_layout(context), not_allowed) << url;
    EXPECT_FALSE(state.page.page_ready) << url;
    EXPECT_FALSE(state.minimap.minimap_ready) << url;
  }
  // A web view that does not exist has no source at all.
  page.set_source_url(base);
  // The main page's URL was just set back to the site, so for that view the missing pointer alone
  // accounts for the refusal.
  state.windows.main_web_view = nullptr;
  state.windows.minimap_web_view = nullptr;
  EXPECT_FALSE(page_on_site(state));
  EXPECT_FALSE(minimap_on_site(state));
  EXPECT_EQ(fern_hello_main(context), not_allowed);
  EXPECT_FALSE(state.page.page_ready);
}

// A page is on the site when its origin (scheme, host and port, as the text before the first "/"
// after them) is exactly the site's; a base URL that is not an origin followed by "/" has no
// pages at all, so a build with a misconfigured address serves no one.
TEST(AddressOnSite, ComparesTheOriginExactly) {
  const struct {
    const char* base;
    const char* address;
    bool on_site;
  } cases[] = {
      {"https://host/", "https://host/", true},
      {"https://host/", "https://host/app/?helper=0.3.17", true},
      {"https://host/", "https://host/app/#https://host.evil/", true},
      {"https://host/", "https://host.evil/", false},
      {"https://host/", "https://host@evil/", false},
      {"https://host/", "https://user@host/", false},
      {"https://host/", "https://host:8443/", false},
      {"https://host/", "https://host:443/", false},  // never how a web view writes it
      {"https://host/", "http://host/", false},
      {"https://host/", "https://host", false},  // no path: not a page's address
      {"https://host/", "https://host?x=/", false},
      {"https://host/", "https://evil/https://host/", false},
      {"https://host/", "https://hosT/", false},
      {"https://host/", "", false},
      {"https://host/", "about:blank", false},
      {"https://host:8443/", "https://host:8443/app/", true},
      {"https://host:8443/", "https://host:84430/", false},
      {"http://127.0.0.1:47800/", "http://127.0.0.1:47800/app/", true},
      {"http://127.0.0.1:47800/", "http://127.0.0.1:47800.evil/", false},
      // Base URLs without the final "/", or with a path, query or nothing at all: no pages.
      {"https://host", "https://host.evil/", false},
      {"https://host", "https://host/", false},
      {"https://host/app/", "https://host/app/", false},
      {"https://host/?", "https://host/?x", false},
      {"host/", "host/", false},
      {"", "https://host/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address_on_site(c.address, c.base), c.on_site) << c.base << " " << c.address;
  }
}

TEST_F(PageFunctions, LayoutCarriesTheFixedAreasAndTheMapAlphaWithTwoDecimals) {
  settings.OverlayCorner = 3;
  settings.OverlaySize = 320;
  EXPECT_EQ(fern_overlay_layout(context),
            R"({"t":"layout","corner":3,"size":320,"side":200,"tag":40,"mapAlpha":0.85})");
  // An opacity in percent becomes a fraction with two fixed decimals: 30 gives 0.30, not 0.3, and
  // 100 gives 1.00. Side 200 and tag 40 come from no setting changed here.
  settings.OverlayOpacity = 30;
  EXPECT_NE(layout_message(settings).find(R"("mapAlpha":0.30})"), std::string::npos);
  settings.OverlayOpacity = 100;
  EXPECT_NE(layout_message(settings).find(R"("mapAlpha":1.00})"), std::string::npos);
}

}  // namespace
}  // namespace fernwalk
