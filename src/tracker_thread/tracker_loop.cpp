#include "tracker_thread/tracker_loop.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "bridge/host_object.h"
#include "bridge/page_push.h"
#include "foundation/clock.h"
#include "foundation/diagnostic_log.h"
#include "foundation/thread_name.h"
#include "foundation/window_messages.h"
#include "gameconfig/logging_lines.h"
#include "platform/desktop.h"
#include "tracking/game_process.h"
#include "tracking/log_line.h"
#include "tracking/log_watch.h"
#include "tracking/session.h"
#include "tracking/session_messages.h"

namespace fernwalk {

TrackerClock system_tracker_clock() {
  return TrackerClock{[] { return wall_clock_seconds(); }, [] { return tick_ms(); },
                      [](std::uint32_t milliseconds) { sleep_ms(milliseconds); }};
}

TrackerLoop::TrackerLoop(AppContext& context, TrackerClock clock)
    : context_(context),
      clock_(std::move(clock)),
      reader_(context.game_log_path, LogReader::tracker_chunk_limit) {}

// Polls until the reader has caught up with the log, at most tracker_polls_per_pass times, so a
// long log is replayed in bounded batches with the pages updated after each one. The file is
// read without the lock; each poll's lines are applied under it.
void TrackerLoop::read_log(PassFacts& facts) {
  AppState& state = context_.state;
  for (int poll = 0; poll < tracker_polls_per_pass; ++poll) {
    if (state.exiting.load()) break;
    bool restarted = false;
    const std::vector<std::string> lines = reader_.poll(restarted);
    {
      LockGuard lock(state.state_lock);
      if (restarted) facts.restarted = true;
      for (const std::string& line : lines) {
        const LogEvent event = parse_log_line(line);
        if (event.kind == LogEventKind::None) continue;
        apply_event(context_.session, event);
        if (event.kind == LogEventKind::Movement) facts.moved = true;
      }
      state.tracker.logExists = reader_.logExists();
      state.tracker.catchingUp = reader_.catchingUp();
    }
    if (!reader_.catchingUp()) break;
    facts.catching_up = true;
    clock_.sleep(tracker_catch_up_pause_ms);
  }
}

// A running game whose log shows play but no movement cannot be followed on the map; the line
// says why, once per game session, with what Fernwalk knows about Engine.ini.
void TrackerLoop::log_missing_positions() {
  const Session& session = context_.session;
  if (!context_.state.tracker.gameRunning.load() || session.loggingOn || session.state == 0 ||
      session.sessionNumber == last_logged_session_) {
    return;
  }
  const Settings& settings = context_.settings;
  const std::string& applied_at = settings.Ini.AppliedAtLocal;
  std::string line = "This game session has no position setting. " + session.gameStarted +
                     "; Engine.ini now " + ini_status_name(context_.ini.status) +
                     ", lines last added " + (applied_at.empty() ? "never" : applied_at) +
                     ", setting " + (settings.LoggingEnabled ? "on" : "off");
  if (settings.LoggingModeOnlyWhileAppRuns) line += ", only while the app runs";
  write_log(line);
  last_logged_session_ = session.sessionNumber;
}

// The other-build line is written when such a build appears and again only after a check found
// it gone.
void TrackerLoop::check_processes(const std::vector<std::string>& processes, std::uint64_t tick) {
  AppState& state = context_.state;
  const bool running = process_running(processes, game_client_image);
  state.tracker.gameRunning = running;
  bool other = false;
  if (!running) {
    other = other_build_running(processes, game_client_image);
    if (other && !state.tracker.otherBuildRunning) {
      write_log("Another version of The Isle is running; only Evrima is supported");
    }
  }
  state.tracker.otherBuildRunning = other;
  if (context_.follow_late_game_folder && context_.follow_late_game_folder()) {
    context_.follow_late_game_folder = nullptr;
    reader_ = LogReader(context_.game_log_path, LogReader::tracker_chunk_limit);
  }
  context_.ini.periodic_sync(running, tick);
  last_process_check_ = tick;
}

void TrackerLoop::pass() {
  AppState& state = context_.state;
  PassFacts facts;
  read_log(facts);
  // The wall clock only where the log's own time stamps are compared with it (and for
  // Engine.ini's retry pause, which allows for a clock set back); every interval of the loop
  // itself runs on the tick count.
  const double now = clock_.now();
  facts.tick = clock_.tick();

  // The process list is taken before the lock: listing processes is the slowest part of a
  // check and nothing else needs to wait for it.
  const bool check_due =
      !last_process_check_ || facts.tick - *last_process_check_ >= tracker_process_check_ms;
  std::vector<std::string> processes;
  if (check_due) processes = context_.process_names();

  std::vector<std::string> main_batch;
  PassDecision decision;
  {
    LockGuard lock(state.state_lock);
    const Session& session = context_.session;

    log_missing_positions();
    if (check_due) check_processes(processes, facts.tick);

    // Taken on every pass, so a snapshot sent for another reason also answers the request.
    facts.snapshot_wanted = state.page.snapshot_wanted.exchange(false);
    facts.minimap_just_shown = state.minimap.minimap_just_shown.exchange(false);
    facts.window_visible = state.page.window_visible.load();
    facts.background_updates = state.page.background_updates.load();
    facts.session_key = session_message(session, false);
    facts.menu_open = session.menuOpen;
    facts.connected = session.connected;
    // The host object is written only when a value it is written from changed; building it
    // (and reading Engine.ini for it) at every pass was most of the idle tracker's work.
    facts.host =
        host_facts(context_, [&](const std::string&) FERN_REQUIRES(context_.state.state_lock) {
          return context_.ini.keep_logs_in_file(facts.tick);
        });
    facts.last_process_check = last_process_check_;

    decision = decide_pass(facts, sent_);
    sent_ = std::move(decision.sent);

    // Both pages may get the same snapshot or "pos" text in one pass; each is written once.
    std::array<std::optional<std::string>, page_message_kinds> written;
    const auto text = [&](PageMessage message)
                          FERN_REQUIRES(context_.state.state_lock) -> const std::string& {
      std::optional<std::string>& slot = written.at(static_cast<std::size_t>(message));
      if (!slot) {
        switch (message) {
          case PageMessage::snapshot: slot = snapshot_message(context_); break;
          case PageMessage::host: slot = host_object(facts.host); break;
          case PageMessage::session: slot = session_message(session, true); break;
          case PageMessage::pos: slot = pos_message(session, is_live(session, now)); break;
        }
      }
      return *slot;
    };
    for (const PageMessage message : decision.main_page) main_batch.push_back(text(message));
    std::vector<std::string> minimap_batch;
    for (const PageMessage message : decision.minimap) minimap_batch.push_back(text(message));
    if (!minimap_batch.empty()) post_to_minimap(state, minimap_batch);
  }

  if (decision.refresh) {
    if (DesktopWindow* window = state.windows.main_window.load()) {
      window->post_message(WM_OVERLAY_REFRESH, 0);
    }
  }
  if (!main_batch.empty() && state.page.page_ready.load() && !state.exiting.load() &&
      state.windows.main_web_view.load() != nullptr) {
    post_to_page(state, main_batch);
  }
}

void TrackerLoop::run(const LogWatchFactory& watch_log_at) {
  std::string watched = context_.game_log_path;
  std::unique_ptr<LogWatch> watch = watch_log_at(watched);
  while (!context_.state.exiting.load()) {
    const std::uint64_t started = clock_.tick();
    pass();
    // A game folder found late names another log (this thread changed it, so it reads it
    // without the lock).
    if (context_.game_log_path != watched) {
      watched = context_.game_log_path;
      watch = watch_log_at(watched);
    }
    if (watch->wait(tracker_pass_pause_ms)) {
      const std::uint64_t spent = clock_.tick() - started;
      if (spent < tracker_least_pass_interval_ms) {
        clock_.sleep(static_cast<std::uint32_t>(tracker_least_pass_interval_ms - spent));
      }
    }
  }
}

void tracker_loop(AppContext& context) {
  name_this_thread("fw-tracker");
  TrackerLoop loop(context);
  loop.run(watch_log);
}

}  // namespace fernwalk
