#include "tracker_thread/pass_decision.h"

namespace fernwalk {
namespace {

bool at_least(const std::optional<std::uint64_t>& since, std::uint64_t tick, std::uint64_t ms) {
  return !since || tick - *since >= ms;
}

}  // namespace

PassDecision decide_pass(const PassFacts& facts, const LastSent& last) {
  PassDecision decision;
  LastSent& sent = decision.sent;
  sent = last;

  // The main window follows the game's menu and server: tell it when either changed, and
  // after every game check, which may have found the game started or gone.
  decision.refresh =
      facts.menu_open != last.menu_open || facts.connected != last.connected ||
      !at_least(facts.last_process_check, facts.tick, tracker_refresh_after_check_ms);
  sent.menu_open = facts.menu_open;
  sent.connected = facts.connected;

  // A page that may have missed anything gets everything again, in one message.
  if (facts.restarted || facts.catching_up || facts.snapshot_wanted) {
    decision.main_page.push_back(PageMessage::snapshot);
    sent.host = facts.host;
    sent.session_key = facts.session_key;
  } else {
    if (facts.host != last.host) {
      decision.main_page.push_back(PageMessage::host);
      sent.host = facts.host;
    }
    // The compact form leaves out the growing position count, so movement alone does not
    // resend the session.
    if (facts.session_key != last.session_key) {
      decision.main_page.push_back(PageMessage::session);
      sent.session_key = facts.session_key;
    }
    if (facts.moved &&
        (facts.window_visible || (facts.background_updates &&
                                  at_least(last.hidden_pos, facts.tick, tracker_hidden_pos_ms)))) {
      decision.main_page.push_back(PageMessage::pos);
      if (!facts.window_visible) sent.hidden_pos = facts.tick;
    }
  }

  // The mini-map page is shown over the game and gets every movement, unthrottled.
  if (facts.minimap_just_shown) {
    decision.minimap.push_back(PageMessage::snapshot);
  } else if (facts.moved) {
    decision.minimap.push_back(PageMessage::pos);
  }
  return decision;
}

}  // namespace fernwalk
