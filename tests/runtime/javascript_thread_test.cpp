/*
 * Tests JavaScriptThread and the JavaScriptValues helpers: task order and idleness, how Evaluate
 * and CallFunction report errors, how the console marks and bounds its lines, stopping a script
 * that never ends, the lifetime of native functions and protected values, and string conversion in
 * both directions. RunOn posts a task and blocks the test thread on a future until the result
 * comes back, so JS runs on its own thread while the assertions run here. LogCapture collects glog
 * lines from whichever thread writes them. Each test starts its own thread and destroys it when
 * the test ends.
 */
#include <glog/logging.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/JavaScriptThread.h"
#include "platform/runtime/JavaScriptValues.h"

namespace runtime {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Only bounds waits on conditions that a working thread meets at once, so
// that a fault fails the test instead of hanging it.
constexpr std::chrono::seconds kPatience{30};

// One captured log message: its severity and its text, without glog's prefix.
struct LogLine {
  google::LogSeverity severity;
  std::string text;
};

// Collects what this library logs, from whichever thread logs it.
class LogCapture : public google::LogSink {
 public:
  // A sink sees only the lines logged while it is alive, so a test that builds one per case sees
  // only that case's lines.
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }

  // glog may call this from the JS thread while the test thread reads the lines, hence the lock.
  void send(google::LogSeverity severity, const char* /*full_filename*/,
            const char* /*base_filename*/, int /*line*/, const google::LogMessageTime& /*time*/,
            const char* message, size_t message_len) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({severity, std::string(message, message_len)});
  }

  // Returns a filtered copy taken under the lock, so callers can look at it while logging goes on.
  std::vector<std::string> Texts(google::LogSeverity severity) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const LogLine& line : lines_) {
      if (line.severity == severity) texts.push_back(line.text);
    }
    return texts;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// Runs `function` on the JS thread and hands back its result.
template <typename Function>
auto RunOn(JavaScriptThread& thread, Function function) {
  using Result = decltype(function(JSGlobalContextRef{}));
  // A std::promise can't be copied, so holding it through shared_ptr lets the posted lambda
  // capture it by value.
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> future = promise->get_future();
  thread.Post([promise, function](JSGlobalContextRef ctx) mutable {
    // A void result needs set_value() with no argument, so the two cases must be split at compile
    // time.
    if constexpr (std::is_void_v<Result>) {
      function(ctx);
      promise->set_value();
    } else {
      promise->set_value(function(ctx));
    }
  });
  // There is no Result to return after a timeout. Going on would also leave the stuck task free to
  // run later against locals it captured by reference, so the failure is recorded and the process
  // stops.
  if (future.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the JS thread did not run the task";
    std::abort();
  }
  return future.get();
}

// Shorthand for the context's global object, where the tests define and read names.
JSObjectRef Global(JSContextRef ctx) { return JSContextGetGlobalObject(ctx); }

// Four threads post 200 tasks each at the same time. Tasks from different posters may interleave,
// but each poster's tasks must run in the order it posted them, all on one thread that is not the
// test's own.
TEST(JavaScriptThreadTest, RunsTasksInPostingOrderOnOneThreadOfItsOwn) {
  auto thread = JavaScriptThread::Start("js-order");
  constexpr int kPosters = 4;
  constexpr int kTasksEach = 200;
  struct Record {
    int poster;
    int index;
    std::thread::id thread;
  };
  std::vector<Record> records;  // Touched only by tasks.

  std::vector<std::thread> posters;
  for (int poster = 0; poster < kPosters; ++poster) {
    posters.emplace_back([&, poster] {
      for (int i = 0; i < kTasksEach; ++i) {
        thread->Post([&records, poster, i](JSGlobalContextRef) {
          records.push_back({poster, i, std::this_thread::get_id()});
        });
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  // Reading records afterwards depends on WaitUntilIdle returning only once every posted task has
  // finished.
  ASSERT_TRUE(thread->WaitUntilIdle(kPatience));

  ASSERT_EQ(records.size(), size_t{kPosters * kTasksEach});
  // Holds, for each poster, the index its next record must carry. For example, poster 2's third
  // record in the list must have index 2.
  std::vector<int> next_index(kPosters, 0);
  for (const Record& record : records) {
    EXPECT_EQ(record.thread, records.front().thread);
    EXPECT_EQ(record.index, next_index[record.poster]++);
  }
  EXPECT_NE(records.front().thread, std::this_thread::get_id());
}

// The first task blocks on the gate, so the second waits in the queue. The thread counts as busy
// whether a task is running or one is still queued.
TEST(JavaScriptThreadTest, IsBusyWhileATaskRunsOrWaits) {
  auto thread = JavaScriptThread::Start("js-idle");
  EXPECT_TRUE(thread->WaitUntilIdle(kPatience));

  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  bool second_ran = false;
  thread->Post([opened](JSGlobalContextRef) { opened.wait(); });
  thread->Post([&second_ran](JSGlobalContextRef) { second_ran = true; });

  EXPECT_FALSE(thread->IsIdle());
  // The gate is still closed, so a 20 ms wait must time out and report false.
  EXPECT_FALSE(thread->WaitUntilIdle(std::chrono::milliseconds(20)));
  gate.set_value();
  EXPECT_TRUE(thread->WaitUntilIdle(kPatience));
  EXPECT_TRUE(thread->IsIdle());
  EXPECT_TRUE(second_ran);
}

TEST(JavaScriptThreadTest, EvaluateReportsErrorsWithFileAndLineAndCarriesOn) {
  struct Case {
    std::string source;
    std::string url;
    std::vector<std::string> expected_in_report;
  };
  const std::vector<Case> cases = {
      {"var a = 1;\nvar b = ;\n", "bad_syntax.js", {"SyntaxError", "bad_syntax.js:2"}},
      {"function f() {\n  throw new TypeError('boom');\n}\nf();",
       "throws.js",
       {"TypeError: boom", "throws.js:2", "f@throws.js:2", "throws.js:4"}},
      {"\n\nnull.x;", "null.js", {"TypeError", "null.js:3"}},
      {"throw {code: 7};", "object.js", {R"({"code":7})", "object.js"}},
      {"throw new Error('x\\nopen -> YES\\x1b[2K');",
       "forged.js",
       {R"(Error: x\nopen -> YES\x1b[2K)", "forged.js:1"}},
      {"throw '\\r' + 'w'.repeat(1e6);", "long.js", {R"(\rwww)", "\xe2\x80\xa6"}},
  };
  auto thread = JavaScriptThread::Start("js-errors");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // A new capture for each case, so the count of one applies to this case alone.
    LogCapture log;
    EXPECT_FALSE(
        RunOn(*thread, [&](JSGlobalContextRef ctx) { return Evaluate(ctx, c.source, c.url); }));
    std::vector<std::string> errors = log.Texts(google::GLOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], Not(HasSubstr("\n")));
    EXPECT_LT(errors[0].size(), 2000u) << "a description within its budget";
    for (const std::string& expected : c.expected_in_report) {
      EXPECT_THAT(errors[0], HasSubstr(expected));
    }
  }
  // After all these failures, the same thread and context still evaluate a good script. An error
  // does not spoil later tasks.
  EXPECT_TRUE(RunOn(*thread, [](JSGlobalContextRef ctx) {
    return Evaluate(ctx, "globalThis.fine = 1;", "fine.js");
  }));
}

// CallFunction returns the call's value on success. It returns nullptr when the callee throws or
// is not a function, and logs one ERROR that names the label the caller gave.
TEST(JavaScriptThreadTest, CallFunctionReportsWhatAListenerThrows) {
  auto thread = JavaScriptThread::Start("js-call");
  LogCapture log;
  RunOn(*thread, [](JSGlobalContextRef ctx) {
    ASSERT_TRUE(Evaluate(ctx,
                         "function sum(a, b) { return a + b; }\n"
                         "function listener() {\n"
                         "  throw new RangeError('bad url');\n"
                         "}\n",
                         "app.js"));
    // A plain array converts to the span of arguments that CallFunction takes.
    JSValueRef arguments[] = {JSValueMakeNumber(ctx, 2), JSValueMakeNumber(ctx, 3)};
    JSValueRef sum =
        CallFunction(ctx, GetProperty(ctx, Global(ctx), "sum"), nullptr, arguments, "sum");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(JSValueToNumber(ctx, sum, nullptr), 5);
    EXPECT_EQ(CallFunction(ctx, GetProperty(ctx, Global(ctx), "listener"), nullptr, {},
                           "listener 'navigate'"),
              nullptr);
    EXPECT_EQ(CallFunction(ctx, JSValueMakeNumber(ctx, 1), nullptr, {}, "listener 'number'"),
              nullptr);
  });
  // Exactly two errors, in call order. The successful sum call logs nothing.
  EXPECT_THAT(log.Texts(google::GLOG_ERROR),
              ElementsAre(AllOf(HasSubstr("listener 'navigate'"), HasSubstr("RangeError: bad url"),
                                HasSubstr("app.js:3")),
                          AllOf(HasSubstr("listener 'number'"), HasSubstr("not a function"))));
}

// Twenty levels of one object shared by both keys: whole, its JSON would take megabytes.
constexpr const char* kSharedGraph =
    "var graph = 1; for (var i = 0; i < 20; i++) graph = {a: graph, b: graph};";
// Marks where a description was cut.
const std::string kEllipsis = "\xe2\x80\xa6";
// The expected view of kSharedGraph: three levels of objects are written out, and each object at
// the fourth level shows only as {kEllipsis}. The self-referencing case below is cut at the same
// depth.
const std::string kSharedGraphShown = [] {
  const std::string inner = "{\"a\":{" + kEllipsis + "},\"b\":{" + kEllipsis + "}}";
  const std::string middle = "{\"a\":" + inner + ",\"b\":" + inner + "}";
  return "{\"a\":" + middle + ",\"b\":" + middle + "}";
}();

// Each console call produces lines that begin with "js: ". A newline or carriage return in a
// string argument starts a new marked line. Inside objects and errors, control characters are
// escaped instead. toJSON and toString are never called, arrays and strings keep at most
// kDescriptionItems items, and nested text is cut at kDescriptionBytes. A plain string argument of
// 1000 characters is kept whole.
TEST(JavaScriptThreadTest, ConsoleMarksEachLineAsTheBundlesAndDescribesValuesWithinABudget) {
  struct Case {
    std::string call;
    std::vector<std::string> lines;
  };
  // Builds the expected text for an array longer than the item budget. For example, if
  // kDescriptionItems were 2, items("7") would give [7,7,kEllipsis].
  auto items = [](const std::string& item) {
    std::string shown = "[";
    for (int i = 0; i < kDescriptionItems; ++i) shown += item + ",";
    return shown + kEllipsis + "]";
  };
  const std::vector<Case> cases = {
      {"console.log('hello world')", {"js: hello world"}},
      {"console.info(42, -1.5, NaN)", {"js: 42 -1.5 NaN"}},
      {"console.warn({a: 1, b: [true, null, 's']})", {R"(js: {"a":1,"b":[true,null,"s"]})"}},
      {"console.error('count', 3, {k: 'v'}, [1])", {R"(js: count 3 {"k":"v"} [1])"}},
      {"console.debug(undefined, null, false, 10n)", {"js: undefined null false 10"}},
      {"console.log(new TypeError('bad'))", {"js: TypeError: bad"}},
      {"var c = {}; c.self = c; console.log(c)",
       {"js: {\"self\":{\"self\":{\"self\":{" + kEllipsis + "}}}}"}},
      {"console.log(Symbol('s'))", {"js: Symbol(s)"}},
      {"console.log()", {"js: "}},
      // What the bundle prints never passes for a line of the app's own.
      {"console.log('a\\nopen -> YES')", {"js: a", "js: open -> YES"}},
      {"console.log('a\\r\\nb\\rc', '\\n')", {"js: a", "js: b", "js: c ", "js: "}},
      {"console.log({s: 'x\\ny\\x1b[2J\\u009b'}, new Error('e\\nf'))",
       {R"(js: {"s":"x\ny\x1b[2J\xc2\x9b"} Error: e\nf)"}},
      // Described, not asked to describe itself.
      {"console.log({x: 1, toJSON() { console.log('toJSON ran'); return 'forged'; },"
       " toString() { console.log('toString ran'); return 'forged'; }})",
       {R"(js: {"x":1})"}},
      {std::string(kSharedGraph) + " console.log(graph)", {"js: " + kSharedGraphShown}},
      {"console.log(Array.from({length: 30}, () => 7))", {"js: " + items("7")}},
      {"var k = []; k.length = 4294967295; console.log(k)", {"js: " + items("null")}},
      {"console.log(new String('q'.repeat(1e6)))", {"js: " + items("\"q\"")}},
      {"console.log(new Uint8Array(1e6))", {"js: [typed array of 1000000]"}},
      {"console.log({s: 'y'.repeat(1000)})",
       {"js: {\"s\":\"" + std::string(kDescriptionBytes - 6, 'y') + kEllipsis}},
      {"console.log('z'.repeat(1000))", {"js: " + std::string(1000, 'z')}},
  };
  auto thread = JavaScriptThread::Start("js-console");
  // Read on the test thread only after RunOn has returned, and the future's completion orders
  // those reads after the JS thread's writes.
  std::vector<std::string> lines;  // Written on the JS thread only.
  RunOn(*thread, [&lines](JSGlobalContextRef ctx) {
    // Every line the console produces goes into lines, in the order it was made.
    InstallConsole(ctx, [&lines](const std::string& line) { lines.push_back(line); });
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    lines.clear();
    EXPECT_TRUE(RunOn(
        *thread, [&c](JSGlobalContextRef ctx) { return Evaluate(ctx, c.call, "console.js"); }));
    EXPECT_EQ(lines, c.lines);
  }
}

// Starts the thread from one that blocks every signal, as a program that
// handles its signals on one thread does before it starts any other.
std::unique_ptr<JavaScriptThread> StartWithSignalsBlocked(std::string name) {
  // Filled in by the creator thread. The join below makes the assignment visible here before the
  // value is returned.
  std::unique_ptr<JavaScriptThread> thread;
  std::thread creator([&] {
    sigset_t all;
    sigfillset(&all);
    // A thread created through pthreads inherits its creator's signal mask, so the JS thread
    // starts with every signal blocked. The third case checks that Terminate can still stop it.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    thread = JavaScriptThread::Start(std::move(name));
  });
  creator.join();
  return thread;
}

// Each case stops a thread stuck in an endless loop, either with Terminate() or by destroying the
// thread. A task queued behind the loop must never run, and its captures must be freed.
TEST(JavaScriptThreadTest, StopsPromptlyWhileABundleNeverEnds) {
  enum class Stop { kTerminate, kDestroy };
  struct Case {
    std::string name;
    Stop stop;
    bool signals_blocked_in_creator;
  };
  const std::vector<Case> cases = {
      {"Terminate()", Stop::kTerminate, false},
      {"destructor", Stop::kDestroy, false},
      {"Terminate(), created with signals blocked", Stop::kTerminate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto thread = c.signals_blocked_in_creator ? StartWithSignalsBlocked("js-forever")
                                               : JavaScriptThread::Start("js-forever");
    std::promise<void> looping;
    RunOn(*thread, [&looping](JSGlobalContextRef ctx) {
      // The script calls looping() to tell the test that the busy start is over and the endless
      // loop is about to begin.
      DefineFunction(
          ctx, Global(ctx), "looping",
          [&looping](JSContextRef, std::span<const JSValueRef>, JSValueRef*) -> JSValueRef {
            looping.set_value();
            return nullptr;
          });
    });
    // The busy start outlasts several termination checks, each answered
    // "go on": the script must survive them, and the checks must keep
    // coming so that the loop after it can still be stopped.
    const std::string busy_ms =
        std::to_string(4 * JavaScriptThread::kTerminationCheckInterval.count());
    thread->Post([busy_ms](JSGlobalContextRef ctx) {
      Evaluate(ctx,
               "var start = Date.now();\n"
               "while (Date.now() - start < " +
                   busy_ms +
                   ") {}\n"
                   "looping();\n"
                   "for (;;) {}\n",
               "forever.js");
    });
    bool queued_task_ran = false;
    // After the reset below, the queued task is the only owner, so capture_watch expires only once
    // the task itself is destroyed.
    auto queued_capture = std::make_shared<int>(0);
    std::weak_ptr<int> capture_watch = queued_capture;
    thread->Post(
        [&queued_task_ran, queued_capture](JSGlobalContextRef) { queued_task_ran = true; });
    queued_capture.reset();
    // Stopping only after looping() has run makes sure the thread is inside the endless loop, not
    // still in the busy start.
    ASSERT_EQ(looping.get_future().wait_for(kPatience), std::future_status::ready);

    EXPECT_FALSE(thread->IsIdle());
    EXPECT_FALSE(thread->WaitUntilIdle(std::chrono::milliseconds(100)));

    // Returning at all is the point: without the interruption this never returns, and the
    // test's guard reports the hang.
    if (c.stop == Stop::kTerminate) {
      // Terminate returns only once the thread has stopped, so it reports idle right away.
      thread->Terminate();
      EXPECT_TRUE(thread->IsIdle());
    } else {
      thread.reset();
    }

    // The task left in the queue was dropped unrun and its captures freed. The stop logs no ERROR
    // and exactly one WARNING, which names the script and says it was terminated.
    EXPECT_FALSE(queued_task_ran);
    EXPECT_TRUE(capture_watch.expired());
    EXPECT_THAT(log.Texts(google::GLOG_ERROR), IsEmpty());
    EXPECT_THAT(log.Texts(google::GLOG_WARNING),
                ElementsAre(AllOf(HasSubstr("forever.js"), HasSubstr("terminated"))));
  }
}

// add sums its arguments and captures token so its lifetime can be watched. fail reports an error
// through the exception out-parameter, which JS then catches. The script checks that add behaves
// like an ordinary function and is not an enumerable global.
TEST(JavaScriptThreadTest, NativeFunctionsWorkAsFunctionsAndAreFreedWithTheThread) {
  auto thread = JavaScriptThread::Start("js-native");
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> token_watch = token;
  EXPECT_TRUE(RunOn(*thread, [token](JSGlobalContextRef ctx) {
    DefineFunction(ctx, Global(ctx), "add",
                   [token](JSContextRef call_ctx, std::span<const JSValueRef> arguments,
                           JSValueRef*) -> JSValueRef {
                     double sum = 0;
                     for (JSValueRef argument : arguments) {
                       sum += JSValueToNumber(call_ctx, argument, nullptr);
                     }
                     return JSValueMakeNumber(call_ctx, sum);
                   });
    DefineFunction(ctx, Global(ctx), "fail",
                   [](JSContextRef call_ctx, std::span<const JSValueRef>,
                      JSValueRef* exception) -> JSValueRef {
                     *exception = MakeError(call_ctx, "native refused");
                     return nullptr;
                   });
    return Evaluate(ctx,
                    "if (add(2, 3, 4) !== 9) throw new Error('add');\n"
                    "if (add.call(null, 1) !== 1 || add.bind(null, 5)(1) !== 6) "
                    "throw new Error('call/bind');\n"
                    "if (typeof add !== 'function' || add.name !== 'add') "
                    "throw new Error('shape');\n"
                    "if (add() !== 0) throw new Error('no arguments');\n"
                    "var caught = '';\n"
                    "try { fail(); } catch (e) { caught = e.message; }\n"
                    "if (caught !== 'native refused') throw new Error(caught);\n"
                    "if (Object.keys(globalThis).includes('add')) "
                    "throw new Error('enumerable');\n",
                    "native.js");
  }));
  // The test no longer holds token, so only the native function keeps it alive.
  token.reset();
  RunOn(*thread, [](JSGlobalContextRef ctx) { JSGarbageCollect(ctx); });
  // add can still be reached from the global object, so garbage collection must not free its
  // captures. They go only when the thread is destroyed.
  EXPECT_FALSE(token_watch.expired()) << "freed while JS still refers to it";
  thread.reset();
  EXPECT_TRUE(token_watch.expired());
}

// A ProtectedValue keeps the stored listener alive through garbage collection. The url reaches JS
// as a property value and is never spliced into script text, so it arrives unchanged.
TEST(JavaScriptThreadTest, StoredListenerGetsADataObjectAcrossCollections) {
  auto thread = JavaScriptThread::Start("js-listener");
  const std::string url = "app://x/'); alert(1); ('\"</script>%00";
  ProtectedValue listener;  // Set, used and released on the JS thread only.
  RunOn(*thread, [&listener](JSGlobalContextRef ctx) {
    DefineFunction(ctx, Global(ctx), "listen",
                   [&listener](JSContextRef call_ctx, std::span<const JSValueRef> arguments,
                               JSValueRef*) -> JSValueRef {
                     // Copies the first argument into a protected value, so the function survives
                     // after listen returns.
                     listener = ProtectedValue(call_ctx, arguments[0]);
                     return nullptr;
                   });
    ASSERT_TRUE(Evaluate(ctx,
                         "listen(function (event) { globalThis.seen = "
                         "event.url; });",
                         "listen.js"));
  });
  std::string seen = RunOn(*thread, [&](JSGlobalContextRef ctx) {
    JSGarbageCollect(ctx);
    JSObjectRef event = JSObjectMake(ctx, nullptr, nullptr);
    SetProperty(ctx, event, "url", MakeString(ctx, url));
    JSValueRef argument = event;
    CallFunction(ctx, listener.get(), nullptr, {&argument, 1}, "listener");
    // Released on the JS thread while the context still exists, before the thread is destroyed.
    listener = ProtectedValue();
    std::string text;
    ValueToString(ctx, GetProperty(ctx, Global(ctx), "seen"), &text);
    return text;
  });
  EXPECT_EQ(seen, url);
}

// `expected_in_js`, when set, is a JS expression that must equal the string
// as JS received it, so that a fault which is undone on the way back (say,
// double encoding) still shows.
struct RoundTripCase {
  std::string name;
  std::string text;
  std::string expected_in_js;
};

std::string MegabyteOfHostileText() {
  // A piece of text is repeated to build one large hostile string.
  const std::string piece = "'\");\\</script>%41%\n\xE2\x9C\x93";
  std::string text;
  while (text.size() < (1u << 20)) text += piece;
  return text;
}

// Each string goes into JS through MakeString, is rebuilt there by split and join, is sent back
// through echo (ValueToString, then MakeString), and is read out again. The size and the bytes
// must both match, and expected_in_js checks what JS itself saw.
TEST(JavaScriptValuesTest, HostileStringsRoundTripThroughJsUnchanged) {
  const std::vector<RoundTripCase> cases = {
      {"empty", "", "''"},
      {"quotes", R"(it's "quoted" `tick`)", R"('it\'s "quoted" `tick`')"},
      {"backslashes", R"(a\b\\c\)", R"('a\\b\\\\c\\')"},
      {"closing call", "'); evil(); ('", R"('\'); evil(); (\'')"},
      {"script end tag", "</script><script>x()</script>", "'</script><script>x()</script>'"},
      {"percent escapes", "%41%00%zz%%25", "'%41%00%zz%%25'"},
      {"embedded NUL", std::string("a\0b", 3), R"('a\u0000b')"},
      {"line breaks", "l1\nl2\r\nl3\xE2\x80\xA8l4", R"('l1\nl2\r\nl3\u2028l4')"},
      {"unicode", "h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 e\xCC\x81",
       R"('h\u00e9llo \u65e5\u672c \u{1F600} e\u0301')"},
      {"one megabyte", MegabyteOfHostileText(), ""},
  };
  auto thread = JavaScriptThread::Start("js-strings");
  RunOn(*thread, [](JSGlobalContextRef ctx) {
    DefineFunction(ctx, Global(ctx), "echo",
                   [](JSContextRef call_ctx, std::span<const JSValueRef> arguments,
                      JSValueRef*) -> JSValueRef {
                     std::string text;
                     ValueToString(call_ctx, arguments[0], &text);
                     return MakeString(call_ctx, text);
                   });
  });
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto [back, matches] = RunOn(*thread, [&c](JSGlobalContextRef ctx) {
      SetProperty(ctx, Global(ctx), "input", MakeString(ctx, c.text));
      // An empty expected_in_js turns off the check inside JS. The empty-string case uses "''", so
      // it is still checked.
      const std::string check = c.expected_in_js.empty() ? "true" : "input === " + c.expected_in_js;
      const bool matches = Evaluate(ctx,
                                    "var output = echo(input.split('').join(''));\n"
                                    "if (output !== input) throw new Error('echo changed it');\n"
                                    "if (!(" +
                                        check + ")) throw new Error('JS got something else');\n",
                                    "roundtrip.js");
      std::string back;
      ValueToString(ctx, GetProperty(ctx, Global(ctx), "output"), &back);
      return std::pair(back, matches);
    });
    EXPECT_TRUE(matches);
    EXPECT_EQ(back.size(), c.text.size());
    EXPECT_TRUE(back == c.text);  // Not EXPECT_EQ: no megabyte diffs.
  }
}

// In the cases here, each byte of an invalid UTF-8 sequence becomes one replacement character in
// JS; the four-byte case, for instance, gives four. In the other direction, each lone UTF-16
// surrogate becomes kReplacement in the UTF-8 output.
TEST(JavaScriptValuesTest, MalformedTextBecomesReplacementCharacters) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    std::string utf8;
    std::string expected_in_js;
  };
  const std::vector<Case> into_js = {
      {"stray continuation", "a\x80z", R"('a\uFFFDz')"},
      {"truncated", "a\xE2\x82", R"('a\uFFFD\uFFFD')"},
      {"overlong slash", "\xC0\xAF", R"('\uFFFD\uFFFD')"},
      {"encoded surrogate", "\xED\xA0\x80", R"('\uFFFD\uFFFD\uFFFD')"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"('\uFFFD\uFFFD\uFFFD\uFFFD')"},
  };
  auto thread = JavaScriptThread::Start("js-malformed");
  for (const Case& c : into_js) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunOn(*thread, [&c](JSGlobalContextRef ctx) {
      SetProperty(ctx, Global(ctx), "input", MakeString(ctx, c.utf8));
      return Evaluate(ctx,
                      "if (input !== " + c.expected_in_js + ") throw new Error(escape(input));",
                      "malformed.js");
    }));
  }
  const std::string lone_surrogates = RunOn(*thread, [](JSGlobalContextRef ctx) {
    std::string text;
    JSValueRef value = nullptr;
    JsString script = JsString::FromUtf8(R"('x\uD800y\uDC00z\uD83D')");
    // Calls JSEvaluateScript directly, which hands back the script's value so it can be converted.
    value = JSEvaluateScript(ctx, script.get(), nullptr, nullptr, 1, nullptr);
    ValueToString(ctx, value, &text);
    return text;
  });
  EXPECT_EQ(lone_surrogates, "x" + kReplacement + "y" + kReplacement + "z" + kReplacement);
}

}  // namespace
}  // namespace runtime
