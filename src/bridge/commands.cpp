#include "bridge/commands.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/app_context.h"
#include "bridge/page_functions.h"
#include "bridge/page_push.h"
#include "bridge/replies.h"
#include "foundation/clock.h"
#include "foundation/diagnostic_log.h"
#include "foundation/files.h"
#include "foundation/game_view_action.h"
#include "foundation/json.h"
#include "foundation/json_int32.h"
#include "foundation/window_messages.h"
#include "gameconfig/backups.h"
#include "gameconfig/engine_ini.h"
#include "platform/desktop.h"
#include "tracking/game_process.h"

namespace fernwalk {

// The state of the one thread that waits out the mini-map previews.
struct PreviewTimer {
  std::mutex mutex;
  std::condition_variable changed;  // preview_until moved
  bool waiting = false;             // a thread waits out the preview (guarded by mutex)
};

namespace {

// How much of the page's voice data reaches the mini-map.
constexpr std::size_t max_voice_peers = 8;
constexpr std::size_t max_peer_name_bytes = 40;
// The mini-map is looked at again this long after a preview ends.
constexpr std::uint64_t preview_grace_ms = 200;

// Posting is the only way to reach the main window from here; before it exists there is no one
// to tell.
void post_to_main_window(AppState& state, std::uint32_t message, std::uintptr_t wparam = 0) {
  DesktopWindow* const window = state.windows.main_window.load();
  if (window != nullptr) window->post_message(message, wparam);
}

void save(AppContext& context) FERN_REQUIRES(context.state.state_lock) {
  save_settings(context.settings_file, context.settings);
}

bool game_client_running(AppContext& context) {
  return process_running(context.process_names(), game_client_image);
}

// ---- Commands without the lock: they touch only atomic values, post, or push ---------------

// Waits until the latest preview is over, however often preview_until moved meanwhile (later or
// earlier), then has the mini-map looked at again, so that it hides if it should.
void wait_out_previews(AppState& state, PreviewTimer& timer) {
  std::unique_lock lock(timer.mutex);
  while (true) {
    const std::uint64_t due = state.minimap.preview_until.load() + preview_grace_ms;
    const std::uint64_t now = tick_ms();
    if (now >= due) break;
    timer.changed.wait_for(lock, std::chrono::milliseconds(due - now));
  }
  // Under the lock: a preview asked for from here on starts a thread of its own.
  timer.waiting = false;
  lock.unlock();
  if (!state.exiting.load()) post_to_main_window(state, WM_OVERLAY_REFRESH);
}

std::string overlay_preview(AppContext& context, const JsonValue& params) {
  const std::int32_t seconds = std::clamp(get_int32(params, "seconds", 10), 1, 30);
  const std::uint32_t preview_ms = static_cast<std::uint32_t>(seconds) * 1000;
  AppState& state = context.state;
  // Only the window thread runs commands, so making the timer here needs no lock.
  if (!context.preview_timer) context.preview_timer = std::make_shared<PreviewTimer>();
  const std::shared_ptr<PreviewTimer> timer = context.preview_timer;
  bool start = false;
  {
    std::lock_guard lock(timer->mutex);
    state.minimap.preview_until = tick_ms() + preview_ms;
    start = !timer->waiting;
    timer->waiting = true;
  }
  timer->changed.notify_all();
  post_to_main_window(state, WM_OVERLAY_REFRESH);
  // A page may call this in a loop: one waiting thread serves every call. It may outlive this
  // call; it holds the timer and the process-wide state, which never ends.
  if (start) {
    try {
      context.start_thread([&state, timer] { wait_out_previews(state, *timer); });
    } catch (const std::exception& error) {
      {
        std::lock_guard lock(timer->mutex);
        timer->waiting = false;
      }
      write_log(std::string("The preview timer could not be started: ") + error.what());
    }
  }
  return reply_ok();
}

std::string overlay_voice(AppContext& context, const JsonValue& params) {
  std::vector<std::string> peers;
  const JsonValue* list = get_member(params, "peers");
  if (list != nullptr && list->kind == JsonKind::Array) {
    const std::size_t considered = std::min(list->items.size(), max_voice_peers);
    for (std::size_t i = 0; i < considered; ++i) {
      const JsonValue& peer = list->items[i];
      if (peer.kind == JsonKind::String) peers.push_back(peer.text.substr(0, max_peer_name_bytes));
    }
  }
  post_to_minimap(context.state,
                  {voice_message(get_bool(params, "on", false), get_bool(params, "me", false),
                                 get_bool(params, "muted", false), peers)});
  return reply_ok();
}

std::string overlay_group(AppContext& context, const JsonValue& params) {
  const JsonValue* members = get_member(params, "members");
  if (members != nullptr && members->kind == JsonKind::Array) {
    post_to_minimap(context.state, {group_message(*members)});
  }
  return reply_ok();
}

std::string set_push_to_talk(AppContext& context, const JsonValue& params) {
  AppState& state = context.state;
  const std::int32_t key = get_int32(params, "vk", state.push_to_talk.ptt_key.load());
  if (key >= 1 && key <= 255) state.push_to_talk.ptt_key = key;
  state.push_to_talk.ptt_enabled = get_bool(params, "on", false);
  return reply_ok();
}

std::string update_command(AppContext& context, const JsonValue&) {
  // Only the caller that found the flag clear starts a worker, so at most one ever runs.
  if (!context.state.update_running.exchange(true)) context.start_update_worker();
  return reply_ok();
}

std::string set_background_updates(AppContext& context, const JsonValue& params) {
  context.state.page.background_updates = get_bool(params, "on", false);
  return reply_ok();
}

std::string game_view(AppContext& context, const JsonValue& params) {
  const GameViewAction action =
      get_bool(params, "open", false) ? GameViewAction::Open : GameViewAction::Close;
  post_to_main_window(context.state, WM_GAME_VIEW, wparam_of(action));
  return reply_ok();
}

std::string hide_command(AppContext& context, const JsonValue&) {
  post_to_main_window(context.state, WM_CLOSE_REQUEST);
  return reply_ok();
}

std::string exit_command(AppContext& context, const JsonValue&) {
  post_to_main_window(context.state, WM_EXIT_APP);
  return reply_ok();
}

// ---- The lock only around the choice and the reply: the shell is called outside it ----------

std::string open_folder(AppContext& context, const JsonValue& params) {
  const std::string which = get_string(params, "which", "");
  std::string folder;
  {
    LockGuard lock(context.state.state_lock);
    if (which == "ini") {
      folder = parent_folder(engine_ini_path(context.ini.context()));
    } else if (which == "backups") {
      folder = backups_folder(context.settings_file);
    } else if (which == "logs") {
      folder = parent_folder(context.game_log_path);
    } else {
      folder = context.settings_file.data_folder;
    }
  }
  if (which == "backups") ensure_directory(folder);
  if (!folder.empty() && is_directory(folder)) context.open_folder(folder);
  LockGuard lock(context.state.state_lock);
  return reply_host(context);
}

// ---- Commands run entirely under state_lock (the dispatcher takes it) ------------------------

std::string set_logging(AppContext& context, const JsonValue& params)
    FERN_REQUIRES(context.state.state_lock) {
  Settings& settings = context.settings;
  settings.LoggingEnabled = get_bool(params, "enabled", settings.LoggingEnabled);
  const bool game_running = game_client_running(context);
  context.state.tracker.gameRunning = game_running;
  context.ini.sync_after_user_change(game_running);  // clears the retry pause, syncs, saves
  write_log(std::string("Logging setting turned ") + (settings.LoggingEnabled ? "on" : "off"));
  return reply_host(context);
}

std::string set_keep_logs(AppContext& context, const JsonValue& params)
    FERN_REQUIRES(context.state.state_lock) {
  const std::int32_t keep = bounded_keep_log_files(get_int32(params, "n", 3));
  context.settings.KeepLogFiles = keep;
  const bool game_running = game_client_running(context);
  context.state.tracker.gameRunning = game_running;
  context.ini.sync_after_user_change(game_running);
  write_log("Keep old game logs: " + std::to_string(keep));
  return reply_host(context);
}

std::string set_mode(AppContext& context, const JsonValue& params)
    FERN_REQUIRES(context.state.state_lock) {
  // The page spells the mode with a lower-case first letter, unlike the settings file.
  context.settings.LoggingModeOnlyWhileAppRuns =
      get_string(params, "mode", "") == "onlyWhileAppRuns";
  save(context);
  return reply_host(context);
}

std::string set_overlay(AppContext& context, const JsonValue& params)
    FERN_REQUIRES(context.state.state_lock) {
  Settings& s = context.settings;
  s.OverlayEnabled = get_bool(params, "enabled", s.OverlayEnabled);
  s.OverlayCorner = bounded_overlay_corner(get_int32(params, "corner", s.OverlayCorner));
  s.OverlaySize = bounded_overlay_size(get_int32(params, "size", s.OverlaySize));
  s.OverlayKey = bounded_key(get_int32(params, "key", s.OverlayKey));
  const std::int32_t opacity =
      bounded_overlay_opacity(get_int32(params, "opacity", s.OverlayOpacity));
  if (opacity != s.OverlayOpacity) s.OverlayOpacityChosen = true;
  s.OverlayOpacity = opacity;
  context.state.minimap.minimap_hidden_by_key = false;
  context.state.minimap.minimap_geometry_stale = true;
  save(context);
  post_to_main_window(context.state, WM_OVERLAY_REFRESH);
  return reply_host(context);
}

std::string set_overlay_menus(AppContext& context, const JsonValue& params)
    FERN_REQUIRES(context.state.state_lock) {
  context.settings.OverlayHideInMenus = get_bool(params, "on", true);
  save(context);
  post_to_main_window(context.state, WM_OVERLAY_REFRESH);
  return reply_host(context);
}

std::string set_game_view(AppContext& context, const JsonValue& params)
    FERN_REQUIRES(context.state.state_lock) {
  Settings& s = context.settings;
  s.GameViewKey = bounded_key(get_int32(params, "key", s.GameViewKey));
  s.GameViewOpacity = bounded_game_view_opacity(get_int32(params, "opacity", s.GameViewOpacity));
  s.GameViewScale = bounded_game_view_scale(get_int32(params, "scale", s.GameViewScale));
  save(context);
  post_to_main_window(context.state, WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings));
  return reply_host(context);
}

std::string set_close_to_tray(AppContext& context, const JsonValue& params)
    FERN_REQUIRES(context.state.state_lock) {
  context.settings.CloseToTray = get_bool(params, "on", false);
  save(context);
  return reply_host(context);
}

std::string set_topmost(AppContext& context, const JsonValue& params)
    FERN_REQUIRES(context.state.state_lock) {
  const bool on = get_bool(params, "on", false);
  context.settings.AlwaysOnTop = on;
  // The in-game view keeps its own placement; it applies AlwaysOnTop when it closes.
  DesktopWindow* const window = context.state.windows.main_window.load();
  if (!context.state.game_view.game_view_open.load() && window != nullptr) window->set_topmost(on);
  save(context);
  return reply_host(context);
}

std::string list_backups_reply(AppContext& context, const JsonValue&)
    FERN_REQUIRES(context.state.state_lock) {
  JsonWriter w;
  w.begin_object().member_bool("ok", true).key("backups").begin_array();
  for (const BackupEntry& entry : list_backups(context.ini.context(), true)) {
    w.begin_object();
    w.key("name").value_string(entry.name);
    w.key("size").value_integer(static_cast<std::int64_t>(entry.size));
    w.member_bool("original", entry.original);
    w.end_object();
  }
  w.end_array().end_object();
  return w.take();
}

std::string restore_backup_command(AppContext& context, const JsonValue& params)
    FERN_REQUIRES(context.state.state_lock) {
  const std::string name = get_string(params, "name", "");
  const bool game_running = game_client_running(context);
  context.state.tracker.gameRunning = game_running;
  if (game_running) {
    return reply_error("Close the game first: it rewrites Engine.ini when it exits.");
  }
  // The rebuilt record names the restored lines that are the program's own; with logging off
  // the next synchronisation takes them out. Logging goes off before the restore, so that the
  // settings the restore saves ahead of its write already say so.
  const bool logging_was_enabled = context.settings.LoggingEnabled;
  bool announced = false;
  const auto announce = [&]() FERN_REQUIRES(context.state.state_lock) {
    announced = true;
    context.settings.LoggingEnabled = false;
    return context.ini.save_record();
  };
  std::string error;
  if (!restore_backup(context.ini.context(), name, context.settings.Ini, error, announce)) {
    context.settings.LoggingEnabled = logging_was_enabled;
    if (announced) save(context);
    return reply_error(error);
  }
  context.settings.LoggingEnabled = false;
  save(context);
  write_log("Engine.ini restored from " + name);
  return reply_host(context);
}

enum class Locking {
  None,   // touches only atomic values
  Own,    // takes the lock itself where it needs it
  Whole,  // runs entirely under state_lock, the reply included
};

struct Command {
  const char* name;
  Locking locking;
  std::string (*run)(AppContext&, const JsonValue&);
};

// In the order the names are compared.
constexpr Command commands[] = {
    {"overlayPreview", Locking::None, overlay_preview},
    {"overlayVoice", Locking::None, overlay_voice},
    {"overlayGroup", Locking::None, overlay_group},
    {"setPushToTalk", Locking::None, set_push_to_talk},
    {"update", Locking::None, update_command},
    {"setBackgroundUpdates", Locking::None, set_background_updates},
    {"gameView", Locking::None, game_view},
    {"hide", Locking::None, hide_command},
    {"exit", Locking::None, exit_command},
    {"openFolder", Locking::Own, open_folder},
    {"setLogging", Locking::Whole, set_logging},
    {"setKeepLogs", Locking::Whole, set_keep_logs},
    {"setMode", Locking::Whole, set_mode},
    {"setOverlay", Locking::Whole, set_overlay},
    {"setOverlayMenus", Locking::Whole, set_overlay_menus},
    {"setGameView", Locking::Whole, set_game_view},
    {"setCloseToTray", Locking::Whole, set_close_to_tray},
    {"setTopmost", Locking::Whole, set_topmost},
    {"listBackups", Locking::Whole, list_backups_reply},
    {"restoreBackup", Locking::Whole, restore_backup_command},
};

}  // namespace

std::string handle_command(AppContext& context, std::string_view request) {
  if (!page_on_site(context.state)) return reply_error("not allowed");
  JsonValue call;
  if (!parse_json(request, call) || call.kind != JsonKind::Array || call.items.empty() ||
      call.items[0].kind != JsonKind::String) {
    return reply_error("bad request");
  }
  const std::string& name = call.items[0].text;
  const JsonValue absent;  // a call without parameters reads every default
  const JsonValue& params = call.items.size() > 1 ? call.items[1] : absent;
  for (const Command& command : commands) {
    if (name != command.name) continue;
    if (command.locking != Locking::Whole) return command.run(context, params);
    LockGuard lock(context.state.state_lock);
    return command.run(context, params);
  }
  LockGuard lock(context.state.state_lock);
  return reply_error("unknown command");
}

}  // namespace fernwalk
