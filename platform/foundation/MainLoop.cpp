/*
 * Runs one process-wide task queue on the main thread: Post and PostAndWait append closures to a
 * deque under `mutex_`, and Run or RunUntil take them one at a time through Next and report each
 * one done through Finished. One condition variable, `changed_`, is notified on every change: a
 * new task, a finished task, a quit, and the end of Run. `running_task_` stays true from dequeue
 * to Finished, so IsIdle and WaitUntilIdle never see the loop as idle while a task is still
 * executing. PostAndWait blocks on the same variable until its wrapped task marks a shared flag or
 * Run stops accepting waits.
 */
#include "MainLoop.h"

#include <memory>
#include <thread>

namespace {
// Static initialisers run on the process's first thread, which is the main thread.
const std::thread::id kMainThread = std::this_thread::get_id();
}  // namespace

MainLoop& MainLoop::Get() {
  // Never deleted, so no static destructor tears down the queue while other threads may still post
  // during exit.
  static auto* loop = new MainLoop;
  return *loop;
}

bool MainLoop::IsMainThread() { return std::this_thread::get_id() == kMainThread; }

void MainLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
}

bool MainLoop::PostAndWait(std::function<void()> task) {
  // Shared with the queued closure, so the flag stays valid if the waiter gives up and the task
  // runs in a later Run.
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(mutex_);
    if (!accepting_waits_) return false;
    tasks_.push_back([this, done, task = std::move(task)] {
      task();
      // The wrapper does not notify; the waiter wakes on Finished's notify_all, which Run or
      // RunUntil calls right after this task returns.
      std::lock_guard lock(mutex_);
      *done = true;
    });
  }
  changed_.notify_all();
  std::unique_lock lock(mutex_);
  // When Run ends first, this returns false and the task stays queued.
  changed_.wait(lock, [&] { return *done || !accepting_waits_; });
  return *done;
}

std::optional<std::function<void()>> MainLoop::Next(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // A pending quit wins over queued tasks, which stay for a later Run; a timeout with an empty
  // queue also yields nullopt.
  if (!changed_.wait_until(lock, deadline, [&] { return quit_requested_ || !tasks_.empty(); }) ||
      quit_requested_) {
    return std::nullopt;
  }
  auto task = std::move(tasks_.front());
  tasks_.pop_front();
  // Set under the same lock as the pop, so there is no moment when the task has left the queue but
  // the loop looks idle.
  running_task_ = true;
  return task;
}

void MainLoop::Finished() {
  {
    std::lock_guard lock(mutex_);
    running_task_ = false;
  }
  changed_.notify_all();
}

int MainLoop::Run() {
  {
    std::lock_guard lock(mutex_);
    accepting_waits_ = true;
  }
  for (;;) {
    auto task = Next(std::chrono::steady_clock::time_point::max());
    if (!task) break;
    (*task)();
    Finished();
  }
  std::lock_guard lock(mutex_);
  // Consumed here so the next Run or RunUntil does not end at once.
  quit_requested_ = false;
  // Waiters whose task will not run before the process ends must not block it.
  accepting_waits_ = false;
  changed_.notify_all();
  return quit_status_;
}

void MainLoop::Quit(int status) {
  {
    std::lock_guard lock(mutex_);
    quit_requested_ = true;
    quit_status_ = status;
  }
  changed_.notify_all();
}

bool MainLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto task = Next(deadline);
    if (!task) {
      std::lock_guard lock(mutex_);
      // A Quit during RunUntil ends it early and is used up here, not left for Run.
      if (quit_requested_) quit_requested_ = false;
      return done();
    }
    (*task)();
    Finished();
  }
  return true;
}

bool MainLoop::IsIdle() {
  std::lock_guard lock(mutex_);
  return tasks_.empty() && !running_task_;
}

bool MainLoop::WaitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return tasks_.empty() && !running_task_; });
}
