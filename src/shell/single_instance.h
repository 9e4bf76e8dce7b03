// One copy of Fernwalk per login session. A newly started copy either becomes the running copy,
// makes an older one go, or shows the one that runs and ends; the running copy answers later
// copies. Decisions only: the lock and the requests go through platform/single_instance.h.
#pragma once

#include <cstdint>

#include "bridge/app_state.h"
#include "foundation/program_info.h"
#include "foundation/window_messages.h"
#include "platform/single_instance.h"

namespace fernwalk {

// How long the newcomer waits for the running copy's answer, for it to end after it was ended,
// and for the lock once the running copy is going.
inline constexpr std::uint32_t newer_copy_answer_ms = 3000;
inline constexpr std::uint32_t end_running_copy_ms = 3000;
inline constexpr std::uint32_t lock_wait_ms = 30000;

// Copies from this version_code on know WM_STEP_ASIDE; older ones are asked to exit.
inline constexpr int first_step_aside_code = 300;

// Start-up's single-instance step, before anything else is opened: true when this copy owns the
// lock and goes on starting; false when it must end now with exit code 0 (the running copy was
// asked to show its window, or it did not make way in time). `our_code` is this program's
// version_code.
bool claim_single_instance(SingleInstance& instance, int our_code = version_code);

// The running copy's answer to a copy announcing `their_code`: a newer one makes this copy step
// aside through its own queue (so the answer goes back before the exit starts) and gets 1;
// any other gets 0. Callable from any thread.
std::intptr_t answer_newer_copy(AppState& state, std::uintptr_t their_code);

// The running copy's side: from now on later copies' show requests post WM_SHOW_MAIN to the main
// window and their announcements are answered by answer_newer_copy. Once the main window exists.
void serve_later_copies(SingleInstance& instance, AppState& state);

}  // namespace fernwalk
