#include "PropertyList.h"

#include <plist/plist.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// Property lists the program reads are small; this bounds what a hostile file can make us hold
// and how deep the conversion below recurses.
constexpr std::size_t kMaxBytes = 16 << 20;
constexpr int kMaxDepth = 64;

// libplist 2.2 asserts, ending the process, when asked for a key or string that holds a NUL
// character, yet both its readers make such text (from U+0000 in a binary list's UTF-16, from a
// raw NUL byte in XML). Its XML writer copies the text as it is, so a NUL in the XML form finds
// one before we ask.
bool HoldsNul(plist_t root) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  bool found = xml != nullptr && std::memchr(xml, '\0', length) != nullptr;
  free(xml);
  return found;
}

std::shared_ptr<NSObject> Convert(plist_t node, int depth, std::string* error) {
  if (depth > kMaxDepth) {
    *error = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
    return nullptr;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      NSDictionary::Entries entries;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (key == nullptr) break;
        std::string name(key);
        free(key);
        auto converted = Convert(value, depth + 1, error);
        if (converted == nullptr && !error->empty()) {
          free(it);
          return nullptr;
        }
        if (converted != nullptr) entries[name] = std::move(converted);
      }
      free(it);
      return NSDictionary::dictionaryWithEntries(std::move(entries));
    }
    case PLIST_ARRAY: {
      NSArray::Objects objects;
      uint32_t size = plist_array_get_size(node);
      for (uint32_t i = 0; i < size; ++i) {
        auto converted = Convert(plist_array_get_item(node, i), depth + 1, error);
        if (converted == nullptr && !error->empty()) return nullptr;
        if (converted != nullptr) objects.push_back(std::move(converted));
      }
      return NSArray::arrayWithObjects(std::move(objects));
    }
    case PLIST_STRING: {
      char* value = nullptr;
      plist_get_string_val(node, &value);
      std::string text = value != nullptr ? value : "";
      free(value);
      return NSString::stringWithUTF8String(std::move(text));
    }
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return NSNumber::numberWithBool(value != 0);
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return NSNumber::numberWithLongLong(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return NSNumber::numberWithDouble(value);
    }
    default:
      return nullptr;
  }
}

}  // namespace

std::shared_ptr<NSObject> ParsePropertyList(std::string_view bytes, std::string* error) {
  error->clear();
  if (bytes.empty()) {
    *error = "empty property list";
    return nullptr;
  }
  if (bytes.size() > kMaxBytes || bytes.size() > std::numeric_limits<uint32_t>::max()) {
    *error = "property list larger than " + std::to_string(kMaxBytes) + " bytes";
    return nullptr;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) {
    *error = "malformed property list";
    return nullptr;
  }
  if (HoldsNul(root)) {
    plist_free(root);
    *error = "a key or string holds a NUL character";
    return nullptr;
  }
  auto converted = Convert(root, 0, error);
  plist_free(root);
  if (converted == nullptr && error->empty()) *error = "unsupported top-level value";
  return converted;
}

std::shared_ptr<NSDictionary> ReadPropertyListDictionary(const std::string& path,
                                                         std::string* error) {
  auto object = ReadPropertyListFile(path, error);
  auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object);
  if (dictionary == nullptr && object != nullptr)
    *error = path + ": its top level is not a dictionary";
  return dictionary;
}

std::shared_ptr<NSObject> ReadPropertyListFile(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open " + path;
    return nullptr;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  auto result = ParsePropertyList(bytes.str(), error);
  if (result == nullptr) *error = path + ": " + *error;
  return result;
}
