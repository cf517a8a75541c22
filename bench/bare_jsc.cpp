// The bundle run by JavaScriptCore with nothing of the host around it: what the app's start-up
// and memory are compared against. It gives the bundle only the `app` and `console` objects it
// needs to run its top level, calls the registered component's render once, prints the rendered
// element, the time since main and the resident memory, and exits.
//
//   bare_jsc [BUNDLE [COMPONENT]]     (defaults: the sample bundle, BrindlemartV3)
#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// One context on one thread, so plain globals serve the callbacks.
std::map<std::string, JSObjectRef> components;

// The buffer is sized for the longest possible UTF-8 form, and JSStringGetUTF8CString returns the
// bytes written including the terminating null, so one is taken off: for "ab" it returns 3 and the
// text ends at 2. The caller keeps ownership of `string` and releases it.
std::string ToUtf8(JSStringRef string) {
  std::string text(JSStringGetMaximumUTF8CStringSize(string), '\0');
  text.resize(JSStringGetUTF8CString(string, text.data(), text.size()) - 1);
  return text;
}

// Converts through the value's JavaScript string conversion; when that throws, the thrown value is
// dropped and "?" stands in its place.
std::string ValueText(JSContextRef ctx, JSValueRef value) {
  JSStringRef string = JSValueToStringCopy(ctx, value, nullptr);
  if (string == nullptr) return "?";
  std::string text = ToUtf8(string);
  JSStringRelease(string);
  return text;
}

// Serves every console method the same way, one line per call, arguments joined by spaces:
// console.log("a", 1) prints "js: a 1".
JSValueRef Log(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef args[],
               JSValueRef*) {
  std::string line = "js:";
  for (size_t i = 0; i < count; ++i) line += " " + ValueText(ctx, args[i]);
  std::puts(line.c_str());
  return JSValueMakeUndefined(ctx);
}

JSValueRef RegisterComponent(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                             const JSValueRef args[], JSValueRef*) {
  // Calls with fewer than two arguments, a name that is not a string, or a second argument that is
  // not an object change nothing. The same name registered again replaces the map entry.
  if (count >= 2 && JSValueIsString(ctx, args[0]) && JSValueIsObject(ctx, args[1])) {
    JSObjectRef render = JSValueToObject(ctx, args[1], nullptr);
    // Kept across garbage collections, as the host keeps it reachable from `app`.
    JSValueProtect(ctx, render);
    components[ValueText(ctx, args[0])] = render;
  }
  return JSValueMakeUndefined(ctx);
}

// initialURL answers null, so the bundle sees no URL to start from.
JSValueRef Null(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                JSValueRef*) {
  return JSValueMakeNull(ctx);
}

// addURLListener and reload do nothing here.
JSValueRef Undefined(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                     JSValueRef*) {
  return JSValueMakeUndefined(ctx);
}

void Define(JSContextRef ctx, JSObjectRef object, const char* name,
            JSObjectCallAsFunctionCallback call) {
  // One string serves as both the property name and the function's name, and is released after
  // both uses.
  JSStringRef string = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(ctx, object, string, JSObjectMakeFunctionWithCallback(ctx, string, call),
                      kJSPropertyAttributeNone, nullptr);
  JSStringRelease(string);
}

void SetGlobal(JSContextRef ctx, const char* name, JSObjectRef value) {
  JSStringRef string = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), string, value, kJSPropertyAttributeNone,
                      nullptr);
  JSStringRelease(string);
}

// Linux only: takes the first word after "VmRSS:", so "VmRSS:  12345 kB" gives "12345". It gives
// "?" when the file cannot be opened or has no such line.
std::string ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      std::string kilobytes;
      fields >> kilobytes;
      return kilobytes;
    }
  }
  return "?";
}

}  // namespace

int main(int argc, char* argv[]) {
  auto start = std::chrono::steady_clock::now();
  // SAMPLE_BUNDLE is a macro supplied by the build.
  std::string path = argc > 1 ? argv[1] : SAMPLE_BUNDLE;
  std::string component = argc > 2 ? argv[2] : "BrindlemartV3";

  std::ifstream file(path, std::ios::binary);
  std::ostringstream source;
  // Copying an empty file's buffer inserts nothing and sets failbit, so an empty bundle is
  // reported as unreadable too.
  if (!file || !(source << file.rdbuf())) {
    std::fprintf(stderr, "bare_jsc: cannot read %s\n", path.c_str());
    return 1;
  }

  JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
  JSObjectRef console = JSObjectMake(ctx, nullptr, nullptr);
  for (const char* method : {"log", "info", "warn", "error", "debug"})
    Define(ctx, console, method, Log);
  SetGlobal(ctx, "console", console);
  JSObjectRef app = JSObjectMake(ctx, nullptr, nullptr);
  Define(ctx, app, "registerComponent", RegisterComponent);
  Define(ctx, app, "initialURL", Null);
  Define(ctx, app, "addURLListener", Undefined);
  Define(ctx, app, "reload", Undefined);
  SetGlobal(ctx, "app", app);

  JSStringRef script = JSStringCreateWithUTF8CString(source.str().c_str());
  JSStringRef url = JSStringCreateWithUTF8CString(path.c_str());
  JSValueRef exception = nullptr;
  JSEvaluateScript(ctx, script, nullptr, url, 1, &exception);
  JSStringRelease(script);
  JSStringRelease(url);
  if (exception != nullptr) {
    std::fprintf(stderr, "bare_jsc: the bundle threw: %s\n", ValueText(ctx, exception).c_str());
    return 1;
  }
  auto found = components.find(component);
  if (found == components.end()) {
    std::fprintf(stderr, "bare_jsc: the bundle registered no component %s\n", component.c_str());
    return 1;
  }
  JSValueRef props = JSObjectMake(ctx, nullptr, nullptr);
  // Render gets one empty object as props and no `this`. A null result means it threw, and
  // `exception` then holds the thrown value.
  JSValueRef element = JSObjectCallAsFunction(ctx, found->second, nullptr, 1, &props, &exception);
  if (element == nullptr) {
    std::fprintf(stderr, "bare_jsc: render threw: %s\n", ValueText(ctx, exception).c_str());
    return 1;
  }
  // Indent 0 gives compact JSON. A result that has no JSON form gives null and is printed as "?".
  JSStringRef json = JSValueCreateJSONString(ctx, element, 0, nullptr);
  std::string rendered = json ? ToUtf8(json) : "?";
  if (json) JSStringRelease(json);
  // The time covers reading the file, making the context, running the bundle, the render and the
  // JSON. It is taken before anything is printed.
  double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("rendered %s\n", rendered.c_str());
  std::printf("bare_jsc: first render %.2f ms after main; VmRSS: %s kB\n", elapsed_ms,
              ResidentKilobytes().c_str());
  // Flushed so that a reader on a pipe has the lines before the context is torn down and the
  // process exits.
  std::fflush(stdout);
  JSGlobalContextRelease(ctx);
  return 0;
}
