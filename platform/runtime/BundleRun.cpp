#include "BundleRun.h"

#include <glog/logging.h>

#include <algorithm>
#include <mutex>

#include "platform/console/Console.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/runtime/JavaScriptValues.h"

namespace runtime {
namespace {

constexpr JSPropertyAttributes kHidden =
    kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete;

// Above the largest bundle we ship or measure (100 MB), and far below what would hurt the
// device: a bundle path that leads to something without end (a /proc file, a device) stops here.
constexpr std::size_t kMaxBundleBytes = std::size_t{256} << 20;

// What an error line quotes of the bundle's own text (an element type, a component name).
constexpr std::size_t kQuotedTextBytes = 100;
// The names an error line lists of the components the bundle registered.
constexpr std::size_t kListedComponents = 20;

std::string Quote(std::string_view text) {
  return console::Escaped(Shorten(std::string(text), kQuotedTextBytes));
}

// A render tree deeper or larger than this is a bundle bug, and would take the main thread
// too long to turn into views.
constexpr int kMaxRenderDepth = 64;
constexpr std::size_t kMaxRenderNodes = 20000;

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
    *error = "children of a '" + Quote(node->type) + "' element are not an array";
    return false;
  }
  JSObjectRef array = JSValueToObject(ctx, children, nullptr);
  JSValueRef length_value = GetProperty(ctx, array, "length");
  const double length = length_value ? JSValueToNumber(ctx, length_value, nullptr) : 0;
  // An array can claim 2^32-1 children while it holds none: each slot counts toward the limit,
  // holes too, so that the walk is as long as the limit at most, never as long as the claim.
  if (!(length >= 0 && length <= static_cast<double>(kMaxRenderNodes))) {
    *error = "children of a '" + Quote(node->type) + "' element claim " +
             DisplayString(ctx, length_value) + " slots; a render has " +
             std::to_string(kMaxRenderNodes) + " elements at most";
    return false;
  }
  for (unsigned i = 0; i < static_cast<unsigned>(length); ++i) {
    // A getter or proxy in the array runs script, which a reload must be able to cut short.
    if (TerminationRequestedOnThisThread()) {
      *error = "the run ended";
      return false;
    }
    JSValueRef thrown = nullptr;
    JSValueRef child = JSObjectGetPropertyAtIndex(ctx, array, i, &thrown);
    if (thrown != nullptr) {
      *error = "reading the children of a '" + Quote(node->type) +
               "' element threw: " + DescribeException(ctx, thrown);
      return false;
    }
    // Conditional rendering leaves holes: `cond && element`.
    if (child == nullptr || JSValueIsUndefined(ctx, child) || JSValueIsNull(ctx, child) ||
        JSValueIsBoolean(ctx, child)) {
      if (++*count > kMaxRenderNodes) {
        *error = "more than " + std::to_string(kMaxRenderNodes) + " elements";
        return false;
      }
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
  // The bundle's functions are held protected on the run; they must go while the context lives.
  run->thread_ = JavaScriptThread::Start("JavaScript", [run = run.get()](JSGlobalContextRef) {
    run->components_.clear();
    run->listeners_.clear();
  });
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
  if (!ReadBoundedFile(bundle_path, kMaxBundleBytes, &text, &error)) {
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

// The components and listeners are kept here, not on `app`: nothing the bundle can reach
// holds them, so it can neither replace them nor make holes in them.
void BundleRun::InstallApp(JSGlobalContextRef ctx) {
  app_ = JSObjectMake(ctx, nullptr, nullptr);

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
        components_[std::move(name)] = ProtectedValue(ctx, args[1]);
        return nullptr;
      });
  DefineFunction(ctx, app_, "initialURL",
                 [this](JSContextRef ctx, std::span<const JSValueRef>, JSValueRef*) -> JSValueRef {
                   if (!initial_url_) return JSValueMakeNull(ctx);
                   initial_url_read_ = true;
                   return MakeString(ctx, *initial_url_);
                 });
  // The first call ends the run, so later ones in it have nothing to add: one request per run,
  // however often the bundle asks.
  DefineFunction(ctx, app_, "reload",
                 [this](JSContextRef, std::span<const JSValueRef>, JSValueRef*) -> JSValueRef {
                   if (!reload_requested_) {
                     reload_requested_ = true;
                     ExpectTerminationOnThisThread();
                     callbacks_.reload_requested();
                   }
                   return nullptr;
                 });
  DefineFunction(ctx, app_, "addURLListener",
                 [this](JSContextRef ctx, std::span<const JSValueRef> args,
                        JSValueRef* exception) -> JSValueRef {
                   if (args.empty() || !IsFunction(ctx, args[0])) {
                     *exception = MakeError(ctx, "app.addURLListener(listener): a function");
                     return nullptr;
                   }
                   listeners_.emplace_back(ctx, args[0]);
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
  // Behind the links still waiting for the first listener, which take them after the code that
  // added it has finished: the order holds.
  if (listeners_.empty() || !waiting_for_listener_.empty()) {
    waiting_for_listener_.push_back(url);
    return;
  }
  // The URL goes in as a string value, never as source text.
  JSObjectRef event = JSObjectMake(ctx, nullptr, nullptr);
  SetProperty(ctx, event, "url", MakeString(ctx, url.url));
  JSValueRef arguments[] = {event};
  // A listener added by a listener takes the next link, not this one.
  const std::size_t count = listeners_.size();
  std::size_t failed = 0;
  for (std::size_t i = 0; i < count; ++i) {
    JSObjectRef listener = JSValueToObject(ctx, listeners_[i].get(), nullptr);
    JSValueRef thrown = nullptr;
    JSObjectCallAsFunction(ctx, listener, nullptr, 1, arguments, &thrown);
    if (thrown == nullptr) continue;
    // A reload cut this listener off: the link is not handled, and goes to the next run.
    if (TerminationRequestedOnThisThread()) return;
    // Many listeners failing alike make one line and a count, not a line each.
    if (failed++ == 0) ReportException(ctx, thrown, "a URL listener");
  }
  if (failed > 1) {
    LOG(ERROR) << "JavaScript exception in " << failed - 1
               << " more URL listener(s) on the same link";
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
  auto component = components_.find(module_name);
  if (component == components_.end()) {
    // When the bundle did not load, that was its one error line; registering nothing follows.
    if (!load_failed_ &&
        std::find(reported_missing_components_.begin(), reported_missing_components_.end(),
                  module_name) == reported_missing_components_.end()) {
      reported_missing_components_.push_back(module_name);
      std::string registered;
      std::size_t listed = 0;
      for (const auto& [name, render] : components_) {
        if (listed == kListedComponents) {
          registered += " and " + std::to_string(components_.size() - listed) + " more";
          break;
        }
        registered += (listed++ ? ", " : "") + Quote(name);
      }
      LOG(ERROR) << "runtime: the bundle registered no component named '" << Quote(module_name)
                 << "' (it registered: " << (registered.empty() ? "none" : registered) << ")";
    }
    done(std::nullopt);
    return;
  }
  JSValueRef render = component->second.get();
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
    // Cut off by a reload: no fault of the bundle's.
    if (TerminationRequestedOnThisThread()) {
      done(std::nullopt);
      return;
    }
    LOG(ERROR) << "runtime: render of component '" << module_name
               << "' returned no valid element: " << error;
    done(std::nullopt);
    return;
  }
  done(std::move(root));
}

}  // namespace runtime
