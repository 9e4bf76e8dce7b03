// The main window and its page as the other threads see them. The page's functions and the
// shell's page policy write it on the window thread; the tracker loop and the senders to the
// page read it without the lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace fernwalk {

// Whether the main page's web view has WebRTC, which voice chat needs.
enum class WebRtc : std::int32_t { unknown, absent, present };

struct MainPageStatus {
  std::atomic<bool> page_ready{false};     // the page said hello since it began loading
  std::atomic<bool> offline_shown{false};  // the offline page stands in for the site
  std::atomic<bool> background_updates{false};
  std::atomic<bool> window_visible{false};
  // Set when the window becomes visible; taken by the tracker, which then sends a snapshot.
  std::atomic<bool> snapshot_wanted{false};
  std::atomic<bool> recovered_start{false};  // started again after a crash ("--recovered")
  std::atomic<WebRtc> web_rtc{WebRtc::unknown};
};

}  // namespace fernwalk
