// The thread that owns the app's JavaScriptCore context.
//
// JavaScriptCore contexts are not meant to be shared between threads without
// its global lock, and the app's JS must see one consistent world, so a
// single thread creates the context, runs everything in it and releases it.
// Other threads talk to it only by posting tasks.

#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace runtime {

class JavaScriptThread {
 public:
  using Task = std::function<void(JSGlobalContextRef ctx)>;

  // How often a running script is interrupted to check for Terminate().
  static constexpr std::chrono::milliseconds kTerminationCheckInterval{50};

  // Starts the thread; the context group and global context are created on
  // it before the first task runs. `name` names the OS thread (first 15
  // bytes) and appears in logs. `at_exit`, when given, runs on the thread
  // once it has stopped taking tasks (Terminate() was called) and before
  // the context is released: the place to let go of protected values.
  static std::unique_ptr<JavaScriptThread> Start(std::string name, Task at_exit = nullptr);

  JavaScriptThread(const JavaScriptThread&) = delete;
  JavaScriptThread& operator=(const JavaScriptThread&) = delete;
  // Terminates and joins. Must not run on the JS thread itself.
  ~JavaScriptThread();

  // Queues `task` to run on the JS thread after every task posted before it,
  // one at a time. Callable from any thread, including the JS thread. Once
  // Terminate() was called the task is dropped at once, on the caller's
  // thread, so tasks must not own JS values (use ProtectedValue only in
  // state that lives on the JS thread).
  void Post(Task task);

  // Stops the thread promptly, even while a script is stuck in a loop: the
  // running script is interrupted within about kTerminationCheckInterval,
  // tasks still queued are dropped (on the JS thread), and the context is
  // released. From another thread it returns once the thread has ended;
  // from the JS thread it only requests the stop, which happens after the
  // current task. Safe to call more than once and from several threads.
  void Terminate();

  // True when no task is running or queued.
  bool IsIdle() const;
  // Waits until IsIdle() or `timeout` passes; false if still busy then.
  // On the JS thread it returns false at once, as the caller's own task is
  // running.
  bool WaitUntilIdle(std::chrono::milliseconds timeout) const;

  bool IsCurrentThread() const;
  const std::string& name() const { return name_; }

 private:
  JavaScriptThread(std::string name, Task at_exit);

  void Run();
  bool IsIdleLocked() const;
  // JSC's execution time limit callback; `self` is the JavaScriptThread.
  static bool ShouldTerminate(JSContextRef ctx, void* self);

  const std::string name_;
  Task at_exit_;  // JS thread only, once started.

  // Read by the time limit callback without taking mutex_.
  std::atomic<bool> terminate_requested_{false};

  mutable std::mutex mutex_;
  std::condition_variable work_or_stop_;  // The JS thread waits on it.
  mutable std::condition_variable idle_;  // WaitUntilIdle waits on it.
  std::deque<Task> tasks_;                // Guarded by mutex_.
  bool task_running_ = false;             // Guarded by mutex_.

  std::once_flag join_once_;
  std::thread thread_;
  std::thread::id thread_id_;  // Set once by Start().
};

// True on a JavaScript thread whose Terminate() has been called: a script or call that returns
// early then was cut off rather than finished.
bool TerminationRequestedOnThisThread();

// The script on this thread has asked to be ended (a bundle's app.reload()): when the end
// comes, ReportException says nothing, so that a bundle reloading itself without end does not
// fill the log with its own request.
void ExpectTerminationOnThisThread();

// Evaluates `source` as a classic script. On a syntax error or an uncaught
// exception it logs one line through ReportException and returns false.
// Call on the JS thread.
bool Evaluate(JSGlobalContextRef ctx, const std::string& source, const std::string& source_url);

// Logs an exception caught from a JSC call: LOG(ERROR) with the message,
// source URL, line and stack, prefixed by `where` (what the runtime was
// doing, e.g. "render" or "evaluating bundle.js"). When the exception comes
// from JavaScriptThread::Terminate() interrupting the script, it logs a
// warning that execution was terminated instead, as that is no fault of
// the script (nothing, when the script asked for it).
void ReportException(JSContextRef ctx, JSValueRef exception, std::string_view where);

// Calls `function` with `arguments` (this = `this_object`, may be null).
// Returns its result, or nullptr after reporting the exception (or that
// `function` is not callable) with ReportException.
JSValueRef CallFunction(JSContextRef ctx, JSValueRef function, JSObjectRef this_object,
                        std::span<const JSValueRef> arguments, std::string_view where);

// Replaces the global `console` with one whose log, info, warn, error and
// debug print their arguments joined by single spaces, strings whole and
// other values in DisplayString form: `write_line` is called once with
// "js: " and that text, or once per line, each with "js: ", when the text
// holds line breaks (\n, \r\n or \r).
void InstallConsole(JSGlobalContextRef ctx, std::function<void(const std::string&)> write_line);

}  // namespace runtime
