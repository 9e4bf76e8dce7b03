/*
 * Builds the JSON text that tells the page how the program stands. host_object gathers settings,
 * Engine.ini state, tracker flags and window state into one object; snapshot_message nests that
 * object beside the session, position and trail messages. Both only read the context and take no
 * lock themselves, so the caller must hold state_lock across the whole call. The member names and
 * mode strings are a contract with the page.
 */
#include "bridge/host_object.h"

#include "bridge/app_context.h"
#include "foundation/json.h"
#include "foundation/program_info.h"
#include "gameconfig/engine_ini.h"
#include "gameconfig/logging_lines.h"
#include "tracking/session_messages.h"

namespace fernwalk {

std::string host_object(const AppContext& context) {
  const AppState& state = context.state;
  const Settings& settings = context.settings;
  const IniManager& ini = context.ini;
  // Read once, so that wrongBuild and both gameRunning members agree even if the atomic flag
  // changes while the object is being built.
  const bool game_running = state.tracker.gameRunning.load();

  JsonWriter w;
  w.begin_object();
  w.key("t").value_string("host");
  w.key("version").value_string(program_version);
  w.member_bool("gameRunning", game_running);
  // A legacy engine in the session counts only while the game runs: with gameRunning false and
  // otherBuildRunning false this is false, whatever an ended session still holds.
  w.member_bool("wrongBuild", state.tracker.otherBuildRunning ||
                                  (game_running && is_legacy_engine(context.session)));
  w.member_bool("onServer", context.session.connected);
  w.member_bool("logExists", state.tracker.logExists);
  w.member_bool("catchingUp", state.tracker.catchingUp);

  w.key("ini").begin_object();
  w.key("status").value_string(ini_status_name(ini.status));
  w.member_bool("waitingForGameToClose", ini.waitingForGameToClose);
  w.member_string("error", ini.error);
  w.member_string("appliedAt", settings.Ini.AppliedAtLocal);
  w.member_string("path", engine_ini_path(ini.context()));  // empty without a config folder
  w.end_object();

  w.key("logging").begin_object();
  w.member_bool("enabled", settings.LoggingEnabled);
  // set_mode compares against this exact lower-case spelling, so the two must change together.
  w.key("mode").value_string(settings.LoggingModeOnlyWhileAppRuns ? "onlyWhileAppRuns"
                                                                  : "whileInstalled");
  w.member_integer("keepLogs", settings.KeepLogFiles);
  // Read from disk each time: the user or the game may have changed the file.
  w.member_integer("keepLogsInFile", keep_logs_in_file(ini.context()));
  w.end_object();

  w.member_bool("topmost", settings.AlwaysOnTop);
  w.member_bool("closeToTray", settings.CloseToTray);

  w.key("overlay").begin_object();
  w.member_bool("enabled", settings.OverlayEnabled);
  w.member_integer("corner", settings.OverlayCorner);
  w.member_integer("size", settings.OverlaySize);
  w.member_integer("opacity", settings.OverlayOpacity);
  w.member_integer("key", settings.OverlayKey);
  // The shown, problem and open values are atomics that other threads may change despite
  // state_lock; each is right when read, but they are not one consistent set.
  w.member_bool("shown", state.minimap.overlay_shown.load());
  w.member_bool("gameRunning", game_running);
  // The page receives the enumerator's number, so renumbering the enum changes what it is told.
  w.member_integer("problem", static_cast<std::int32_t>(state.minimap.overlay_problem.load()));
  w.member_bool("hideInMenus", settings.OverlayHideInMenus);
  w.member_bool("menuOpen", context.session.menuOpen);
  w.end_object();

  w.key("gameView").begin_object();
  w.member_bool("open", state.game_view.game_view_open.load());
  w.member_integer("key", settings.GameViewKey);
  w.member_integer("opacity", settings.GameViewOpacity);
  w.member_integer("scale", settings.GameViewScale);
  w.member_integer("problem", static_cast<std::int32_t>(state.game_view.game_view_problem.load()));
  w.end_object();

  // Added last, so pages that know only the members above find them where they were: whether
  // the page's voice chat can work at all (null until the web view has said).
  w.key("webrtc");
  // Each case must write exactly one value, because the key is already out; a new enumerator needs
  // its own case here.
  switch (state.page.web_rtc.load()) {
    case WebRtc::present: w.value_bool(true); break;
    case WebRtc::absent: w.value_bool(false); break;
    case WebRtc::unknown: w.value_null(); break;
  }

  w.end_object();
  return w.take();
}

std::string snapshot_message(const AppContext& context) {
  const Session& session = context.session;
  JsonWriter w;
  w.begin_object();
  w.key("t").value_string("snapshot");
  // value_raw takes text that is already JSON; value_string would turn the nested object into a
  // quoted string.
  w.key("host").value_raw(host_object(context));
  w.key("session").value_raw(session_message(session, true));
  w.key("pos").value_raw(pos_message(session, is_live(session)));
  w.key("trail").value_raw(trail_message(session));
  w.end_object();
  return w.take();
}

}  // namespace fernwalk
