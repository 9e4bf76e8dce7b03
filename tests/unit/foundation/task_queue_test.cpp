#include "foundation/task_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace fernwalk {
namespace {

using Pushed = TaskQueue::Pushed;

// A burst wakes the loop once; what a running task pushes is the next batch, woken again.
TEST(TaskQueue, RunsInOrderAndWakesOncePerBatch) {
  TaskQueue queue;
  std::vector<int> ran;
  EXPECT_EQ(queue.push([&] {
    ran.push_back(1);
    EXPECT_EQ(queue.push([&] { ran.push_back(3); }), Pushed::wake);
  }),
            Pushed::wake);
  EXPECT_EQ(queue.push([&] { ran.push_back(2); }), Pushed::queued);
  EXPECT_EQ(queue.run_batch(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.run_batch(), 1u);
  EXPECT_EQ(queue.run_batch(), 0u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// Closing drops the rest of the batch and everything later, and ends a wait on another thread.
TEST(TaskQueue, ClosingDropsWhatIsLeftAndEndsAWait) {
  TaskQueue queue;
  std::vector<int> ran;
  queue.push([&] {
    ran.push_back(1);
    queue.close();
  });
  queue.push([&] { ran.push_back(2); });
  EXPECT_EQ(queue.run_batch(), 1u);
  EXPECT_EQ(queue.push([&] { ran.push_back(3); }), Pushed::dropped);
  EXPECT_EQ(queue.run_batch(), 0u);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_FALSE(queue.wait());

  TaskQueue waited;
  std::thread closer([&] { waited.close(); });
  EXPECT_FALSE(waited.wait());
  closer.join();
  EXPECT_TRUE(waited.closed());
}

}  // namespace
}  // namespace fernwalk
