// The application's main loop: one per process, run by the process's first thread (the main
// thread). Other threads (the JavaScript thread, the console, the SDKs) reach the main thread
// only by posting closures to it.
//
// Ordering: closures posted from one thread run in the order they were posted; closures from
// different threads interleave in the order the loop received them. Each runs to completion on
// the main thread before the next starts. A closure that targets an object that may be gone
// must hold it weakly and return early when it is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class MainLoop {
 public:
  // The process's main loop. Made on first use, never destroyed.
  static MainLoop& Get();
  // True on the process's first thread, the one that runs static initialisers and main.
  static bool IsMainThread();

  // Queues `task` for the main thread. Safe from any thread, also from the main thread itself
  // (the task then runs after the current one). Tasks posted while the loop is not running
  // wait for the next Run.
  void Post(std::function<void()> task);

  // Runs `task` on the main thread and waits until it has run. Must not be called from the main
  // thread. Returns false, without running it, when the loop has been quit or the process is
  // ending.
  bool PostAndWait(std::function<void()> task);

  // Runs tasks on the main thread until Quit; returns the status given to Quit. Leftover tasks
  // stay queued for a later Run.
  int Run();
  // Ends the running loop once the current task returns. Safe from any thread.
  void Quit(int status);

  // Runs tasks on the main thread until `done` answers true (checked after each task) or
  // `timeout` passes; answers `done()`. For tests and for commands that wait on the loop.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // True when no task is queued or running.
  bool IsIdle();

  // From another thread: blocks until the loop has nothing queued or running, or `timeout`
  // passes; answers whether it became idle.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);

 private:
  MainLoop() = default;
  // Takes the next task, waiting until `deadline` at most.
  std::optional<std::function<void()>> Next(std::chrono::steady_clock::time_point deadline);
  void Finished();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool running_task_ = false;
  bool quit_requested_ = false;
  int quit_status_ = 0;
  bool accepting_waits_ = true;
};
