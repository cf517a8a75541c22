#include "platform/runtime/JavaScriptValues.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace runtime {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// JSStringCreateWithUTF8CString stops at the first NUL and yields an empty
// string for any invalid input, so the conversion is done here instead.
std::vector<JSChar> Utf8ToUtf16(std::string_view utf8) {
  std::vector<JSChar> out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    int length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07;
      minimum = 0x10000;
    }
    bool valid = length > 0 && i + length <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // Overlong forms and encoded surrogates are rejected because they let
    // two different byte strings decode to the same text.
    valid = valid && code_point >= minimum && code_point <= 0x10FFFF &&
            !(code_point >= 0xD800 && code_point <= 0xDFFF);
    if (!valid) {
      out.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      out.push_back(static_cast<JSChar>(0xD800 + (code_point >> 10)));
      out.push_back(static_cast<JSChar>(0xDC00 + (code_point & 0x3FF)));
    } else {
      out.push_back(static_cast<JSChar>(code_point));
    }
    i += length;
  }
  return out;
}

void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

JSObjectRef GlobalConstructor(JSContextRef ctx, const char* name) {
  JSValueRef value = GetProperty(ctx, JSContextGetGlobalObject(ctx), name, nullptr);
  if (value == nullptr || !JSValueIsObject(ctx, value)) return nullptr;
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  return object != nullptr && JSObjectIsFunction(ctx, object) ? object : nullptr;
}

std::string TypeName(JSContextRef ctx, JSValueRef value) {
  switch (JSValueGetType(ctx, value)) {
    case kJSTypeUndefined:
      return "[undefined]";
    case kJSTypeNull:
      return "[null]";
    case kJSTypeBoolean:
      return "[boolean]";
    case kJSTypeNumber:
      return "[number]";
    case kJSTypeString:
      return "[string]";
    case kJSTypeObject:
      return "[object]";
    case kJSTypeSymbol:
      return "[symbol]";
    case kJSTypeBigInt:
      return "[bigint]";
  }
  return "[value]";
}

// The JSClass behind MakeFunction: its private data is the NativeFunction,
// and its finalizer is what frees it.
JSValueRef CallNativeFunction(JSContextRef ctx, JSObjectRef function, JSObjectRef /*this_object*/,
                              size_t argument_count, const JSValueRef arguments[],
                              JSValueRef* exception) {
  auto* native = static_cast<NativeFunction*>(JSObjectGetPrivate(function));
  JSValueRef result =
      (*native)(ctx, std::span<const JSValueRef>(arguments, argument_count), exception);
  // JSC would turn a null return into an empty JSValue, not undefined.
  return result != nullptr ? result : JSValueMakeUndefined(ctx);
}

void FinalizeNativeFunction(JSObjectRef function) {
  delete static_cast<NativeFunction*>(JSObjectGetPrivate(function));
}

JSClassRef NativeFunctionClass() {
  // One class for the whole process: a JSClassRef is not tied to a context,
  // and this one is kept until exit on purpose.
  static const JSClassRef kClass = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "NativeFunction";
    definition.callAsFunction = CallNativeFunction;
    definition.finalize = FinalizeNativeFunction;
    return JSClassCreate(&definition);
  }();
  return kClass;
}

}  // namespace

JsString::JsString(JsString&& other) noexcept : string_(std::exchange(other.string_, nullptr)) {}

JsString& JsString::operator=(JsString&& other) noexcept {
  if (this != &other) {
    if (string_ != nullptr) JSStringRelease(string_);
    string_ = std::exchange(other.string_, nullptr);
  }
  return *this;
}

JsString::~JsString() {
  if (string_ != nullptr) JSStringRelease(string_);
}

JsString JsString::Adopt(JSStringRef string) { return JsString(string); }

JsString JsString::FromUtf8(std::string_view utf8) {
  const std::vector<JSChar> utf16 = Utf8ToUtf16(utf8);
  return JsString(JSStringCreateWithCharacters(utf16.data(), utf16.size()));
}

std::string JsString::ToUtf8() const { return runtime::ToUtf8(string_); }

std::string ToUtf8(JSStringRef string) {
  std::string out;
  if (string == nullptr) return out;
  const JSChar* chars = JSStringGetCharactersPtr(string);
  const size_t length = JSStringGetLength(string);
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t unit = chars[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 &&
        chars[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = kReplacementCharacter;
    }
    AppendUtf8(unit, &out);
  }
  return out;
}

JSValueRef MakeString(JSContextRef ctx, std::string_view utf8) {
  return JSValueMakeString(ctx, JsString::FromUtf8(utf8).get());
}

bool ValueToString(JSContextRef ctx, JSValueRef value, std::string* out, JSValueRef* exception) {
  JSValueRef thrown = nullptr;
  JsString string = JsString::Adopt(JSValueToStringCopy(ctx, value, &thrown));
  if (thrown != nullptr || string.get() == nullptr) {
    if (exception != nullptr) *exception = thrown;
    return false;
  }
  *out = string.ToUtf8();
  return true;
}

std::string DisplayString(JSContextRef ctx, JSValueRef value) {
  if (value == nullptr) return "[null value]";
  std::string text;
  switch (JSValueGetType(ctx, value)) {
    case kJSTypeObject: {
      // JSON would render an Error as "{}", losing its name and message.
      JSObjectRef error_constructor = GlobalConstructor(ctx, "Error");
      const bool is_error = error_constructor != nullptr &&
                            JSValueIsInstanceOfConstructor(ctx, value, error_constructor, nullptr);
      if (!is_error) {
        JSValueRef thrown = nullptr;
        JsString json = JsString::Adopt(JSValueCreateJSONString(ctx, value, /*indent=*/0, &thrown));
        if (thrown == nullptr && json.get() != nullptr) return json.ToUtf8();
      }
      break;
    }
    case kJSTypeSymbol: {
      // Only an explicit String(symbol) converts; implicit conversion throws.
      JSObjectRef string_constructor = GlobalConstructor(ctx, "String");
      if (string_constructor == nullptr) break;
      JSValueRef thrown = nullptr;
      JSValueRef converted =
          JSObjectCallAsFunction(ctx, string_constructor, nullptr, 1, &value, &thrown);
      if (thrown == nullptr && converted != nullptr && ValueToString(ctx, converted, &text)) {
        return text;
      }
      return TypeName(ctx, value);
    }
    default:
      break;
  }
  if (ValueToString(ctx, value, &text)) return text;
  return TypeName(ctx, value);
}

std::string DescribeException(JSContextRef ctx, JSValueRef exception) {
  std::string description = DisplayString(ctx, exception);
  if (exception == nullptr || !JSValueIsObject(ctx, exception)) {
    return description;
  }
  JSObjectRef object = JSValueToObject(ctx, exception, nullptr);
  auto property = [&](std::string_view name) -> std::string {
    JSValueRef value = GetProperty(ctx, object, name, nullptr);
    if (value == nullptr || JSValueIsUndefined(ctx, value)) return "";
    return DisplayString(ctx, value);
  };
  const std::string url = property("sourceURL");
  const std::string line = property("line");
  const std::string column = property("column");
  if (!url.empty() || !line.empty()) {
    description += " (at " + (url.empty() ? "<unknown>" : url);
    if (!line.empty()) description += ":" + line;
    if (!line.empty() && !column.empty()) description += ":" + column;
    description += ")";
  }
  std::string stack = property("stack");
  if (!stack.empty()) {
    // The report must stay on one line; frames run innermost first.
    std::string joined;
    size_t start = 0;
    while (start <= stack.size()) {
      size_t end = stack.find('\n', start);
      if (end == std::string::npos) end = stack.size();
      if (end > start) {
        if (!joined.empty()) joined += " <- ";
        joined.append(stack, start, end - start);
      }
      start = end + 1;
    }
    description += " stack: " + joined;
  }
  return description;
}

JSValueRef MakeError(JSContextRef ctx, std::string_view message) {
  JSValueRef argument = MakeString(ctx, message);
  return JSObjectMakeError(ctx, 1, &argument, nullptr);
}

JSValueRef GetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name,
                       JSValueRef* exception) {
  return JSObjectGetProperty(ctx, object, JsString::FromUtf8(name).get(), exception);
}

void SetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes, JSValueRef* exception) {
  JSObjectSetProperty(ctx, object, JsString::FromUtf8(name).get(), value, attributes, exception);
}

ProtectedValue::ProtectedValue(JSContextRef ctx, JSValueRef value) : ctx_(ctx), value_(value) {
  if (value_ != nullptr) JSValueProtect(ctx_, value_);
}

ProtectedValue::ProtectedValue(ProtectedValue&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), value_(std::exchange(other.value_, nullptr)) {}

ProtectedValue& ProtectedValue::operator=(ProtectedValue&& other) noexcept {
  if (this != &other) {
    Reset();
    ctx_ = std::exchange(other.ctx_, nullptr);
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

ProtectedValue::~ProtectedValue() { Reset(); }

void ProtectedValue::Reset() {
  if (value_ != nullptr) JSValueUnprotect(ctx_, value_);
  ctx_ = nullptr;
  value_ = nullptr;
}

JSObjectRef MakeFunction(JSContextRef ctx, std::string_view name, NativeFunction function) {
  auto owned = std::make_unique<NativeFunction>(std::move(function));
  JSObjectRef object = JSObjectMake(ctx, NativeFunctionClass(), owned.get());
  owned.release();  // Now owned by the object; freed by its finalizer.
  // Set before the prototype: Function.prototype.name is read-only and
  // would make this assignment fail silently.
  SetProperty(ctx, object, "name", MakeString(ctx, name),
              kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum);
  // Without Function.prototype the object would be callable but lack
  // call/apply/bind, which bundled code expects of any function.
  JSObjectRef function_constructor = GlobalConstructor(ctx, "Function");
  if (function_constructor != nullptr) {
    JSObjectSetPrototype(ctx, object, GetProperty(ctx, function_constructor, "prototype", nullptr));
  }
  return object;
}

void DefineFunction(JSContextRef ctx, JSObjectRef object, std::string_view name,
                    NativeFunction function) {
  SetProperty(ctx, object, name, MakeFunction(ctx, name, std::move(function)),
              kJSPropertyAttributeDontEnum);
}

}  // namespace runtime
