// What the pages are told after a tracker pass, decided from what the pass found and what was
// sent before. Nothing here locks, reads a file or a clock, or sends: the tracker loop gathers
// the facts under state_lock, asks decide_pass, writes the messages it names and sends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/host_object.h"

namespace fernwalk {

// A message a page may get from a pass; the tracker loop writes its text from the state it
// gathered the facts from.
enum class PageMessage {
  snapshot,  // host, full session, "pos" and the whole trail
  host,      // the host object
  session,   // the full "session" message
  pos,       // the latest position
};
inline constexpr std::size_t page_message_kinds = 4;

// What one pass found.
struct PassFacts {
  // What reading the log found in this pass.
  bool restarted = false;    // the log started anew
  bool catching_up = false;  // old content is still being read
  bool moved = false;        // a movement was applied
  // The flags: the two one-shot ones as taken in this pass, the others as read.
  bool snapshot_wanted = false;
  bool minimap_just_shown = false;
  bool window_visible = false;
  bool background_updates = false;
  // The session: its compact message and the two flags the main window follows.
  std::string session_key;
  bool menu_open = false;
  bool connected = false;
  HostFacts host;
  // The tick count of this pass and of the last game check (empty before the first one).
  std::uint64_t tick = 0;
  std::optional<std::uint64_t> last_process_check;
};

// What the main page was last told, and the session's flags at the last pass; empty before
// the first pass.
struct LastSent {
  std::optional<HostFacts> host;
  std::string session_key;  // compact form
  bool menu_open = false;
  bool connected = false;
  // Tick count of the last "pos" sent while the main window was hidden.
  std::optional<std::uint64_t> hidden_pos;
};

struct PassDecision {
  std::vector<PageMessage> main_page;  // in the order they go out
  std::vector<PageMessage> minimap;
  // The main window refreshes the mini-map and the in-game view.
  bool refresh = false;
  LastSent sent;  // for the next pass
};

// The most "pos" messages a hidden main page gets: one per this many milliseconds.
inline constexpr std::uint64_t tracker_hidden_pos_ms = 200;
// After a game check the main window refreshes the mini-map and the in-game view.
inline constexpr std::uint64_t tracker_refresh_after_check_ms = 150;

PassDecision decide_pass(const PassFacts& facts, const LastSent& last);

}  // namespace fernwalk
