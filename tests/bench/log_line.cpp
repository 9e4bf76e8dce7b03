// How fast the pre-selection and the parser go over a large log held in memory.
//
//   bench_log_line [MiB] [movement percent]
//
// Builds a log of the given size (default 256 MiB) from realistic lines, movement lines making
// up the given share (default 50), then times (in processor time) is_interesting_line over every
// line and parse_log_line over the lines it keeps. Prints the figures; asserts nothing.
#include "tracking/log_line.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fernwalk;

// The first two entries share category and verbosity with the generated movement lines, so only
// the text after "VeryVerbose:" tells them apart.
const char* const noise[] = {
    "LogNetPlayerMovement: VeryVerbose: ServerMove: TimeStamp=123.456 Acceleration X=0.00 Y=0.00 "
    "Z=0.00 ClientLoc X=-123456.78 Y=234567.89 Z=12345.67 ClientRoll=0 View=4096 ClientMode=1",
    "LogNetPlayerMovement: VeryVerbose: ClientAdjustPosition_Implementation ack=123.450 "
    "NewLoc=X=-123456.789 Y=234567.891 Z=12345.678 NewVel=X=0.000 Y=0.000 Z=0.000",
    "LogStreaming: Display: Flushing async loaders.",
    "LogAudio: Display: Audio Device (ID: 1) registered with world 'Gateway'.",
    "LogTemp: Warning: Footstep surface not found for physical material PM_Default",
    "LogNet: UChannel::ReceivedSequencedBunch: Bunch.bClose == true. ChIndex == 12. Calling "
    "ConditionalCleanUp.",
    "LogSlate: Took 0.000123 seconds to synchronously load lazily loaded font '../../../Engine/"
    "Content/Slate/Fonts/Roboto-Regular.ttf' (155K)",
    "LogRenderer: Reallocating scene render targets to support 2560x1440 Format 10 NumSamples 1 "
    "(Frame:1234).",
    "LogOnline: STEAM: Adding P2P connection information with user 76561190000000000 (Name: "
    "UNKNOWN [0x1100001])",
    "LogScript: Warning: Accessed None trying to read property CallFunc_GetOwner_ReturnValue",
    "LogNetTraffic: Error: UActorChannel::ReceivedBunch: ReadContentBlockPayload FAILED. Bunch "
    "Info: Channel[12]",
    "LogCharacterMovement: Verbose: ServerMoveHandleClientError: Loc X=1 Y=2 Z=3 Vel X=4 Y=5 Z=6",
};

// Gives 0 to below - 1; below must not be 0. The slight bias of the remainder does not matter for
// test data.
unsigned pick(std::mt19937& random, unsigned below) {
  return static_cast<unsigned>(random() % below);
}
// Centres the range on zero: a span of 1000 gives -500 to 499.
int pick_signed(std::mt19937& random, unsigned span) {
  return static_cast<int>(pick(random, span)) - static_cast<int>(span / 2);
}

// The longest result, such as "[2024.05.01-18.59.59:999][999]", is 30 characters and fits the
// buffer. Times are drawn independently, so they do not ascend from line to line.
std::string stamp(std::mt19937& random) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "[2024.05.01-18.%02u.%02u:%03u][%3u]", pick(random, 60),
                pick(random, 60), pick(random, 1000), pick(random, 1000));
  return buffer;
}

// Whole part and fraction are separate draws: -5 and 250 print as "-5.250". X and Y of the
// position span -400000 to 399999 before the fraction, while Z is never negative.
std::string movement_line(std::mt19937& random) {
  char buffer[400];
  // The draws are arguments of one call and C++ leaves their order open, so another compiler may
  // put the same random numbers into different fields.
  std::snprintf(buffer, sizeof buffer,
                "LogNetPlayerMovement: VeryVerbose: ClientMove Time %u.%03u Acceleration X=0.000 "
                "Y=0.000 Z=0.000 Velocity X=%d.%03u Y=%d.%03u Z=0.000 Position X=%d.%03u "
                "Y=%d.%03u Z=%d.%03u Rotation R(P=0.000000 Y=%d.%06u R=0.000000) Mode Walking",
                pick(random, 10000), pick(random, 1000), pick_signed(random, 1000),
                pick(random, 1000), pick_signed(random, 1000), pick(random, 1000),
                pick_signed(random, 800000), pick(random, 1000), pick_signed(random, 800000),
                pick(random, 1000), static_cast<int>(pick(random, 20000)), pick(random, 1000),
                pick_signed(random, 360), pick(random, 1000000));
  return buffer;
}

// Processor time of this process, so that other work on a busy machine does not count.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Adds whole lines until the target is reached, so the log ends at most one line beyond it. The
// percentage is a share of the lines, not of the bytes.
std::string generated_log(double mebibytes, unsigned movement_percent) {
  const std::size_t target = static_cast<std::size_t>(mebibytes * 1024 * 1024);
  // The fixed seed makes runs of one build with the same size and share time the same log.
  std::mt19937 random(7);
  std::string log = "Log file open, 05/01/24 18:20:00\r\n";
  // The last line starts below the target and is far shorter than 1024 bytes, so the string never
  // has to grow while it is filled.
  log.reserve(target + 1024);
  while (log.size() < target) {
    log += stamp(random);
    // The draw is 0 to 99, so 0 percent gives no movement lines and 100 gives nothing else.
    if (pick(random, 100) < movement_percent) {
      log += movement_line(random);
    } else {
      log += noise[pick(random, sizeof noise / sizeof noise[0])];
    }
    log += "\r\n";
  }
  return log;
}

}  // namespace

// Splitting, selecting and parsing are separate passes, so each timed section covers one function
// under test and the loop around it.
int main(int argc, char** argv) {
  std::string log;
  std::string source;
  // A first argument that opens as a file is taken as the log to measure, even if it looks like a
  // number; the movement percentage is then not used.
  if (argc > 1 && std::ifstream(argv[1])) {
    std::ifstream file(argv[1], std::ios::binary);
    log.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    source = argv[1];
  } else {
    const double mebibytes = argc > 1 ? std::atof(argv[1]) : 256.0;
    const unsigned movement_percent = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 50u;
    log = generated_log(mebibytes, movement_percent);
    source = "generated, " + std::to_string(movement_percent) + "% movement";
  }

  // The views point into log, so log must not be changed or moved from here on.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    // A last line without a newline ends at the end of the text; start then passes log.size() and
    // the loop stops. A final newline adds no empty line after it.
    if (end == std::string::npos) end = log.size();
    std::string_view line(log.data() + start, end - start);
    // Drops the carriage return of a "\r\n" ending, so both functions see the bare line. An empty
    // line stays in the list and counts in the figures.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }

  std::vector<std::string_view> kept;
  kept.reserve(lines.size());  // keep allocation out of the timing
  double start = cpu_seconds();
  for (std::string_view line : lines) {
    if (is_interesting_line(line)) kept.push_back(line);
  }
  const double select_seconds = cpu_seconds() - start;

  start = cpu_seconds();
  std::size_t events = 0;
  double checksum = 0;
  for (std::string_view line : kept) {
    const LogEvent event = parse_log_line(line);
    // Kept lines may still parse to None, so the gap between kept and events shows how many lines
    // the pre-selection let through for nothing.
    if (event.kind != LogEventKind::None) ++events;
    // Using a parsed field in the printed output keeps the compiler from discarding the parsing
    // work. The sum also lets two builds be compared on the same log.
    checksum += event.x;
  }
  const double parse_seconds = cpu_seconds() - start;

  // Counts the whole log, line ends included, so 256 MiB selected in 0.5 s prints as 512 MiB/s.
  const double mib = static_cast<double>(log.size()) / (1024.0 * 1024.0);
  std::printf("log: %.1f MiB, %zu lines (%s)\n", mib, lines.size(), source.c_str());
  std::printf("is_interesting_line: %.3f s, %.0f MiB/s, %.1f ns/line, %zu kept\n", select_seconds,
              mib / select_seconds, select_seconds * 1e9 / static_cast<double>(lines.size()),
              kept.size());
  // The time is divided by the kept lines only, as the parser never sees the others; it cannot be
  // compared directly with the ns/line figure above.
  std::printf("parse_log_line: %.3f s, %.1f ns/kept line, %zu events (checksum %.0f)\n",
              parse_seconds, parse_seconds * 1e9 / static_cast<double>(kept.size()), events,
              checksum);
  return 0;
}
