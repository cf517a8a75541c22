/*
 * Builds URLs with uriparser: URLWithString keeps the text, a lower-cased scheme, the host and a
 * percent-decoded path rebuilt from segments; fileURLWithPath escapes an absolute path into
 * file-URL text. Lookup and lower-casing helpers follow.
 */
#include "Foundation.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>

namespace {

std::string RangeText(const UriTextRangeA& range) {
  // uriparser marks an absent component with null pointers; it reads as an empty string.
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

std::string PercentDecoded(std::string text) {
  if (text.empty()) return text;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  // Decodes %XX in place, leaving + and line breaks untouched; the returned end stops before the
  // terminator.
  const char* end = uriUnescapeInPlaceExA(buffer.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  return std::string(static_cast<const char*>(buffer.data()), end);
}

}  // namespace

NSURL::NSURL(Parts parts)
    : absolute_string_(std::move(parts.absolute_string)),
      scheme_(std::move(parts.scheme)),
      host_(std::move(parts.host)),
      path_(std::move(parts.path)) {}

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text) {
  // uriparser stops at an embedded NUL; such text is not a URL.
  if (text.empty() || text.find('\0') != std::string::npos) return nullptr;
  UriUriA uri;
  const char* error_pos = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error_pos) !=
      URI_SUCCESS) {
    return nullptr;
  }
  Parts parts;
  parts.absolute_string = text;
  parts.scheme = RangeText(uri.scheme);
  parts.host = RangeText(uri.hostText);
  std::string path;
  // After an authority the path is absolute even when the host is empty (file:///tmp/x), and
  // uriparser then leaves absolutePath unset; hostText is set whenever there is an authority.
  const bool has_authority = uri.hostText.first != nullptr;
  for (UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
    if (segment != uri.pathHead || uri.absolutePath || has_authority) path += '/';
    path += RangeText(segment->text);
  }
  if (path.empty() && uri.absolutePath) path = "/";
  parts.path = PercentDecoded(path);
  // Freed before the scheme check, so the early return below leaks nothing.
  uriFreeUriMembersA(&uri);
  // A relative reference such as a/b parses but has no scheme, so it makes no URL.
  if (parts.scheme.empty()) return nullptr;
  parts.scheme = ASCIILowercase(std::move(parts.scheme));
  return std::make_shared<NSURL>(std::move(parts));
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return nullptr;
  // Each byte may grow to three, plus the "file://" prefix.
  std::vector<char> buffer(7 + 3 * path.size() + 1);
  if (uriUnixFilenameToUriStringA(path.c_str(), buffer.data()) != URI_SUCCESS) return nullptr;
  Parts parts;
  parts.absolute_string = buffer.data();
  parts.scheme = "file";
  parts.path = path;
  return std::make_shared<NSURL>(std::move(parts));
}

std::string NSURL::lastPathComponent() const {
  std::string trimmed = path_;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  auto slash = trimmed.rfind('/');
  return slash == std::string::npos
             ? trimmed
             : trimmed.substr(slash + 1 == trimmed.size() ? slash : slash + 1);
}

std::shared_ptr<NSObject> NSDictionary::objectForKey(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

std::string ASCIILowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::shared_ptr<NSString> NSStringFromClass(objc::Class cls) {
  if (cls == nullptr) return nullptr;
  return NSString::stringWithUTF8String(cls->name);
}
