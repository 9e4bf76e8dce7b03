// The single-instance seam with a running copy the test describes: whether the lock is free,
// what the running copy answers, whether it can be ended. Every request is recorded in order:
// "try lock", "wait MS", "present", "version", "newer CODE MS", "step aside", "exit",
// "come forward", "show", "pid", "end PID MS", "serve".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/program_info.h"
#include "platform/single_instance.h"

namespace fernwalk::testing {

class FakeSingleInstance : public SingleInstance {
 public:
  bool lock_free = false;                   // try_lock succeeds
  bool lock_comes = true;                   // wait_for_lock succeeds
  bool present = true;                      // the running copy can be reached
  int version_code = 0;                     // the running copy's; 0 unknown
  std::optional<std::intptr_t> answer = 0;  // to the newer-copy announcement; none = hung
  std::uint32_t pid = 0;                    // the running copy's; 0 unknown
  bool can_end = true;                      // its process can be had

  bool try_lock() override {
    record("try lock");
    return lock_free;
  }
  bool wait_for_lock(std::uint32_t timeout_ms) override {
    record("wait " + std::to_string(timeout_ms));
    return lock_comes;
  }
  bool running_copy_present() override {
    record("present");
    return present;
  }
  int running_copy_version_code() override {
    record("version");
    return version_code;
  }
  std::optional<std::intptr_t> send_newer_copy(int our_code, std::uint32_t timeout_ms) override {
    record("newer " + std::to_string(our_code) + " " + std::to_string(timeout_ms));
    return answer;
  }
  void ask_to_step_aside() override { record("step aside"); }
  void ask_to_exit() override { record("exit"); }
  void request_show() override { record("show"); }
  void let_running_copy_come_forward() override { record("come forward"); }
  std::uint32_t running_copy_pid() override {
    record("pid");
    return pid;
  }
  bool end_running_copy(std::uint32_t which, std::uint32_t wait_ms) override {
    record("end " + std::to_string(which) + " " + std::to_string(wait_ms));
    return can_end;
  }
  void serve_requests(std::function<void()> show_requested,
                      std::function<std::intptr_t(int their_code)> newer_copy_requested) override {
    record("serve");
    show = std::move(show_requested);
    newer_copy = std::move(newer_copy_requested);
  }

  std::vector<std::string> calls;
  // What serve_requests was handed, for the test to call as a later copy would.
  std::function<void()> show;
  std::function<std::intptr_t(int their_code)> newer_copy;

 private:
  void record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace fernwalk::testing
