// The markers that make a game log line worth parsing, written out by hand as the tests'
// independent reference: the reader's own table is built for its fast scan, and a slip there
// must not be copied into the check.
#pragma once

#include <string_view>

namespace fernwalk::testing {

inline constexpr std::string_view interesting_markers[] = {
    "ClientMove Time",
    "ClientRestart_Implementation",
    "Welcomed by server",
    "Rich presence:",
    "queue join response",
    "LogNet: Browse: ",
    "LogNetVersion:",
    "MouseCaptureMode Changed",
    "verbosity has been raised",
    "LogInit: Engine Version: ",
};

}  // namespace fernwalk::testing
