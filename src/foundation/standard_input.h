// The process's standard input as the headless program reads it. Two promises matter:
//
// - it is read one byte at a time, so whatever this copy has not taken as part of a whole line
//   stays where it is for a copy that takes over after an update (which is handed the same
//   input);
// - a reader can wait for input, and be woken from that wait, so that between two lines it can
//   stop taking input when told, rather than sit in a read that would take the next line's
//   first byte from the copy meant to answer it.
#pragma once

#include <cstdint>
#include <memory>

namespace fernwalk {

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Waits up to `timeout_ms` for something to read. True when a read would not wait: bytes are
  // there, or the input has ended or failed (which the read then reports); also true at once
  // where the system cannot tell, and the read itself waits. False when the time ran out.
  // `wait_forever` waits until input is there or interrupt() is called.
  virtual bool wait_readable(std::uint32_t timeout_ms) = 0;
  // Ends a wait_readable that is waiting now, or the next one, with false. Any thread.
  virtual void interrupt() = 0;
  // The next byte, waiting for it if need be; false at the end of input or on a read error.
  virtual bool read_byte(char& byte) = 0;
};

// Standard input: on Linux descriptor 0, waited for with poll(); on Windows the standard input
// handle (as the program's console set-up left it), waited for with PeekNamedPipe when it is a
// pipe. A console on Windows cannot be waited for that way: the console echoes and edits a line
// only while a read waits for it, so its reads keep waiting as before.
std::unique_ptr<InputSource> standard_input();

inline constexpr std::uint32_t wait_forever = UINT32_MAX;

}  // namespace fernwalk
