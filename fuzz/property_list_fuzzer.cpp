// Property lists come from the bundle's files (Info.plist, GoogleService-Info.plist), which
// whoever packages the app controls, in XML or binary form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/foundation/PropertyList.h"

namespace {

// Callers take what they read by these types alone, and skip what they do not know: a null
// or foreign object inside a container would be a value they cannot tell from a missing one.
void CheckObject(const NSObject* object, int depth) {
  FUZZ_CHECK(object != nullptr);
  FUZZ_CHECK(depth <= 100);
  if (auto* dictionary = dynamic_cast<const NSDictionary*>(object)) {
    for (const auto& [key, value] : dictionary->entries()) CheckObject(value.get(), depth + 1);
  } else if (auto* array = dynamic_cast<const NSArray*>(object)) {
    for (const auto& value : array->objects()) CheckObject(value.get(), depth + 1);
  } else {
    FUZZ_CHECK(dynamic_cast<const NSString*>(object) != nullptr ||
               dynamic_cast<const NSNumber*>(object) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error = "left over from an earlier call";
  auto object =
      ParsePropertyList(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (object == nullptr) {
    FUZZ_CHECK(!error.empty());
  } else {
    CheckObject(object.get(), 0);
  }
  return 0;
}
