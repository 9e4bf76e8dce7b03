// The standard streams of the Windows program. A GUI program has no console of its own, and the
// C runtime's text mode would turn LF into CR LF, while the headless bridge and the replay output
// must match the Linux program's byte for byte. These streams write exactly the bytes they are
// given, to an inherited handle or to the console of the program that started this one.
#pragma once

#include <memory>
#include <ostream>

namespace fernwalk {

// Output and error streams for the replay tool and the usage text. Flushed when destroyed.
class ConsoleOutput {
 public:
  ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;
  ~ConsoleOutput();

  std::ostream& out() { return *out_; }
  std::ostream& err() { return *err_; }

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
  std::unique_ptr<std::ostream> out_;
  std::unique_ptr<std::ostream> err_;
};

// The headless program's standard handles while this lives: standard input is the inherited
// handle or the parent's console (read by foundation/standard_input.h); stdout and stderr in
// binary mode, so lines end in LF alone; a console's output code page set to UTF-8. When
// destroyed it flushes both outputs and puts the console's code page back.
class HeadlessStandardStreams {
 public:
  HeadlessStandardStreams();
  HeadlessStandardStreams(const HeadlessStandardStreams&) = delete;
  HeadlessStandardStreams& operator=(const HeadlessStandardStreams&) = delete;
  ~HeadlessStandardStreams();

 private:
  unsigned previous_code_page_ = 0;
};

}  // namespace fernwalk
