#include "bridge/app_state.h"

namespace fernwalk {

AppState& app_state() {
  // Never destroyed: threads that outlive main (the exit watchdog) may still read it.
  static AppState* const state = new AppState();
  return *state;
}

}  // namespace fernwalk
