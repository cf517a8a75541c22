/*
 * Checks MainLoop from both sides: helper threads post tasks, wait on them or wait for idleness,
 * while the main thread runs the loop until a posted task calls Quit, whose argument Run returns.
 * Each test starts its helper thread before running the loop, and joins that thread only after Run
 * has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/MainLoop.h"

namespace {

using namespace std::chrono_literals;

TEST(MainLoopTest, RunsPostedTasksInOrderOnTheMainThreadUntilQuit) {
  ASSERT_TRUE(MainLoop::IsMainThread());
  std::vector<int> order;
  std::thread poster([&] {
    EXPECT_FALSE(MainLoop::IsMainThread());
    for (int i = 0; i < 100; ++i) {
      MainLoop::Get().Post([&order, i] {
        EXPECT_TRUE(MainLoop::IsMainThread());
        order.push_back(i);
      });
    }
    MainLoop::Get().Post([] { MainLoop::Get().Quit(42); });
  });
  // Run blocks the main thread until the quitting task runs, so the 100 tasks posted before it
  // have all run by then.
  EXPECT_EQ(MainLoop::Get().Run(), 42);
  poster.join();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainLoopTest, PostAndWaitRunsOnTheMainThreadAndGivesUpOnceTheLoopHasEnded) {
  std::atomic<bool> ran{false};
  std::thread waiter([&] {
    EXPECT_TRUE(MainLoop::Get().PostAndWait([&] { ran = MainLoop::IsMainThread(); }));
    MainLoop::Get().Quit(0);
  });
  MainLoop::Get().Run();
  waiter.join();
  EXPECT_TRUE(ran);

  // After the loop has ended, a waiter must not block the process's exit.
  bool answered = true;
  std::thread late([&] { answered = MainLoop::Get().PostAndWait([] {}); });
  late.join();
  EXPECT_FALSE(answered);
  // Runs the loop until it reports idle, for at most one second, so nothing still queued reaches
  // the next test.
  MainLoop::Get().RunUntil([] { return MainLoop::Get().IsIdle(); }, 1s);
}

TEST(MainLoopTest, WaitUntilIdleSeesTasksPostedFromTheMainThreadItself) {
  std::atomic<int> ran{0};
  std::atomic<bool> idle{false};
  std::thread watcher([&] {
    MainLoop::Get().Post([&] {
      // This task is posted from the main thread while the outer one runs; WaitUntilIdle must also
      // wait for it, so ran reaches 2.
      MainLoop::Get().Post([&] { ++ran; });
      ++ran;
    });
    idle = MainLoop::Get().WaitUntilIdle(10s);
    MainLoop::Get().Quit(0);
  });
  MainLoop::Get().Run();
  watcher.join();
  EXPECT_TRUE(idle);
  EXPECT_EQ(ran, 2);
}

}  // namespace
