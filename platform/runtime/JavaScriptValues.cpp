/*
 * Converts text between UTF-8 and JavaScriptCore's UTF-16 strings, wraps JSC references in owning
 * types, and turns JS values into bounded one-line descriptions for logs. Text enters through
 * Utf8ToUtf16 inside JsString::FromUtf8, which MakeString, GetProperty and SetProperty build on,
 * and leaves through ToUtf8 or the size-capped Utf8Prefix. Describer walks a value recursively
 * under depth, item and byte limits; RawDescription cuts its output with Shorten, and
 * DisplayString and DescribeException escape the result through console::Escaped. MakeFunction
 * wraps a NativeFunction in an object of one process-wide class whose finalizer deletes it.
 */
#include "platform/runtime/JavaScriptValues.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/console/Console.h"
#include "platform/runtime/JavaScriptThread.h"

namespace runtime {
namespace {

// Stands in for every invalid UTF-8 sequence on the way in and every lone surrogate on the way
// out.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// JSStringCreateWithUTF8CString stops at the first NUL and yields an empty
// string for any invalid input, so the conversion is done here instead.
std::vector<JSChar> Utf8ToUtf16(std::string_view utf8) {
  std::vector<JSChar> out;
  // Each input byte yields at most one UTF-16 unit (a 4-byte sequence yields two), so the output
  // never outgrows this reservation.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    int length = 0;
    char32_t code_point = 0;
    // The smallest code point that needs this many bytes; anything below it is an overlong form,
    // such as C0 80 decoding to 0, which is under 0x80.
    char32_t minimum = 0;
    // The lead byte fixes the sequence length and its payload bits; for example C3 A9 gives length
    // 2, code_point 0x03, then (0x03 << 6) | 0x29 = 0xE9.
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
    // Continuation bytes 0x80–0xBF and bytes 0xF8–0xFF as lead leave length 0, and a sequence
    // running past the end of the input is invalid too.
    bool valid = length > 0 && i + length <= utf8.size();
    // Stops at the first byte that is not a continuation; the partly built code_point is then
    // never used.
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // Overlong forms and encoded surrogates are rejected because they let
    // two different byte strings decode to the same text.
    valid = valid && code_point >= minimum && code_point <= 0x10FFFF &&
            !(code_point >= 0xD800 && code_point <= 0xDFFF);
    // Only the lead byte is consumed, so the bytes after it are tried again as new leads: E2 82 41
    // gives U+FFFD, U+FFFD, then 'A'.
    if (!valid) {
      out.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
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

// Encodes one code point as 1–4 bytes; ToUtf8, its caller here, passes at most 0x10FFFF and never
// a surrogate. For example 0xE9 gives C3 A9.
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

// Looks the global up by name at call time, so a script that reassigned it gets its replacement;
// anything that is not a callable object gives nullptr.
JSObjectRef GlobalConstructor(JSContextRef ctx, const char* name) {
  JSValueRef value = GetProperty(ctx, JSContextGetGlobalObject(ctx), name, nullptr);
  if (value == nullptr || !JSValueIsObject(ctx, value)) return nullptr;
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  return object != nullptr && JSObjectIsFunction(ctx, object) ? object : nullptr;
}

// The fallback label used when a value cannot be converted or described any other way.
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
  // Reached only for a type the switch does not list.
  return "[value]";
}

// The JSClass behind MakeFunction: its private data is the NativeFunction,
// and its finalizer is what frees it.
JSValueRef CallNativeFunction(JSContextRef ctx, JSObjectRef function, JSObjectRef /*this_object*/,
                              size_t argument_count, const JSValueRef arguments[],
                              JSValueRef* exception) {
  // Objects of this class come only from MakeFunction, which always stores a NativeFunction as
  // private data.
  auto* native = static_cast<NativeFunction*>(JSObjectGetPrivate(function));
  // The arguments are viewed as a span over JSC's array, and the exception slot is passed through
  // so the native function can throw.
  JSValueRef result =
      (*native)(ctx, std::span<const JSValueRef>(arguments, argument_count), exception);
  // JSC would turn a null return into an empty JSValue, not undefined.
  return result != nullptr ? result : JSValueMakeUndefined(ctx);
}

// Runs when JSC collects the object; this delete is the counterpart of owned.release() in
// MakeFunction.
void FinalizeNativeFunction(JSObjectRef function) {
  delete static_cast<NativeFunction*>(JSObjectGetPrivate(function));
}

JSClassRef NativeFunctionClass() {
  // One class for the whole process: a JSClassRef is not tied to a context,
  // and this one is kept until exit on purpose.
  static const JSClassRef kClass = [] {
    // Starting from the empty definition leaves every callback not set below unset.
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "NativeFunction";
    definition.callAsFunction = CallNativeFunction;
    definition.finalize = FinalizeNativeFunction;
    return JSClassCreate(&definition);
  }();
  return kClass;
}

// Where text was cut.
constexpr const char* kEllipsis = "\xe2\x80\xa6";

// The start of the UTF-8 character that byte `at` of `text` belongs to (`at` < its size).
std::size_t CharacterStart(std::string_view text, std::size_t at) {
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  // For "aé" (61 C3 A9) and at = 2, byte A9 is a continuation, so the scan backs up to 1. It stops
  // at 0 even on a continuation byte.
  return at;
}

}  // namespace

// The source is left empty, so its destructor releases nothing.
JsString::JsString(JsString&& other) noexcept : string_(std::exchange(other.string_, nullptr)) {}

JsString& JsString::operator=(JsString&& other) noexcept {
  // Without the self check, moving into itself would release the string and then keep the dangling
  // reference.
  if (this != &other) {
    if (string_ != nullptr) JSStringRelease(string_);
    string_ = std::exchange(other.string_, nullptr);
  }
  return *this;
}

JsString::~JsString() {
  if (string_ != nullptr) JSStringRelease(string_);
}

// Does not retain: the caller's reference becomes this object's, which its destructor releases
// once.
JsString JsString::Adopt(JSStringRef string) { return JsString(string); }

JsString JsString::FromUtf8(std::string_view utf8) {
  const std::vector<JSChar> utf16 = Utf8ToUtf16(utf8);
  // The explicit length keeps embedded NULs, which a NUL-terminated creation would cut at.
  return JsString(JSStringCreateWithCharacters(utf16.data(), utf16.size()));
}

std::string JsString::ToUtf8() const { return runtime::ToUtf8(string_); }

std::string ToUtf8(JSStringRef string) {
  std::string out;
  if (string == nullptr) return out;
  const JSChar* chars = JSStringGetCharactersPtr(string);
  const size_t length = JSStringGetLength(string);
  // Only a lower bound: a non-ASCII BMP unit takes 2 or 3 bytes.
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t unit = chars[i];
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, and ++i skips the low half.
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
  // The temporary JsString is released only at the end of the full expression, after
  // JSValueMakeString has read it.
  return JSValueMakeString(ctx, JsString::FromUtf8(utf8).get());
}

bool ValueToString(JSContextRef ctx, JSValueRef value, std::string* out, JSValueRef* exception) {
  // The exception is caught locally, so callers may pass a null `exception`; on failure `*out` is
  // left as it was.
  JSValueRef thrown = nullptr;
  JsString string = JsString::Adopt(JSValueToStringCopy(ctx, value, &thrown));
  // A null result counts as failure even when nothing was thrown.
  if (thrown != nullptr || string.get() == nullptr) {
    if (exception != nullptr) *exception = thrown;
    return false;
  }
  *out = string.ToUtf8();
  return true;
}

std::string Utf8Prefix(JSStringRef string, std::size_t max_bytes, bool* cut) {
  *cut = false;
  if (string == nullptr) return "";
  const std::size_t length = JSStringGetLength(string);
  std::string out;
  // Fitting in UTF-16 units does not mean fitting in UTF-8 bytes, so the whole conversion is
  // trimmed again below; 100 units of U+4E2D make 300 bytes, cut to 198 for max_bytes 200.
  if (length <= max_bytes) {
    // Short enough to convert whole, lone surrogates and all.
    out = ToUtf8(string);
  } else {
    // The general conversion would copy the whole string first; this one stops at the buffer.
    std::string buffer(max_bytes + 4, '\0');
    const std::size_t written = JSStringGetUTF8CString(string, buffer.data(), buffer.size());
    // The count written includes the NUL, which the resize removes.
    buffer.resize(written > 0 ? written - 1 : 0);
    out = std::move(buffer);
    *cut = true;
  }
  if (out.size() > max_bytes) {
    // The byte at max_bytes belongs to the dropped tail, so the cut goes back to the start of its
    // character.
    out.resize(CharacterStart(out, max_bytes));
    *cut = true;
  }
  return out;
}

std::string Shorten(std::string text, std::size_t max_bytes) {
  // Text that fits is returned untouched; otherwise the ellipsis is added after the cut, on top of
  // max_bytes.
  if (text.size() <= max_bytes) return text;
  text.resize(CharacterStart(text, max_bytes));
  return text + kEllipsis;
}

namespace {


// Writes the unescaped description of one value; DisplayString escapes and cuts it. Every
// container stops at the depth and item limits, and everything stops once the text is over
// budget or the thread is terminated, so the cost is bounded whatever the value's shape.
class Describer {
 public:
  // The context is borrowed, not owned; the describer must not outlive it.
  explicit Describer(JSContextRef ctx) : ctx_(ctx) {}

  // Depth 0 is the value itself: a top-level string comes out as it is, while nested ones are
  // quoted.
  void Value(JSValueRef value, int depth) {
    // Checked before each value, so a deep or wide value stops as soon as the text is over budget.
    if (Done()) return;
    if (value == nullptr) {
      // A null pointer reads differently from JS null.
      out_ += "[null value]";
      return;
    }
    switch (JSValueGetType(ctx_, value)) {
      case kJSTypeUndefined:
        out_ += "undefined";
        return;
      case kJSTypeNull:
        out_ += "null";
        return;
      case kJSTypeBoolean:
      case kJSTypeNumber:
      case kJSTypeBigInt:
        Primitive(value);
        return;
      case kJSTypeString:
        String(value, /*quoted=*/depth > 0);
        return;
      case kJSTypeSymbol:
        Symbol(value);
        return;
      case kJSTypeObject:
        // A failed conversion gives nullptr, which Object reports as "[object]".
        Object(JSValueToObject(ctx_, value, nullptr), depth);
        return;
    }
    out_ += TypeName(ctx_, value);
  }

  // Callable only on an expiring describer, as in std::move(describer).Take(), so the text is
  // moved out rather than copied.
  std::string Take() && { return std::move(out_); }

 private:
  bool Done() const {
    // The text may overshoot the budget by the item that crossed it; RawDescription trims it with
    // Shorten.
    return out_.size() > kDescriptionBytes || TerminationRequestedOnThisThread();
  }

  // Primitives convert without running any script.
  void Primitive(JSValueRef value) {
    std::string text;
    // A conversion that fails falls back to the type name.
    out_ += ValueToString(ctx_, value, &text) ? text : TypeName(ctx_, value);
  }

  void String(JSValueRef value, bool quoted) {
    JsString string = JsString::Adopt(JSValueToStringCopy(ctx_, value, nullptr));
    bool cut = false;
    // Each string is capped on its own before being appended, so one huge string costs no more
    // than the budget.
    std::string text = Utf8Prefix(string.get(), kDescriptionBytes, &cut);
    if (!quoted) {
      out_ += text;
    } else {
      out_ += '"';
      for (char c : text) {
        // Only quotes and backslashes are escaped here; control characters are left for
        // console::Escaped.
        if (c == '"' || c == '\\') out_ += '\\';
        out_ += c;
      }
    }
    // The ellipsis goes inside the quotes, marking the string itself as cut.
    if (cut) out_ += kEllipsis;
    if (quoted) out_ += '"';
  }

  void Symbol(JSValueRef value) {
    // Only an explicit String(symbol) converts; implicit conversion throws.
    JSObjectRef string_constructor = GlobalConstructor(ctx_, "String");
    JSValueRef converted =
        string_constructor == nullptr
            ? nullptr
            : JSObjectCallAsFunction(ctx_, string_constructor, nullptr, 1, &value, nullptr);
    // A replaced global String may return something other than a string, or throw; either reads as
    // the type name.
    if (converted != nullptr && JSValueIsString(ctx_, converted)) {
      String(converted, /*quoted=*/false);
    } else {
      out_ += TypeName(ctx_, value);
    }
  }

  // A getter that throws reads the same as an absent property: nullptr, with its exception
  // dropped.
  JSValueRef Get(JSObjectRef object, const char* name) {
    JSValueRef thrown = nullptr;
    JSValueRef value = GetProperty(ctx_, object, name, &thrown);
    return thrown == nullptr ? value : nullptr;
  }

  void Object(JSObjectRef object, int depth) {
    if (object == nullptr) {
      out_ += "[object]";
      return;
    }
    // The checks run in a fixed order: functions, then the depth cut, Error objects, typed arrays,
    // and only then the length-based walk.
    if (JSObjectIsFunction(ctx_, object)) {
      out_ += "[function]";
      return;
    }
    const bool is_array = JSValueIsArray(ctx_, object);
    // At the depth limit a container shows just its brackets around an ellipsis, without reading
    // any property.
    if (depth >= kDescriptionDepth) {
      out_ += is_array ? "[" : "{";
      out_ += kEllipsis;
      out_ += is_array ? "]" : "}";
      return;
    }
    // The instanceof test follows the prototype chain, so subclasses of Error are told as errors
    // too.
    JSObjectRef error_constructor = GlobalConstructor(ctx_, "Error");
    if (error_constructor != nullptr &&
        JSValueIsInstanceOfConstructor(ctx_, object, error_constructor, nullptr)) {
      Error(object, depth);
      return;
    }
    if (JSValueGetTypedArrayType(ctx_, object, nullptr) != kJSTypedArrayTypeNone) {
      // A typed array shows only its element count, whatever its size.
      out_ += "[typed array of " +
              std::to_string(JSObjectGetTypedArrayLength(ctx_, object, nullptr)) + "]";
      return;
    }
    // Walked by index: listing the names of a sparse array, a typed array or a String object
    // would cost their length, not what is in them.
    JSValueRef length = Get(object, "length");
    // A missing or non-numeric length counts as 0.
    const double count = length != nullptr && JSValueIsNumber(ctx_, length)
                             ? JSValueToNumber(ctx_, length, nullptr)
                             : 0;
    // An object with a large numeric length is walked by index even when it is no array: {length:
    // 1e9} reads as twenty nulls and an ellipsis, while {length: 5, a: 1} lists its names.
    if (is_array || count > kDescriptionItems) {
      Items(object, count, depth);
    } else {
      Properties(object, depth);
    }
  }

  // As Error.prototype.toString puts it, without calling it: the bundle may have replaced it.
  void Error(JSObjectRef object, int depth) {
    // Each part gets its own describer, so the name and the message are each bounded by the byte
    // budget.
    auto part = [&](const char* name, const char* otherwise) {
      JSValueRef value = Get(object, name);
      // An absent or undefined name reads as "Error", and an absent message as empty.
      if (value == nullptr || JSValueIsUndefined(ctx_, value)) return std::string(otherwise);
      Describer describer(ctx_);
      if (JSValueIsString(ctx_, value)) {
        describer.String(value, /*quoted=*/false);
      } else {
        describer.Value(value, depth + 1);
      }
      return std::move(describer).Take();
    };
    const std::string name = part("name", "Error");
    const std::string message = part("message", "");
    // For name "TypeError" and message "x" this gives "TypeError: x"; an empty message leaves
    // "TypeError", and an empty name leaves just the message.
    out_ += name.empty() ? message : message.empty() ? name : name + ": " + message;
  }

  void Items(JSObjectRef object, double length, int depth) {
    out_ += '[';
    // Capped at twenty; NaN or a length of 0 or less shows none, and a fractional length is
    // truncated, so 2.5 shows two.
    const unsigned shown =
        length > 0 ? static_cast<unsigned>(std::min<double>(length, kDescriptionItems)) : 0;
    for (unsigned i = 0; i < shown && !Done(); ++i) {
      if (i > 0) out_ += ',';
      JSValueRef thrown = nullptr;
      // Reading by index may run a getter, under the thread's time limit.
      JSValueRef item = JSObjectGetPropertyAtIndex(ctx_, object, i, &thrown);
      // As JSON writes what it cannot say inside an array.
      if (thrown != nullptr || Unsayable(item)) {
        out_ += "null";
      } else {
        Value(item, depth + 1);
      }
    }
    // A length of 25 gives twenty items followed by ",…" before the bracket.
    if (length > shown) out_ += shown > 0 ? std::string(",") + kEllipsis : kEllipsis;
    out_ += ']';
  }

  void Properties(JSObjectRef object, int depth) {
    out_ += '{';
    // The name array is released after the loop, which has no early exit.
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx_, object);
    const std::size_t count = JSPropertyNameArrayGetCount(names);
    bool first = true;
    std::size_t shown = 0;
    // `shown` counts only entries written, so skipped properties leave room for later ones.
    for (std::size_t i = 0; i < count && shown < kDescriptionItems && !Done(); ++i) {
      JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
      JSValueRef thrown = nullptr;
      JSValueRef value = JSObjectGetProperty(ctx_, object, name, &thrown);
      // As JSON leaves out what it cannot say in an object.
      if (thrown != nullptr || Unsayable(value)) continue;
      if (!first) out_ += ',';
      first = false;
      ++shown;
      // Keys go through the quoted string path, so quotes and backslashes in them are escaped.
      String(JSValueMakeString(ctx_, name), /*quoted=*/true);
      out_ += ':';
      Value(value, depth + 1);
    }
    // Marks the rest only when twenty entries were written and names remain.
    if (shown == kDescriptionItems && count > shown) out_ += std::string(",") + kEllipsis;
    JSPropertyNameArrayRelease(names);
    out_ += '}';
  }

  // True for a failed read, undefined, symbols and functions: Items writes these as null and
  // Properties skips them.
  bool Unsayable(JSValueRef value) const {
    if (value == nullptr || JSValueIsUndefined(ctx_, value) || JSValueIsSymbol(ctx_, value))
      return true;
    return JSValueIsObject(ctx_, value) &&
           JSObjectIsFunction(ctx_, JSValueToObject(ctx_, value, nullptr));
  }

  JSContextRef ctx_;
  std::string out_;
};

std::string RawDescription(JSContextRef ctx, JSValueRef value) {
  Describer describer(ctx);
  describer.Value(value, 0);
  // Trims the overshoot that Done allows, at a character boundary.
  return Shorten(std::move(describer).Take(), kDescriptionBytes);
}

// A stack of many frames, or one the bundle wrote itself, must not make a report of any size.
constexpr std::size_t kStackBytes = 1000;

}  // namespace

std::string DisplayString(JSContextRef ctx, JSValueRef value) {
  return console::Escaped(RawDescription(ctx, value));
}

std::string DescribeException(JSContextRef ctx, JSValueRef exception) {
  // Computed before the type check, so a non-object exception still reads as its description.
  std::string description = RawDescription(ctx, exception);
  if (exception == nullptr || !JSValueIsObject(ctx, exception)) {
    return console::Escaped(description);
  }
  JSObjectRef object = JSValueToObject(ctx, exception, nullptr);
  // Each part goes through RawDescription, so it is bounded and a number such as 12 reads "12".
  auto property = [&](std::string_view name) -> std::string {
    JSValueRef value = GetProperty(ctx, object, name, nullptr);
    if (value == nullptr || JSValueIsUndefined(ctx, value)) return "";
    return RawDescription(ctx, value);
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
  JSValueRef stack_value = GetProperty(ctx, object, "stack", nullptr);
  // Only a string stack is used; any other value is skipped.
  if (stack_value != nullptr && JSValueIsString(ctx, stack_value)) {
    JsString string = JsString::Adopt(JSValueToStringCopy(ctx, stack_value, nullptr));
    bool cut = false;
    std::string stack = Utf8Prefix(string.get(), kStackBytes, &cut);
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
    // The ellipsis shows that the stack went past kStackBytes.
    if (!joined.empty()) description += " stack: " + joined + (cut ? kEllipsis : "");
  }
  return console::Escaped(description);
}

JSValueRef MakeError(JSContextRef ctx, std::string_view message) {
  JSValueRef argument = MakeString(ctx, message);
  return JSObjectMakeError(ctx, 1, &argument, nullptr);
}

JSValueRef GetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name,
                       JSValueRef* exception) {
  // The name is converted on each call; the temporary JsString outlives the lookup.
  return JSObjectGetProperty(ctx, object, JsString::FromUtf8(name).get(), exception);
}

void SetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes, JSValueRef* exception) {
  JSObjectSetProperty(ctx, object, JsString::FromUtf8(name).get(), value, attributes, exception);
}

ProtectedValue::ProtectedValue(JSContextRef ctx, JSValueRef value) : ctx_(ctx), value_(value) {
  // A null value is not protected, so Reset must not unprotect it either.
  if (value_ != nullptr) JSValueProtect(ctx_, value_);
}

// Moves the protection along without protecting again, so the value stays protected exactly once.
ProtectedValue::ProtectedValue(ProtectedValue&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), value_(std::exchange(other.value_, nullptr)) {}

ProtectedValue& ProtectedValue::operator=(ProtectedValue&& other) noexcept {
  if (this != &other) {
    // Unprotects the value held now before taking the other's.
    Reset();
    ctx_ = std::exchange(other.ctx_, nullptr);
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

ProtectedValue::~ProtectedValue() { Reset(); }

void ProtectedValue::Reset() {
  if (value_ != nullptr) JSValueUnprotect(ctx_, value_);
  // Leaves an empty holder, whose destructor or next Reset does nothing.
  ctx_ = nullptr;
  value_ = nullptr;
}

JSObjectRef MakeFunction(JSContextRef ctx, std::string_view name, NativeFunction function) {
  // The function lives on the heap so the object's private data can point to it until the
  // finalizer deletes it.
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
  // Without a callable Function global, the object stays callable but keeps its default prototype.
  if (function_constructor != nullptr) {
    JSObjectSetPrototype(ctx, object, GetProperty(ctx, function_constructor, "prototype", nullptr));
  }
  return object;
}

void DefineFunction(JSContextRef ctx, JSObjectRef object, std::string_view name,
                    NativeFunction function) {
  // Only DontEnum is set, so the property stays writable and deletable.
  SetProperty(ctx, object, name, MakeFunction(ctx, name, std::move(function)),
              kJSPropertyAttributeDontEnum);
}

}  // namespace runtime
