// URLs come from outside in opened links, continued activities and launch options; file paths
// in bundle look-ups.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/foundation/Foundation.h"

namespace {

// Used to check that a parsed scheme comes back in lower case; each byte goes to std::isupper as
// unsigned char, so bytes above 0x7F are valid arguments.
bool HasUpperCase(const std::string& text) {
  for (unsigned char c : text) {
    if (std::isupper(c)) return true;
  }
  return false;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Text the parser rejects checks nothing; accepted text must print back unchanged and start,
// ignoring case, with its non-empty, lower-case scheme and a colon.
void CheckURL(const std::string& text) {
  auto url = NSURL::URLWithString(text);
  if (url == nullptr) return;
  FUZZ_CHECK(url->absoluteString() == text);
  FUZZ_CHECK(!url->scheme().empty());
  FUZZ_CHECK(!HasUpperCase(url->scheme()));
  FUZZ_CHECK(StartsWithIgnoringCase(text, url->scheme() + ":"));
  // A file URL exactly when the scheme is "file", in either direction.
  FUZZ_CHECK(url->isFileURL() == (url->scheme() == "file"));
  // Called only so that it runs on every accepted URL; its result is not checked.
  url->lastPathComponent();
}

void CheckFileURL(const std::string& path) {
  auto url = NSURL::fileURLWithPath(path);
  // Absolute only when the path starts with '/' and holds no NUL: "/a b" is, while "", "a" and
  // "/a\0b" are not, and for those no URL may be made.
  bool absolute = !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
  if (!absolute) {
    FUZZ_CHECK(url == nullptr);
    return;
  }
  FUZZ_CHECK(url != nullptr);
  FUZZ_CHECK(url->isFileURL());
  FUZZ_CHECK(url->path() == path);
  // Whoever is handed the file URL as text must get the same file back from it.
  auto reparsed = NSURL::URLWithString(url->absoluteString());
  FUZZ_CHECK(reparsed != nullptr);
  FUZZ_CHECK(reparsed->isFileURL());
  FUZZ_CHECK(reparsed->path() == path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CheckURL(text);
  CheckFileURL(text);
  return 0;
}
