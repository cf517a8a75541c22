// Small RAII and conversion helpers over the JavaScriptCore C API.
//
// Everything here that takes a context must run on the thread that owns that
// context (see JavaScriptThread.h); none of it locks.

#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

// Owns one reference to a JSStringRef.
class JsString {
 public:
  JsString() = default;
  JsString(JsString&& other) noexcept;
  JsString& operator=(JsString&& other) noexcept;
  JsString(const JsString&) = delete;
  JsString& operator=(const JsString&) = delete;
  ~JsString();

  // Takes over a reference the caller already holds, as returned by the
  // JSC functions named *Create* or *Copy*.
  static JsString Adopt(JSStringRef string);
  // Invalid UTF-8 sequences become U+FFFD; embedded NULs are kept.
  static JsString FromUtf8(std::string_view utf8);

  JSStringRef get() const { return string_; }
  std::string ToUtf8() const;

 private:
  explicit JsString(JSStringRef string) : string_(string) {}

  JSStringRef string_ = nullptr;
};

// Lone UTF-16 surrogates (legal in JS strings) become U+FFFD; embedded NULs
// are kept. A null `string` gives "".
std::string ToUtf8(JSStringRef string);

JSValueRef MakeString(JSContextRef ctx, std::string_view utf8);

// JavaScript's String(value). False when the conversion threw (a symbol, or
// an object whose toString throws); the thrown value goes to `exception`
// when it is not null.
bool ValueToString(JSContextRef ctx, JSValueRef value, std::string* out,
                   JSValueRef* exception = nullptr);

// How a value reads in a log line, within a fixed budget whatever the value: strings as they
// are, Error objects as "Name: message", other objects JSON-like down to kDescriptionDepth
// levels and kDescriptionItems keys or items each, the whole cut to about kDescriptionBytes
// with an ellipsis. Control characters come out as visible escapes, so the text stays on one
// line. Never calls toJSON, toString or valueOf; it reads properties, so a getter runs, under
// the thread's time limit, and a terminated thread ends the description at once. Never throws
// into JS; a value that resists every conversion reads as its type in brackets.
inline constexpr int kDescriptionDepth = 3;
inline constexpr int kDescriptionItems = 20;
inline constexpr std::size_t kDescriptionBytes = 200;
std::string DisplayString(JSContextRef ctx, JSValueRef value);

// One line describing an exception value: its DisplayString, then the
// source URL, line and column and the stack when the value carries them,
// the stack cut to a budget of its own. Control characters are escaped.
std::string DescribeException(JSContextRef ctx, JSValueRef exception);

// At most `max_bytes` of the UTF-8 of `string`, cut at a character boundary; `*cut` tells
// whether there was more. Costs what it keeps, not the length of `string`.
std::string Utf8Prefix(JSStringRef string, std::size_t max_bytes, bool* cut);

// `text` cut to at most `max_bytes` at a character boundary, with "…" where it was cut.
std::string Shorten(std::string text, std::size_t max_bytes);

// Creates an Error object, for native functions to throw through their
// `exception` out-parameter.
JSValueRef MakeError(JSContextRef ctx, std::string_view message);

JSValueRef GetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name,
                       JSValueRef* exception = nullptr);
void SetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes = kJSPropertyAttributeNone,
                 JSValueRef* exception = nullptr);

// Keeps a value alive while native code holds it beyond the current call
// (a stored listener, a render function). Must be destroyed on the context's
// thread before the context is released.
class ProtectedValue {
 public:
  ProtectedValue() = default;
  ProtectedValue(JSContextRef ctx, JSValueRef value);
  ProtectedValue(ProtectedValue&& other) noexcept;
  ProtectedValue& operator=(ProtectedValue&& other) noexcept;
  ProtectedValue(const ProtectedValue&) = delete;
  ProtectedValue& operator=(const ProtectedValue&) = delete;
  ~ProtectedValue();

  JSValueRef get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  void Reset();

  JSContextRef ctx_ = nullptr;
  JSValueRef value_ = nullptr;
};

// A native function callable from JS. To throw, set *exception (for
// instance to MakeError(...)); the return value is then ignored. Returning
// nullptr means undefined.
using NativeFunction = std::function<JSValueRef(
    JSContextRef ctx, std::span<const JSValueRef> arguments, JSValueRef* exception)>;

// A JS function object (typeof "function", with call/apply/bind) that owns
// `function`; it is destroyed when JSC collects the object, at the latest
// when the context group goes away.
JSObjectRef MakeFunction(JSContextRef ctx, std::string_view name, NativeFunction function);

// object[name] = MakeFunction(...), not enumerable.
void DefineFunction(JSContextRef ctx, JSObjectRef object, std::string_view name,
                    NativeFunction function);

}  // namespace runtime
