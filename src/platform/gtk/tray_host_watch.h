// Follows whether anything shows the tray icon. The indicator library hands its icon to the
// StatusNotifier watcher on the session bus when one runs, and only a host registered with that
// watcher (a panel's tray, GNOME's AppIndicator extension) puts it on screen; where no watcher
// runs, the library falls back to an XEmbed icon, which the display's system tray shows, if it
// has one. GNOME without the extension has neither.
#pragma once

#include <memory>

#include "platform/desktop.h"

namespace fernwalk {

class TrayHostWatch {
 public:
  // Starts following the session bus; the answers arrive on the window thread's loop. Until the
  // first one the icon counts as not shown. The session bus must be known to exist (GIO would
  // otherwise try to start one).
  TrayHostWatch();
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  // What the bus has said so far, and for the fallback what the display says now.
  TrayHost current() const;

 private:
  struct State;
  // Shared only with weak links held by the bus's callbacks, so that an answer which comes
  // after the watch has ended finds nothing.
  std::shared_ptr<State> state_;
};

}  // namespace fernwalk
