/*
 * Turns polled key levels into events by comparing them with the levels remembered from the
 * previous cycle. The loop therefore keeps one watcher for its whole run, and reads the exit flag
 * only between sleeps.
 */
#include "overlay/push_to_talk.h"

#include "bridge/app_state.h"
#include "bridge/page_push.h"
#include "foundation/settings.h"
#include "foundation/thread_name.h"
#include "foundation/window_messages.h"
#include "platform/desktop.h"
#include "platform/overlay_desktop.h"

namespace fernwalk {
std::uint32_t PushToTalkWatcher::cycle(AppState& state, const Settings& settings, KeyState& keys) {
  const std::int32_t minimap_key = settings.OverlayKey.load();
  // A key code of 0 or below counts as no key.
  const bool minimap_watched = minimap_key > 0 && settings.OverlayEnabled.load();
  if (minimap_watched) {
    const bool down = keys.is_down(minimap_key);
    if (down && !minimap_key_down_) {
      DesktopWindow* const window = state.windows.main_window.load();
      if (window != nullptr) window->post_message(WM_MINIMAP_TOGGLE, 0);
    }
    // Remembered even when there was no window to post to, so that press is dropped rather than
    // delivered late.
    minimap_key_down_ = down;
  }

  if (state.push_to_talk.ptt_enabled.load()) {
    const bool down = keys.is_down(state.push_to_talk.ptt_key.load());
    // Readings of down, down, up after a released key post true once, then false once.
    if (down != ptt_sent_down_) post_push_to_talk(state, down);
    ptt_sent_down_ = down;
    return ptt_period_ms;
  }
  // Switched off while the key was held: the page must not go on talking.
  if (ptt_sent_down_) post_push_to_talk(state, false);
  ptt_sent_down_ = false;
  return minimap_watched ? minimap_key_period_ms : idle_period_ms;
}

void ptt_loop(AppState& state, const Settings& settings, KeyState& keys,
              const std::function<void(std::uint32_t milliseconds)>& sleep) {
  name_this_thread("fw-push-to-talk");
  PushToTalkWatcher watcher;
  while (!state.exiting.load()) sleep(watcher.cycle(state, settings, keys));
}

}  // namespace fernwalk
