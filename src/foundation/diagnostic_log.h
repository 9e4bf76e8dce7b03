// The diagnostic log, helper.log in the data folder: one line per event, two generations
// (helper.log and helper.log.old), never held open between lines.
#pragma once

#include <string>
#include <string_view>

namespace fernwalk {

// Set once by start-up; while it is empty, write_log does nothing.
void set_log_path(const std::string& path);

// Appends "<local_timestamp> <message>\r\n", with the message's control characters written as
// escapes (\r, \n, \t, \xNN), so that no text can break the line. Never reports failure; safe
// from any thread.
void write_log(std::string_view message);

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string local_timestamp();
// "YYYYMMDD-HHMMSS-mmm" in local time.
std::string compact_timestamp();

}  // namespace fernwalk
