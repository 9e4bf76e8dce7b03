/*
 * Turns the program's state into the JSON the pages receive about it. The work has two stages:
 * host_facts copies values out of AppContext into a flat HostFacts record, and host_object writes
 * such a record as text. Only the first stage touches shared state, so it needs state_lock, while
 * the writing works on the copy. snapshot_message runs both stages and puts the result beside the
 * session, position and trail texts.
 */
#include "bridge/host_object.h"

#include "bridge/app_context.h"
#include "foundation/json.h"
#include "foundation/program_info.h"
#include "gameconfig/engine_ini.h"
#include "tracking/session_messages.h"

namespace fernwalk {

// The record owns copies of its strings, so it stays usable after state_lock is released. The
// callback decides where keepLogsInFile comes from, which lets a frequent caller avoid reading the
// disk.
HostFacts host_facts(const AppContext& context, const KeepLogsInFile& keep_logs_in_file) {
  const AppState& state = context.state;
  const Settings& settings = context.settings;
  const IniManager& ini = context.ini;
  HostFacts facts;
  facts.game_running = state.tracker.gameRunning.load();
  // Uses the game_running value read just above instead of loading the atomic again, so one record
  // can't mix two readings. A legacy session counts only while the game runs; otherBuildRunning
  // counts by itself.
  facts.wrong_build =
      state.tracker.otherBuildRunning || (facts.game_running && is_legacy_engine(context.session));
  facts.on_server = context.session.connected;
  facts.log_exists = state.tracker.logExists;
  facts.catching_up = state.tracker.catchingUp;

  facts.ini_status = ini.status;
  facts.waiting_for_game_to_close = ini.waitingForGameToClose;
  facts.ini_error = ini.error;
  facts.applied_at = settings.Ini.AppliedAtLocal;
  facts.ini_path = engine_ini_path(ini.context());  // empty without a config folder

  facts.logging_enabled = settings.LoggingEnabled;
  facts.only_while_app_runs = settings.LoggingModeOnlyWhileAppRuns;
  facts.keep_logs = settings.KeepLogFiles;
  // Needs ini_path, so it must stay below the line that sets it. The callback is called even when
  // that path is empty.
  facts.keep_logs_in_file = keep_logs_in_file(facts.ini_path);

  facts.topmost = settings.AlwaysOnTop;
  facts.close_to_tray = settings.CloseToTray;

  facts.minimap_enabled = settings.OverlayEnabled;
  facts.minimap_corner = settings.OverlayCorner;
  facts.minimap_size = settings.OverlaySize;
  facts.minimap_opacity = settings.OverlayOpacity;
  facts.minimap_key = settings.OverlayKey;
  facts.minimap_shown = state.minimap.minimap_shown.load();
  // Sent as the enum's number: page_not_loaded goes out as 3, none as 0.
  facts.minimap_problem = static_cast<std::int32_t>(state.minimap.minimap_problem.load());
  facts.minimap_hide_in_menus = settings.OverlayHideInMenus;
  facts.menu_open = context.session.menuOpen;

  facts.game_view_open = state.game_view.game_view_open.load();
  facts.game_view_key = settings.GameViewKey;
  facts.game_view_opacity = settings.GameViewOpacity;
  facts.game_view_scale = settings.GameViewScale;
  facts.game_view_problem = static_cast<std::int32_t>(state.game_view.game_view_problem.load());

  facts.web_rtc = state.page.web_rtc.load();
  facts.keys_seen = state.game_view.keys_seen.load();
  return facts;
}

// Reads only the record and program_version, so it can run without state_lock.
std::string host_object(const HostFacts& facts) {
  JsonWriter w;
  w.begin_object();
  w.key("t").value_string("host");
  w.key("version").value_string(program_version);
  w.member_bool("gameRunning", facts.game_running);
  w.member_bool("wrongBuild", facts.wrong_build);
  w.member_bool("onServer", facts.on_server);
  w.member_bool("logExists", facts.log_exists);
  w.member_bool("catchingUp", facts.catching_up);

  w.key("ini").begin_object();
  w.key("status").value_string(ini_status_name(facts.ini_status));
  w.member_bool("waitingForGameToClose", facts.waiting_for_game_to_close);
  w.member_string("error", facts.ini_error);
  w.member_string("appliedAt", facts.applied_at);
  w.member_string("path", facts.ini_path);
  w.end_object();

  w.key("logging").begin_object();
  w.member_bool("enabled", facts.logging_enabled);
  // The page gets a word instead of the flag: true gives "onlyWhileAppRuns", false gives
  // "whileInstalled".
  w.key("mode").value_string(facts.only_while_app_runs ? "onlyWhileAppRuns" : "whileInstalled");
  w.member_integer("keepLogs", facts.keep_logs);
  w.member_integer("keepLogsInFile", facts.keep_logs_in_file);
  w.end_object();

  w.member_bool("topmost", facts.topmost);
  w.member_bool("closeToTray", facts.close_to_tray);

  w.key("overlay").begin_object();
  w.member_bool("enabled", facts.minimap_enabled);
  w.member_integer("corner", facts.minimap_corner);
  w.member_integer("size", facts.minimap_size);
  w.member_integer("opacity", facts.minimap_opacity);
  w.member_integer("key", facts.minimap_key);
  w.member_bool("shown", facts.minimap_shown);
  // The same value as the top-level gameRunning, repeated inside the overlay object; both come
  // from one field and so agree.
  w.member_bool("gameRunning", facts.game_running);
  w.member_integer("problem", facts.minimap_problem);
  w.member_bool("hideInMenus", facts.minimap_hide_in_menus);
  w.member_bool("menuOpen", facts.menu_open);
  w.end_object();

  w.key("gameView").begin_object();
  w.member_bool("open", facts.game_view_open);
  w.member_integer("key", facts.game_view_key);
  w.member_integer("opacity", facts.game_view_opacity);
  w.member_integer("scale", facts.game_view_scale);
  w.member_integer("problem", facts.game_view_problem);
  w.end_object();

  // Added last, so pages that know only the members above find them where they were. Whether
  // the page's voice chat can work at all (null until the web view has said).
  w.key("webrtc");
  // The key is already written, so exactly one value must follow. A WebRtc value without a case
  // here would leave "webrtc" without one and spoil the object.
  switch (facts.web_rtc) {
    case WebRtc::present: w.value_bool(true); break;
    case WebRtc::absent: w.value_bool(false); break;
    case WebRtc::unknown: w.value_null(); break;
  }
  // Whether the program sees keys now (the in-game key, the mini-map key, push-to-talk).
  w.member_bool("keysSeen", facts.keys_seen);

  w.end_object();
  return w.take();
}

// The file is read while the caller holds state_lock. A caller that asks often can use host_facts
// with the IniManager's keep_logs_in_file and compare records.
std::string host_object(const AppContext& context) {
  // Read from disk each time: the user or the game may have changed the file.
  return host_object(host_facts(context, keep_logs_in_file_at));
}
// All four parts are built under the caller's single hold of state_lock, so changes made under
// that lock can't fall between them. Both hello functions return this text as their reply.
std::string snapshot_message(const AppContext& context) {
  const Session& session = context.session;
  JsonWriter w;
  w.begin_object();
  w.key("t").value_string("snapshot");
  // The parts are finished JSON, so they go in raw; written as strings they would reach the page
  // quoted and escaped.
  w.key("host").value_raw(host_object(context));
  w.key("session").value_raw(session_message(session, true));
  w.key("pos").value_raw(pos_message(session, is_live(session)));
  w.key("trail").value_raw(trail_message(session));
  w.end_object();
  return w.take();
}

}  // namespace fernwalk
