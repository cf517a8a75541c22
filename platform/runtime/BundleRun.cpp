#include "BundleRun.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/console/Console.h"
#include "platform/runtime/JavaScriptValues.h"

namespace runtime {
namespace {

// The bundle's hidden registries live on `app`, out of the bundle's reach by accident: they
// cannot be enumerated, replaced or deleted.
constexpr const char* kComponents = "__components";
constexpr const char* kURLListeners = "__urlListeners";
constexpr JSPropertyAttributes kHidden =
    kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete;

// A render tree deeper or larger than this is a bundle bug, and would take the main thread
// too long to turn into views.
constexpr int kMaxRenderDepth = 64;
constexpr std::size_t kMaxRenderNodes = 20000;

JSObjectRef ObjectProperty(JSContextRef ctx, JSObjectRef object, const char* name) {
  JSValueRef value = GetProperty(ctx, object, name);
  return value != nullptr && JSValueIsObject(ctx, value) ? JSValueToObject(ctx, value, nullptr)
                                                         : nullptr;
}

bool IsFunction(JSContextRef ctx, JSValueRef value) {
  return value != nullptr && JSValueIsObject(ctx, value) &&
         JSObjectIsFunction(ctx, JSValueToObject(ctx, value, nullptr));
}

// Turns what render returned into a tree; false with `*error` set when it is not one.
bool ToRenderNode(JSContextRef ctx, JSValueRef value, int depth, std::size_t* count,
                  RenderNode* node, std::string* error) {
  if (++*count > kMaxRenderNodes) {
    *error = "more than " + std::to_string(kMaxRenderNodes) + " elements";
    return false;
  }
  if (depth > kMaxRenderDepth) {
    *error = "elements nested deeper than " + std::to_string(kMaxRenderDepth);
    return false;
  }
  if (JSValueIsString(ctx, value) || JSValueIsNumber(ctx, value)) {
    node->is_text = true;
    return ValueToString(ctx, value, &node->text);
  }
  if (!JSValueIsObject(ctx, value) || JSValueIsArray(ctx, value)) {
    *error =
        "an element must be a string or {type, props, children}, not " + DisplayString(ctx, value);
    return false;
  }
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  JSValueRef type = GetProperty(ctx, object, "type");
  if (type == nullptr || !JSValueIsString(ctx, type)) {
    *error = "an element has no string type: " + DisplayString(ctx, value);
    return false;
  }
  ValueToString(ctx, type, &node->type);
  JSValueRef children = GetProperty(ctx, object, "children");
  if (children == nullptr || JSValueIsUndefined(ctx, children) || JSValueIsNull(ctx, children))
    return true;
  if (!JSValueIsArray(ctx, children)) {
    *error = "children of a '" + node->type + "' element are not an array";
    return false;
  }
  JSObjectRef array = JSValueToObject(ctx, children, nullptr);
  double length = 0;
  if (JSValueRef length_value = GetProperty(ctx, array, "length"))
    length = JSValueToNumber(ctx, length_value, nullptr);
  for (unsigned i = 0; i < static_cast<unsigned>(length); ++i) {
    JSValueRef child = JSObjectGetPropertyAtIndex(ctx, array, i, nullptr);
    // Conditional rendering leaves holes: `cond && element`.
    if (child == nullptr || JSValueIsUndefined(ctx, child) || JSValueIsNull(ctx, child) ||
        JSValueIsBoolean(ctx, child)) {
      continue;
    }
    node->children.emplace_back();
    if (!ToRenderNode(ctx, child, depth + 1, count, &node->children.back(), error)) return false;
  }
  return true;
}

std::mutex console_sink_mutex;
ConsoleLineSink& ConsoleSink() {
  static auto* sink = new ConsoleLineSink;
  return *sink;
}

void WriteConsoleLine(const std::string& line) {
  ConsoleLineSink sink;
  {
    std::lock_guard lock(console_sink_mutex);
    sink = ConsoleSink();
  }
  if (sink) {
    sink(line);
  } else {
    console::PrintLine(line);
  }
}

// A stream would report a folder, or a read that fails half way, as an empty file.
bool ReadWholeFile(const std::string& path, std::string* text, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_size > 0)
    text->reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text->append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      break;
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

// JavaScriptCore converts well-formed UTF-8 itself, in a fraction of the time and memory that
// the general conversion takes on a bundle of a hundred megabytes. What it refuses (a NUL, a
// malformed sequence) takes the general way, which keeps every character it can.
bool EvaluateBundle(JSGlobalContextRef ctx, std::string text, const std::string& path) {
  if (text.find('\0') != std::string::npos) return Evaluate(ctx, text, path);
  JsString source = JsString::Adopt(JSStringCreateWithUTF8CString(text.c_str()));
  if (JSStringGetLength(source.get()) == 0) return Evaluate(ctx, text, path);
  std::string().swap(text);
  JsString url = JsString::FromUtf8(path);
  JSValueRef exception = nullptr;
  JSEvaluateScript(ctx, source.get(), /*thisObject=*/nullptr, url.get(), /*startingLineNumber=*/1,
                   &exception);
  if (exception == nullptr) return true;
  ReportException(ctx, exception, "evaluating " + path);
  return false;
}

}  // namespace

void SetConsoleLineSink(ConsoleLineSink sink) {
  std::lock_guard lock(console_sink_mutex);
  ConsoleSink() = std::move(sink);
}

BundleRun::BundleRun(std::optional<std::string> initial_url, Callbacks callbacks)
    : initial_url_(std::move(initial_url)), callbacks_(std::move(callbacks)) {}

BundleRun::~BundleRun() { Stop(); }

std::shared_ptr<BundleRun> BundleRun::Start(std::string bundle_path,
                                            std::optional<std::string> initial_url,
                                            Callbacks callbacks) {
  auto run = std::make_shared<BundleRun>(std::move(initial_url), std::move(callbacks));
  run->thread_ = JavaScriptThread::Start("JavaScript");
  run->thread_->Post([run = run.get(), bundle_path = std::move(bundle_path)](
                         JSGlobalContextRef ctx) { run->Load(ctx, bundle_path); });
  return run;
}

void BundleRun::Stop() {
  if (thread_) thread_->Terminate();
}

bool BundleRun::WaitUntilIdle(std::chrono::milliseconds timeout) const {
  return thread_ == nullptr || thread_->WaitUntilIdle(timeout);
}

void BundleRun::Load(JSGlobalContextRef ctx, const std::string& bundle_path) {
  InstallConsole(ctx, WriteConsoleLine);
  InstallApp(ctx);
  std::string text, error;
  if (!ReadWholeFile(bundle_path, &text, &error)) {
    LOG(ERROR) << "runtime: cannot read the bundle " << bundle_path << ": " << error;
    load_failed_ = true;
  } else if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    LOG(ERROR) << "runtime: the bundle " << bundle_path << " is empty; it registers no component";
    load_failed_ = true;
  } else {
    load_failed_ = !EvaluateBundle(ctx, std::move(text), bundle_path);
  }
  callbacks_.evaluated();
}

void BundleRun::InstallApp(JSGlobalContextRef ctx) {
  app_ = JSObjectMake(ctx, nullptr, nullptr);
  SetProperty(ctx, app_, kComponents, JSObjectMake(ctx, nullptr, nullptr), kHidden);
  SetProperty(ctx, app_, kURLListeners, JSObjectMakeArray(ctx, 0, nullptr, nullptr), kHidden);

  DefineFunction(
      ctx, app_, "registerComponent",
      [this](JSContextRef ctx, std::span<const JSValueRef> args,
             JSValueRef* exception) -> JSValueRef {
        if (args.size() < 2 || !JSValueIsString(ctx, args[0]) || !IsFunction(ctx, args[1])) {
          *exception = MakeError(ctx, "app.registerComponent(name, render): a name and a function");
          return nullptr;
        }
        std::string name;
        ValueToString(ctx, args[0], &name);
        SetProperty(ctx, ObjectProperty(ctx, app_, kComponents), name, args[1]);
        return nullptr;
      });
  DefineFunction(ctx, app_, "initialURL",
                 [this](JSContextRef ctx, std::span<const JSValueRef>, JSValueRef*) -> JSValueRef {
                   if (!initial_url_) return JSValueMakeNull(ctx);
                   initial_url_read_ = true;
                   return MakeString(ctx, *initial_url_);
                 });
  DefineFunction(ctx, app_, "reload",
                 [this](JSContextRef, std::span<const JSValueRef>, JSValueRef*) -> JSValueRef {
                   callbacks_.reload_requested();
                   return nullptr;
                 });
  DefineFunction(ctx, app_, "addURLListener",
                 [this](JSContextRef ctx, std::span<const JSValueRef> args,
                        JSValueRef* exception) -> JSValueRef {
                   if (args.empty() || !IsFunction(ctx, args[0])) {
                     *exception = MakeError(ctx, "app.addURLListener(listener): a function");
                     return nullptr;
                   }
                   JSObjectRef listeners = ObjectProperty(ctx, app_, kURLListeners);
                   JSValueRef length = GetProperty(ctx, listeners, "length");
                   JSObjectSetPropertyAtIndex(
                       ctx, listeners, static_cast<unsigned>(JSValueToNumber(ctx, length, nullptr)),
                       args[0], nullptr);
                   has_url_listener_ = true;
                   // Links that came before any listener go to it once the caller's code has
                   // finished, not in the middle of it.
                   if (!waiting_for_listener_.empty()) {
                     thread_->Post([this](JSGlobalContextRef ctx) {
                       std::vector<IncomingURL> waiting;
                       waiting.swap(waiting_for_listener_);
                       for (const IncomingURL& url : waiting) DeliverNow(ctx, url);
                     });
                   }
                   return nullptr;
                 });
  SetProperty(ctx, JSContextGetGlobalObject(ctx), "app", app_, kHidden);
}

void BundleRun::Deliver(IncomingURL url) {
  thread_->Post([this, url = std::move(url)](JSGlobalContextRef ctx) { DeliverNow(ctx, url); });
}

void BundleRun::DeliverNow(JSGlobalContextRef ctx, const IncomingURL& url) {
  if (url.launch_echo && initial_url_read_) {
    last_delivered_sequence_ = url.sequence;
    return;
  }
  JSObjectRef listeners = ObjectProperty(ctx, app_, kURLListeners);
  unsigned count =
      static_cast<unsigned>(JSValueToNumber(ctx, GetProperty(ctx, listeners, "length"), nullptr));
  // Behind the links still waiting for the first listener, which take them after the code that
  // added it has finished: the order holds.
  if (count == 0 || !waiting_for_listener_.empty()) {
    waiting_for_listener_.push_back(url);
    return;
  }
  // The URL goes in as a string value, never as source text.
  JSObjectRef event = JSObjectMake(ctx, nullptr, nullptr);
  SetProperty(ctx, event, "url", MakeString(ctx, url.url));
  JSValueRef arguments[] = {event};
  for (unsigned i = 0; i < count; ++i) {
    bool finished = CallFunction(ctx, JSObjectGetPropertyAtIndex(ctx, listeners, i, nullptr),
                                 nullptr, arguments, "a URL listener") != nullptr;
    // A reload cut this listener off: the link is not handled, and goes to the next run.
    if (!finished && TerminationRequestedOnThisThread()) return;
  }
  last_delivered_sequence_ = url.sequence;
  callbacks_.url_delivered();
}

void BundleRun::Render(std::string module_name, nlohmann::json properties,
                       std::function<void(std::optional<RenderNode>)> done) {
  thread_->Post([this, module_name = std::move(module_name), properties = std::move(properties),
                 done = std::move(done)](JSGlobalContextRef ctx) {
    RenderNow(ctx, module_name, properties, done);
  });
}

void BundleRun::RenderNow(JSGlobalContextRef ctx, const std::string& module_name,
                          const nlohmann::json& properties,
                          const std::function<void(std::optional<RenderNode>)>& done) {
  JSObjectRef components = ObjectProperty(ctx, app_, kComponents);
  JSValueRef render = GetProperty(ctx, components, module_name);
  if (!IsFunction(ctx, render)) {
    // When the bundle did not load, that was its one error line; registering nothing follows.
    if (!load_failed_ &&
        std::find(reported_missing_components_.begin(), reported_missing_components_.end(),
                  module_name) == reported_missing_components_.end()) {
      reported_missing_components_.push_back(module_name);
      JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, components);
      std::string registered;
      for (size_t i = 0; i < JSPropertyNameArrayGetCount(names); ++i) {
        registered += (i ? ", " : "") + ToUtf8(JSPropertyNameArrayGetNameAtIndex(names, i));
      }
      JSPropertyNameArrayRelease(names);
      LOG(ERROR) << "runtime: the bundle registered no component named '" << module_name
                 << "' (it registered: " << (registered.empty() ? "none" : registered) << ")";
    }
    done(std::nullopt);
    return;
  }
  JsString json =
      JsString::FromUtf8(properties.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  JSValueRef props = JSValueMakeFromJSONString(ctx, json.get());
  if (props == nullptr) props = JSObjectMake(ctx, nullptr, nullptr);
  JSValueRef arguments[] = {props};
  JSValueRef element =
      CallFunction(ctx, render, nullptr, arguments, "render of component '" + module_name + "'");
  if (element == nullptr) {
    done(std::nullopt);
    return;
  }
  RenderNode root;
  std::size_t count = 0;
  std::string error;
  if (!ToRenderNode(ctx, element, 0, &count, &root, &error)) {
    LOG(ERROR) << "runtime: render of component '" << module_name
               << "' returned no valid element: " << error;
    done(std::nullopt);
    return;
  }
  done(std::move(root));
}

}  // namespace runtime
