// The state that Fernwalk's threads share, kept in one place so that its lock and its one
// instance are plain to see. Each part is declared beside the code that reads it (the tracker's
// status in tracking/, the page's and the overlay's here in bridge/) and says who writes it.
//
// The lock: state_lock guards the Settings, the Session, the IniManager and the tracker's game
// flags that are not atomic. It is never held while a message box shows, the game log is read
// or a thread sleeps, and nothing else is locked under it. The atomic flags are read and
// written from any thread without it. AppContext marks the records it guards, and functions
// that need it held say so (foundation/thread_safety.h), for clang's check. It is recursive
// because the IniManager's steps that save the settings take it themselves, and their callers
// (the tracker's game check, the logging commands) already hold it.
//
// Everything here lives from its first use to the end of the process.
#pragma once

#include <atomic>

#include "bridge/overlay_status.h"
#include "bridge/page_status.h"
#include "foundation/thread_safety.h"
#include "tracking/tracker_status.h"

namespace fernwalk {

class WebHost;        // platform/webhost.h
class DesktopWindow;  // platform/desktop.h

// The windows and web views, set on the window thread once they exist; other threads only test
// them before they post or dispatch to them.
struct WindowHandles {
  std::atomic<DesktopWindow*> main_window{nullptr};
  std::atomic<WebHost*> main_web_view{nullptr};
  std::atomic<WebHost*> minimap_web_view{nullptr};
};

struct AppState {
  RecursiveMutex state_lock;
  // Set once by the exit; every loop, deferred action and event callback stops acting then.
  std::atomic<bool> exiting{false};
  // The system asked whether the user's session may end (log-off, shut-down) and it has not
  // said since that the session goes on: the end of the session, not a crash, may take the
  // browser's processes with it, and the exit that follows must run in full.
  std::atomic<bool> session_ending{false};
  // Set by the page's "update" command, cleared when the update worker ends.
  std::atomic<bool> update_running{false};
  // Set once the log has said that this build's updates are not signed (it says so once a run).
  std::atomic<bool> unsigned_updates_noted{false};

  TrackerStatus tracker;
  MainPageStatus page;
  MinimapStatus minimap;
  GameViewStatus game_view;
  PushToTalkStatus push_to_talk;
  WindowHandles windows;
};

// The one instance. Tests that need a fresh state construct their own AppState and pass it in
// where a function takes one; production code uses this.
AppState& app_state();

// Sets `exiting` and reports whether this caller was the first: only that caller goes on with
// the exit.
inline bool begin_exit(AppState& state) { return !state.exiting.exchange(true); }

}  // namespace fernwalk
