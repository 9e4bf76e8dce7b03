#include "foundation/clock.h"
#include "tracking/log_watch.h"

namespace fernwalk {
namespace {

// Folder change notifications are not dependable for a file that another program keeps open
// and appends to (NTFS brings the entry's size up to date lazily, and the game holds its log
// open for the whole session), so the tracker's timed passes stay its only wake-up here.
class PausingLogWatch final : public LogWatch {
 public:
  bool wait(std::uint32_t timeout_ms) override {
    sleep_ms(timeout_ms);
    return false;
  }
};

}  // namespace

std::unique_ptr<LogWatch> watch_log(const std::string&) {
  return std::make_unique<PausingLogWatch>();
}

}  // namespace fernwalk
