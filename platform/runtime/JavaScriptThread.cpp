#include "platform/runtime/JavaScriptThread.h"

#include <glog/logging.h>
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <utility>

#include "platform/runtime/JavaScriptValues.h"

// Exported by libjavascriptcoregtk but left out of its public headers.
// JSC calls `should_terminate` on the JS thread once `limit` seconds have
// passed in one entry into JS; returning true throws an exception that
// scripts cannot catch out to the native caller.
extern "C" void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                    bool (*should_terminate)(JSContextRef ctx,
                                                                             void* context),
                                                    void* context);

namespace runtime {
namespace {

// Lets ReportException, which only sees a context, tell an interruption by
// Terminate() from a fault of the script. Each JS thread owns one context,
// so "this thread" identifies it.
thread_local const std::atomic<bool>* tls_terminate_requested = nullptr;

// Set by a script that asked for its own end. Each run has a thread of its own, so the flag
// dies with the run.
thread_local bool tls_termination_expected = false;

}  // namespace

bool TerminationRequestedOnThisThread() {
  return tls_terminate_requested != nullptr &&
         tls_terminate_requested->load(std::memory_order_acquire);
}

void ExpectTerminationOnThisThread() { tls_termination_expected = true; }

namespace {

// JSC stops JIT-compiled code by suspending the thread with a signal
// (SIGUSR1, unless JSC_SIGNAL_FOR_GC names another) and by deliberate faults
// that its SIGSEGV and SIGBUS handlers catch. A thread inherits the mask of
// its creator, and programs that handle signals on one thread block them
// everywhere else: on the JS thread that would make Terminate() wait forever
// on a compiled loop, or kill the process. Only these are unblocked, so that
// other signals still go where the program wants them.
void UnblockSignalsJscNeeds() {
  int suspend_signal = SIGUSR1;
  if (const char* configured = std::getenv("JSC_SIGNAL_FOR_GC")) {
    const int number = std::atoi(configured);
    if (number > 0 && number < NSIG) suspend_signal = number;
  }
  sigset_t needed;
  sigemptyset(&needed);
  sigaddset(&needed, suspend_signal);
  sigaddset(&needed, SIGSEGV);
  sigaddset(&needed, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &needed, nullptr);
}

constexpr double kTimeLimitSeconds =
    std::chrono::duration<double>(JavaScriptThread::kTerminationCheckInterval).count();

}  // namespace

std::unique_ptr<JavaScriptThread> JavaScriptThread::Start(std::string name, Task at_exit) {
  std::unique_ptr<JavaScriptThread> thread(
      new JavaScriptThread(std::move(name), std::move(at_exit)));
  // Started only once the object is complete, as Run() uses all of it.
  thread->thread_ = std::thread(&JavaScriptThread::Run, thread.get());
  // A copy that join() leaves alone, so IsCurrentThread() never races it.
  thread->thread_id_ = thread->thread_.get_id();
  return thread;
}

JavaScriptThread::JavaScriptThread(std::string name, Task at_exit)
    : name_(std::move(name)), at_exit_(std::move(at_exit)) {}

JavaScriptThread::~JavaScriptThread() {
  CHECK(!IsCurrentThread()) << name_ << ": destroyed on its own thread";
  Terminate();
}

void JavaScriptThread::Post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!terminate_requested_.load(std::memory_order_relaxed)) {
      tasks_.push_back(std::move(task));
      work_or_stop_.notify_one();
      return;
    }
  }
  // Dropped outside the lock: its captures may run arbitrary destructors.
  task = nullptr;
}

void JavaScriptThread::Terminate() {
  {
    std::lock_guard lock(mutex_);
    terminate_requested_.store(true, std::memory_order_release);
  }
  work_or_stop_.notify_one();
  if (IsCurrentThread()) return;
  std::call_once(join_once_, [this] { thread_.join(); });
}

bool JavaScriptThread::IsIdle() const {
  std::lock_guard lock(mutex_);
  return IsIdleLocked();
}

bool JavaScriptThread::WaitUntilIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (IsCurrentThread()) return false;
  return idle_.wait_for(lock, timeout, [this] { return IsIdleLocked(); });
}

bool JavaScriptThread::IsCurrentThread() const { return std::this_thread::get_id() == thread_id_; }

bool JavaScriptThread::IsIdleLocked() const { return !task_running_ && tasks_.empty(); }

bool JavaScriptThread::ShouldTerminate(JSContextRef ctx, void* self) {
  auto* thread = static_cast<JavaScriptThread*>(self);
  if (thread->terminate_requested_.load(std::memory_order_acquire)) {
    return true;
  }
  // This JSC calls back only once per entry into JS: after a false answer
  // it does not re-arm by itself, and a loop would then never be checked
  // again. Setting the limit anew from inside the callback re-arms it.
  JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(ctx), kTimeLimitSeconds, &ShouldTerminate,
                                      self);
  return false;
}

void JavaScriptThread::Run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  UnblockSignalsJscNeeds();
  tls_terminate_requested = &terminate_requested_;

  JSContextGroupRef group = JSContextGroupCreate();
  JSContextGroupSetExecutionTimeLimit(group, kTimeLimitSeconds, &ShouldTerminate, this);
  JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(group, nullptr);
  JsString context_name = JsString::FromUtf8(name_);
  JSGlobalContextSetName(ctx, context_name.get());

  std::unique_lock lock(mutex_);
  while (true) {
    work_or_stop_.wait(lock, [this] {
      return terminate_requested_.load(std::memory_order_relaxed) || !tasks_.empty();
    });
    if (terminate_requested_.load(std::memory_order_relaxed)) break;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    task_running_ = true;
    lock.unlock();

    task(ctx);
    // Captures die here, on the JS thread, before anyone sees us idle.
    task = nullptr;

    lock.lock();
    task_running_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
  std::deque<Task> dropped;
  dropped.swap(tasks_);
  lock.unlock();

  if (!dropped.empty()) {
    VLOG(1) << name_ << ": dropped " << dropped.size() << " pending task(s) at termination";
  }
  // Their captures may hold JS values, so they go while the context lives.
  dropped.clear();
  if (at_exit_) {
    at_exit_(ctx);
    at_exit_ = nullptr;
  }
  JSGlobalContextRelease(ctx);
  // Releasing the last reference to the group destroys the VM, which runs
  // the finalizers of every object left, native functions included.
  JSContextGroupRelease(group);
  tls_terminate_requested = nullptr;

  lock.lock();
  idle_.notify_all();
}

bool Evaluate(JSGlobalContextRef ctx, const std::string& source, const std::string& source_url) {
  JsString script = JsString::FromUtf8(source);
  JsString url = JsString::FromUtf8(source_url);
  JSValueRef exception = nullptr;
  JSEvaluateScript(ctx, script.get(), /*thisObject=*/nullptr, url.get(),
                   /*startingLineNumber=*/1, &exception);
  if (exception == nullptr) return true;
  ReportException(ctx, exception, "evaluating " + source_url);
  return false;
}

void ReportException(JSContextRef ctx, JSValueRef exception, std::string_view where) {
  if (TerminationRequestedOnThisThread()) {
    if (!tls_termination_expected) LOG(WARNING) << where << ": JavaScript execution terminated";
    return;
  }
  LOG(ERROR) << "JavaScript exception in " << where << ": " << DescribeException(ctx, exception);
}

JSValueRef CallFunction(JSContextRef ctx, JSValueRef function, JSObjectRef this_object,
                        std::span<const JSValueRef> arguments, std::string_view where) {
  JSObjectRef callable = function != nullptr && JSValueIsObject(ctx, function)
                             ? JSValueToObject(ctx, function, nullptr)
                             : nullptr;
  if (callable == nullptr || !JSObjectIsFunction(ctx, callable)) {
    LOG(ERROR) << "JavaScript exception in " << where << ": " << DisplayString(ctx, function)
               << " is not a function";
    return nullptr;
  }
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(ctx, callable, this_object, arguments.size(),
                                             arguments.data(), &exception);
  if (exception != nullptr) {
    ReportException(ctx, exception, where);
    return nullptr;
  }
  return result;
}

namespace {

// Every line the bundle prints is marked as the bundle's: a line break in its text starts
// another "js: " line, so that nothing it prints can pass for one of the app's own lines.
void WriteConsoleLines(std::string_view text,
                       const std::function<void(const std::string&)>& write_line) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n", start);
    write_line("js: " + std::string(text.substr(start, end - start)));
    if (end == std::string_view::npos) return;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

}  // namespace

void InstallConsole(JSGlobalContextRef ctx, std::function<void(const std::string&)> write_line) {
  // Shared by the five methods, and freed with the last of them.
  auto sink = std::make_shared<std::function<void(const std::string&)>>(std::move(write_line));
  JSObjectRef console = JSObjectMake(ctx, nullptr, nullptr);
  for (const char* method : {"log", "info", "warn", "error", "debug"}) {
    DefineFunction(ctx, console, method,
                   [sink](JSContextRef call_ctx, std::span<const JSValueRef> arguments,
                          JSValueRef* /*exception*/) -> JSValueRef {
                     std::string text;
                     for (size_t i = 0; i < arguments.size(); ++i) {
                       if (i > 0) text += ' ';
                       // A string is the bundle's own text, printed whole.
                       std::string part;
                       if (JSValueIsString(call_ctx, arguments[i]) &&
                           ValueToString(call_ctx, arguments[i], &part)) {
                         text += part;
                       } else {
                         text += DisplayString(call_ctx, arguments[i]);
                       }
                     }
                     WriteConsoleLines(text, *sink);
                     return nullptr;
                   });
  }
  SetProperty(ctx, JSContextGetGlobalObject(ctx), "console", console, kJSPropertyAttributeDontEnum);
}

}  // namespace runtime
