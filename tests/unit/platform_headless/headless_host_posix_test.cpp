// The line reader on the process's real standard input when that is a pipe, as when a script
// drives the headless program, or a copy restarted after an update reads on where the old copy
// stopped.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/standard_input.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/window_thread.h"
#include "support/eventually.h"

namespace fernwalk {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Standard input is a pipe that the test writes, and a window thread runs on a thread of its
// own, recording the lines it is handed.
class PipedStandardInput : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    saved_input_ = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_input_, 0);
    ASSERT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    ::close(ends[0]);
    writer_ = ends[1];
    runner_ = std::thread([this] { thread->run(); });
  }

  void TearDown() override {
    // The end of input ends the reader, before standard input is put back.
    if (writer_ >= 0) ::close(writer_);
    if (reader) {
      reader->resume();
      EXPECT_TRUE(eventually([this] { return ended(); }, 30s));
    }
    thread->quit();
    runner_.join();
    ::dup2(saved_input_, STDIN_FILENO);
    ::close(saved_input_);
  }

  void start_reader() {
    reader = start_line_reader(
        standard_input(), thread,
        [this](std::string line) {
          std::lock_guard guard(mutex_);
          lines_.push_back(std::move(line));
        },
        [this] {
          std::lock_guard guard(mutex_);
          ended_ = true;
        });
  }

  void write(std::string_view bytes) {
    ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Bytes in the pipe that nobody has read.
  static int unread() {
    int count = -1;
    ::ioctl(STDIN_FILENO, FIONREAD, &count);
    return count;
  }

  std::vector<std::string> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  bool ended() {
    std::lock_guard guard(mutex_);
    return ended_;
  }

  std::shared_ptr<WindowThread> thread = std::make_shared<WindowThread>();
  std::shared_ptr<LineReader> reader;

 private:
  int saved_input_ = -1;
  int writer_ = -1;
  std::thread runner_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

TEST_F(PipedStandardInput, APausedReaderFinishesItsLineAndTakesNothingMoreUntilResumed) {
  start_reader();
  write("1\n2\n3\n");
  ASSERT_TRUE(eventually([&] { return lines().size() == 3; }, 30s));

  // Half a line: the reader takes it and waits for the rest, and a pause waits for that too.
  write("4 begun");
  ASSERT_TRUE(eventually([] { return unread() == 0; }, 30s));
  auto paused = std::async(std::launch::async, [this] { return reader->pause(60'000); });
  EXPECT_EQ(paused.wait_for(300ms), std::future_status::timeout);
  write(", 4 ended\n5\n6\n");
  ASSERT_TRUE(paused.get());

  // Every line it took was handed over before the pause was granted, so it runs ahead of a task
  // posted now (as the step aside of a copy that hands over is).
  std::promise<std::vector<std::string>> seen_before;
  thread->post([&] { seen_before.set_value(lines()); });
  EXPECT_EQ(seen_before.get_future().get(),
            (std::vector<std::string>{"1", "2", "3", "4 begun, 4 ended"}));

  // Paused, it leaves the next lines in the pipe, however long it is given.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(unread(), 4);
  EXPECT_EQ(lines().size(), 4u);

  reader->resume();
  ASSERT_TRUE(eventually([&] { return lines().size() == 6; }, 30s));
  EXPECT_EQ(lines(), (std::vector<std::string>{"1", "2", "3", "4 begun, 4 ended", "5", "6"}));
  EXPECT_FALSE(ended());
}

TEST_F(PipedStandardInput, AReaderWaitingForInputPausesAndResumes) {
  start_reader();
  // Waiting for input, the reader is between lines.
  EXPECT_TRUE(reader->pause(60'000));
  write("1\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(unread(), 2);
  reader->resume();
  ASSERT_TRUE(eventually([&] { return lines().size() == 1; }, 30s));
}

}  // namespace
}  // namespace fernwalk
