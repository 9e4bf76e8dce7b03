#include "shell/single_instance.h"

#include <optional>

#include "foundation/diagnostic_log.h"
#include "foundation/program_info.h"
#include "foundation/window_messages.h"
#include "platform/desktop.h"

namespace fernwalk {
namespace {

// The running copy stays; it shows its window instead, and this copy ends. It raises the window
// from the background, which only the copy the user just started may allow: first the right,
// then the request.
bool show_the_running_copy(SingleInstance& instance) {
  instance.let_running_copy_come_forward();
  instance.request_show();
  return false;
}

}  // namespace

bool claim_single_instance(SingleInstance& instance, int our_code) {
  if (instance.try_lock()) return true;
  // Still starting or already closing: it shows itself once it can.
  if (!instance.running_copy_present()) return show_the_running_copy(instance);

  const int their_code = instance.running_copy_version_code();
  if (their_code > 0 && their_code < our_code) {
    write_log("An older copy is running; asking it to close");
    if (their_code >= first_step_aside_code) {
      instance.ask_to_step_aside();
    } else {
      instance.ask_to_exit();
    }
  } else {
    // The same version, a newer one or one that cannot be told decides for itself.
    const std::optional<std::intptr_t> answer =
        instance.send_newer_copy(our_code, newer_copy_answer_ms);
    if (answer) {
      if (*answer != 1) return show_the_running_copy(instance);
    } else {
      // No answer: the running copy is hung and is ended to make way.
      const std::uint32_t pid = instance.running_copy_pid();
      if (pid == 0 || !instance.end_running_copy(pid, end_running_copy_ms)) {
        return show_the_running_copy(instance);
      }
    }
  }
  // A copy that was asked to go and does not (in time) keeps running; this one ends unheard.
  return instance.wait_for_lock(lock_wait_ms);
}

std::intptr_t answer_newer_copy(AppState& state, std::uintptr_t their_code) {
  if (their_code <= static_cast<std::uintptr_t>(version_code)) return 0;
  write_log("A newer copy was started; stepping aside");
  if (DesktopWindow* self = state.windows.main_window.load()) self->post_message(WM_STEP_ASIDE, 0);
  return 1;
}

void serve_later_copies(SingleInstance& instance, AppState& state) {
  instance.serve_requests(
      [&state] {
        if (state.exiting.load()) return;
        if (DesktopWindow* window = state.windows.main_window.load())
          window->post_message(WM_SHOW_MAIN, 0);
      },
      [&state](int their_code) -> std::intptr_t {
        return their_code > 0 ? answer_newer_copy(state, static_cast<std::uintptr_t>(their_code))
                              : 0;
      });
}

}  // namespace fernwalk
