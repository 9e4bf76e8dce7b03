// What each page gets from a pass, one message type at a time: every case starts from a quiet
// pass (nothing read, nothing changed since the last one, far from a game check) and states
// only whether its own message goes out, so a new message type brings its own cases.
#include "tracker_thread/pass_decision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fernwalk {
namespace {

// Far enough above zero that cases can subtract from it in unsigned arithmetic without wrapping:
// the earliest tick used here is 60000 - 1000 = 59000.
constexpr std::uint64_t quiet_tick = 60000;

// The two inputs of decide_pass: what this pass found, and what earlier passes already sent. A
// case can make the two differ by editing either side.
struct Pass {
  PassFacts facts;
  LastSent last;
};

// The baseline each case starts from. It has to be silent on its own, or a case could pass without
// its edit doing anything.
Pass quiet_pass() {
  Pass pass;
  pass.facts.session_key = R"({"t":"session","session":1,"positions":1})";
  pass.facts.window_visible = true;
  pass.facts.tick = quiet_tick;
  // One second since the game check lies outside the 150 ms in which a check still causes a
  // refresh, so a refresh in a case comes from that case's own edit.
  pass.facts.last_process_check = quiet_tick - 1000;
  // Host and session go out when they differ from what was last sent, so both are copied from the
  // facts, after the session key has been filled in. Left empty, they would make this a first
  // pass, which sends both.
  pass.last.host = pass.facts.host;
  pass.last.session_key = pass.facts.session_key;
  return pass;
}

// A movement while the main window is hidden, with or without background updates, the last
// hidden "pos" sent `last_ms_ago` (none when empty).
void hidden(Pass& p, bool background, std::optional<std::uint64_t> last_ms_ago) {
  p.facts.moved = true;
  p.facts.window_visible = false;
  p.facts.background_updates = background;
  // Without a value the baseline's empty hidden_pos stays, which means no earlier hidden position
  // to wait for. With 199 it becomes 60000 - 199 = 59801.
  if (last_ms_ago) p.last.hidden_pos = quiet_tick - *last_ms_ago;
}

bool gets(const std::vector<PageMessage>& batch, PageMessage message) {
  return std::find(batch.begin(), batch.end(), message) != batch.end();
}

// `make` edits a quiet pass in place. `expected` concerns only the one message, or the refresh
// flag, that the test is about.
struct Case {
  const char* name;
  std::function<void(Pass&)> make;
  bool expected;
};

// Runs each case and checks that `page` (the main page's or the mini-map's batch) holds
// `message` exactly when the case expects it.
void check(PageMessage message, std::vector<PageMessage> PassDecision::*page,
           const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one case's edits cannot reach the next.
    Pass pass = quiet_pass();
    c.make(pass);
    const PassDecision decision = decide_pass(pass.facts, pass.last);
    // Looks only for the one message; others in the batch go unnoticed. That a snapshot goes
    // alone, and the order of the rest, need the tests that compare whole batches.
    EXPECT_EQ(gets(decision.*page, message), c.expected);
  }
}

TEST(PassDecision, AQuietPassTellsNoPageAnything) {
  const Pass pass = quiet_pass();
  const PassDecision decision = decide_pass(pass.facts, pass.last);
  EXPECT_TRUE(decision.main_page.empty());
  EXPECT_TRUE(decision.minimap.empty());
  EXPECT_FALSE(decision.refresh);
}

TEST(PassDecision, MainPageGetsASnapshotWhenItMayHaveMissedSomething) {
  check(PageMessage::snapshot, &PassDecision::main_page,
        {
            {"log started anew", [](Pass& p) { p.facts.restarted = true; }, true},
            {"catching up", [](Pass& p) { p.facts.catching_up = true; }, true},
            {"window shown again", [](Pass& p) { p.facts.snapshot_wanted = true; }, true},
            {"mini-map shown", [](Pass& p) { p.facts.minimap_just_shown = true; }, false},
            {"host changed", [](Pass& p) { p.facts.host.game_running = true; }, false},
            {"moved", [](Pass& p) { p.facts.moved = true; }, false},
        });
}

// The snapshot carries the host, the session and the position, so it goes alone, and what it
// carried counts as sent.
TEST(PassDecision, ASnapshotGoesAloneAndCountsAsSent) {
  // Movement, a changed host and a changed session would each send a message of their own; here
  // all three meet a restart, and the batch must still hold the snapshot alone.
  Pass pass = quiet_pass();
  pass.facts.restarted = true;
  pass.facts.moved = true;
  pass.facts.host.game_running = true;
  pass.facts.session_key = R"({"t":"session","session":2,"positions":0})";
  const PassDecision decision = decide_pass(pass.facts, pass.last);
  EXPECT_EQ(decision.main_page, std::vector<PageMessage>{PageMessage::snapshot});

  // The movement belongs to one pass, so it is cleared by hand. The new host and session key stay
  // in the facts, and an empty batch then shows that `sent` took them over from the snapshot.
  pass.facts.restarted = false;
  pass.facts.moved = false;
  EXPECT_TRUE(decide_pass(pass.facts, decision.sent).main_page.empty());
}

TEST(PassDecision, MainPageGetsTheHostObjectWhenAValueOfItChanged) {
  check(PageMessage::host, &PassDecision::main_page,
        {
            {"first pass", [](Pass& p) { p.last.host.reset(); }, true},
            {"game running", [](Pass& p) { p.facts.host.game_running = true; }, true},
            {"Engine.ini error", [](Pass& p) { p.facts.host.ini_error = "x"; }, true},
            {"webrtc", [](Pass& p) { p.facts.host.web_rtc = WebRtc::present; }, true},
            {"changed, but a snapshot carries it",
             [](Pass& p) {
               // This is the host object's own menu_open. The separate facts.menu_open is the one
               // that drives the refresh of the main window.
               p.facts.host.menu_open = true;
               p.facts.snapshot_wanted = true;
             },
             false},
            {"session changed", [](Pass& p) { p.facts.session_key = "other"; }, false},
        });
}

// The key only has to differ from the one last sent, which is why plain "other" will do although
// it is not JSON.
TEST(PassDecision, MainPageGetsTheSessionWhenItsCompactFormChanged) {
  check(PageMessage::session, &PassDecision::main_page,
        {
            {"first pass", [](Pass& p) { p.last.session_key.clear(); }, true},
            {"changed", [](Pass& p) { p.facts.session_key = "other"; }, true},
            {"moved only", [](Pass& p) { p.facts.moved = true; }, false},
            {"host changed", [](Pass& p) { p.facts.host.on_server = true; }, false},
        });
}

// Five a second means 200 ms apart, and the limit itself counts as enough: 199 ms after the last
// one is held back, 200 ms is sent.
TEST(PassDecision, MainPageGetsThePositionWhenVisibleOrAtMostFiveTimesASecondHidden) {
  check(PageMessage::pos, &PassDecision::main_page,
        {
            {"visible, moved", [](Pass& p) { p.facts.moved = true; }, true},
            {"visible, a hidden one just sent",
             [](Pass& p) {
               p.facts.moved = true;
               // Zero milliseconds ago would hold back a hidden page's position; a visible page
               // must get it regardless.
               p.last.hidden_pos = quiet_tick;
             },
             true},
            {"visible, not moved", [](Pass&) {}, false},
            {"hidden, no background updates", [](Pass& p) { hidden(p, false, {}); }, false},
            {"hidden, first", [](Pass& p) { hidden(p, true, {}); }, true},
            {"hidden, 199 ms on", [](Pass& p) { hidden(p, true, 199); }, false},
            {"hidden, 200 ms on", [](Pass& p) { hidden(p, true, 200); }, true},
            {"hidden, not moved",
             [&](Pass& p) {
               hidden(p, true, {});
               // Has to follow hidden(), which sets `moved` itself; the other way round the
               // position would be due.
               p.facts.moved = false;
             },
             false},
        });
}

// Only a "pos" to a hidden page starts the fifth of a second; one to a visible page does not.
TEST(PassDecision, OnlyAHiddenPositionIsRemembered) {
  Pass pass = quiet_pass();
  pass.facts.moved = true;
  EXPECT_FALSE(decide_pass(pass.facts, pass.last).sent.hidden_pos);
  pass.facts.window_visible = false;
  pass.facts.background_updates = true;
  // What is kept is the tick of the pass that sent the position, so a later pass can measure its
  // distance from it.
  EXPECT_EQ(decide_pass(pass.facts, pass.last).sent.hidden_pos, quiet_tick);
}

TEST(PassDecision, MainPageMessagesGoOutHostSessionPosition) {
  Pass pass = quiet_pass();
  // With nothing sent before, host and session are both due, and the movement adds the position.
  // Comparing the whole vector fixes their order and rules out a fourth message.
  pass.last = LastSent{};
  pass.facts.moved = true;
  EXPECT_EQ(decide_pass(pass.facts, pass.last).main_page,
            (std::vector<PageMessage>{PageMessage::host, PageMessage::session, PageMessage::pos}));
}

// Each page has its own reasons for a snapshot: a restarted log gives the mini-map none, just as
// showing the mini-map gives the main page none.
TEST(PassDecision, MiniMapGetsASnapshotWhenJustShown) {
  check(PageMessage::snapshot, &PassDecision::minimap,
        {
            {"just shown", [](Pass& p) { p.facts.minimap_just_shown = true; }, true},
            {"main page's snapshot", [](Pass& p) { p.facts.restarted = true; }, false},
        });
}

TEST(PassDecision, MiniMapGetsEveryMovementUnthrottled) {
  check(PageMessage::pos, &PassDecision::minimap,
        {
            {"moved", [](Pass& p) { p.facts.moved = true; }, true},
            {"moved, main window hidden without background updates",
             [](Pass& p) { hidden(p, false, {}); }, true},
            {"moved, a hidden position just sent", [](Pass& p) { hidden(p, true, 0); }, true},
            {"moved while the main page gets a snapshot",
             [](Pass& p) {
               p.facts.moved = true;
               // Catching up turns the main page's batch into a snapshot, which replaces its
               // position message. The mini-map's batch is decided apart from that and keeps its
               // own.
               p.facts.catching_up = true;
             },
             true},
            {"moved, just shown: the snapshot carries it",
             [](Pass& p) {
               p.facts.moved = true;
               p.facts.minimap_just_shown = true;
             },
             false},
            {"not moved", [](Pass&) {}, false},
        });
}

// A check counts as recent for less than 150 ms: 60000 - 59851 = 149 still refreshes, 60000 -
// 59850 = 150 does not. For menu and server a difference in either direction counts, so closing
// the menu is made by setting the last state instead of the fact.
TEST(PassDecision, MainWindowRefreshesOnAMenuOrServerChangeAndAfterAGameCheck) {
  const std::vector<Case> cases{
      {"menu opened", [](Pass& p) { p.facts.menu_open = true; }, true},
      {"menu closed", [](Pass& p) { p.last.menu_open = true; }, true},
      {"connected", [](Pass& p) { p.facts.connected = true; }, true},
      {"check in this pass", [](Pass& p) { p.facts.last_process_check = quiet_tick; }, true},
      {"check 149 ms ago", [](Pass& p) { p.facts.last_process_check = quiet_tick - 149; }, true},
      {"check 150 ms ago", [](Pass& p) { p.facts.last_process_check = quiet_tick - 150; }, false},
      {"host changed", [](Pass& p) { p.facts.host.game_running = true; }, false},
  };
  // Has its own loop because check() looks for a message in a page's batch, while the refresh is a
  // flag of the decision.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass pass = quiet_pass();
    c.make(pass);
    const PassDecision decision = decide_pass(pass.facts, pass.last);
    EXPECT_EQ(decision.refresh, c.expected);
    // The flags seen are remembered: the same pass again refreshes only for a check.
    EXPECT_EQ(decision.sent.menu_open, pass.facts.menu_open);
    EXPECT_EQ(decision.sent.connected, pass.facts.connected);
  }
}

}  // namespace
}  // namespace fernwalk
