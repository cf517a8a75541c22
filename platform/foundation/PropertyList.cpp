#include "PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/foundation/BoundedFile.h"

namespace {

// Property lists the program reads are small. These bound what a hostile file can make us, or
// libplist, hold and how deep anything recurses. libplist itself has no such bounds: its binary
// reader expands an object that is referred to again and again once per reference, and its
// writer, its destructor and our conversion recurse once per level. So every list is measured
// here, on its raw bytes and without recursion, before libplist sees it.
constexpr std::size_t kMaxBytes = 16 << 20;
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxObjects = 100000;
// Text and data are counted each time they are reached too: a string referred to many times is
// copied as many times.
constexpr std::size_t kMaxExpandedBytes = kMaxBytes;

std::string TooDeep() { return "nested deeper than " + std::to_string(kMaxDepth) + " levels"; }
std::string TooMany() {
  return "more than " + std::to_string(kMaxObjects) + " objects once shared ones are counted " +
         "each time they are referred to";
}
std::string TooLarge() {
  return "more than " + std::to_string(kMaxExpandedBytes >> 20) +
         " MB of text and data once shared ones are counted each time they are referred to";
}
// libplist 2.2 asserts, ending the process, when asked for a key or string that holds a NUL
// character, yet both its readers make such text (from U+0000 in a binary list's UTF-16, from a
// raw NUL byte in XML). So the measuring below refuses them first.
constexpr const char* kHoldsNul = "a key or string holds a NUL character";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The XML form: counts elements and the nesting of arrays and dictionaries, the way libplist's
// reader will meet them, skipping what it skips (comments, CDATA, declarations). Anything this
// cannot follow is malformed to libplist as well, and refused here.
bool MeasureXML(std::string_view xml, std::string* error) {
  if (xml.find('\0') != std::string_view::npos) {
    *error = kHoldsNul;
    return false;
  }
  std::size_t objects = 0;
  int open_containers = 0;
  std::size_t at = 0;
  // Should libplist not skip all of what is skipped here, the arrays and dictionaries that it
  // would see there are counted as open for good, so that nothing here can hide depth from it.
  auto skip_past = [&](std::string_view end) {
    auto found = xml.find(end, at);
    if (found == std::string_view::npos) return false;
    std::string_view skipped = xml.substr(at, found - at);
    for (std::string_view open : {"<array", "<dict"}) {
      for (auto i = skipped.find(open); i != std::string_view::npos; i = skipped.find(open, i + 1))
        ++open_containers;
    }
    at = found + end.size();
    return open_containers <= kMaxDepth;
  };
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    std::string_view rest = xml.substr(at);
    bool closed = true;
    if (StartsWith(rest, "<!--")) {
      closed = skip_past("-->");
    } else if (StartsWith(rest, "<![CDATA[")) {
      closed = skip_past("]]>");
    } else if (StartsWith(rest, "<?")) {
      closed = skip_past("?>");
    } else if (StartsWith(rest, "<!DOCTYPE")) {
      // libplist skips a document type's internal subset, '[' to ']', which may hold closing
      // tags that are none; a property list has no use for one.
      closed = rest.find('>') < rest.find('[') && skip_past(">");
    } else {
      // A tag; a quoted attribute value may hold '>'.
      std::size_t end = 1;
      char quote = 0;
      while (end < rest.size() && (quote != 0 || rest[end] != '>')) {
        if (quote != 0 && rest[end] == quote) {
          quote = 0;
        } else if (quote == 0 && (rest[end] == '"' || rest[end] == '\'')) {
          quote = rest[end];
        }
        ++end;
      }
      if (end == rest.size()) {
        closed = false;
      } else {
        std::string_view tag = rest.substr(1, end - 1);
        bool closing = StartsWith(tag, "/");
        bool empty = !closing && !tag.empty() && tag.back() == '/';
        std::string_view name = tag.substr(closing ? 1 : 0);
        name = name.substr(0, name.find_first_of(" \t\r\n/"));
        bool container = name == "array" || name == "dict";
        if (closing) {
          if (container && --open_containers < 0) {
            *error = "malformed property list";
            return false;
          }
        } else {
          if (++objects > kMaxObjects) {
            *error = TooMany();
            return false;
          }
          if (container && !empty && ++open_containers > kMaxDepth) {
            *error = TooDeep();
            return false;
          }
        }
        at += end + 1;
      }
    }
    if (!closed) {
      *error = "malformed property list";
      return false;
    }
  }
  return true;
}

// The binary form ("bplist00"): a table of objects, each found through an offset table, that
// refer to each other by index, with a 32-byte trailer that names the table and the top object.
// Walks the objects from the top one as libplist's reader will, without recursion, counting
// each object each time it is reached.
class BinaryMeasure {
 public:
  explicit BinaryMeasure(std::string_view bytes) : bytes_(bytes) {}

  bool Measure(std::string* error) {
    if (!ReadTrailer()) return Fail(error, "malformed property list");
    struct Pending {
      uint64_t index;
      int depth;  // of the containers around it
    };
    std::vector<Pending> pending = {{top_object_, 0}};
    std::size_t objects = 1;
    std::size_t expanded = 0;
    while (!pending.empty()) {
      Pending object = pending.back();
      pending.pop_back();
      uint64_t offset = 0;
      if (!ObjectOffset(object.index, &offset)) return Fail(error, "malformed property list");
      uint8_t marker = Byte(offset);
      uint8_t kind = marker >> 4;
      std::size_t at = offset + 1;
      uint64_t count = 0;
      switch (kind) {
        case 0x0:  // null, false, true, fill
          if (marker != 0x00 && marker != 0x08 && marker != 0x09 && marker != 0x0f)
            return Fail(error, "malformed property list");
          continue;
        case 0x1:  // integer
        case 0x2:  // real
        case 0x3:  // date
        case 0x8:  // UID
          continue;
        case 0x4:    // data
        case 0x5:    // ASCII text
        case 0x6: {  // UTF-16 text
          if (!Count(marker, &at, &count)) return Fail(error, "malformed property list");
          uint64_t length = kind == 0x6 ? count * 2 : count;
          if (count > bytes_.size() || length > bytes_.size() - at)
            return Fail(error, "malformed property list");
          expanded += length;
          if (expanded > kMaxExpandedBytes) return Fail(error, TooLarge());
          std::string_view text = bytes_.substr(at, length);
          if (kind == 0x5 && text.find('\0') != std::string_view::npos)
            return Fail(error, kHoldsNul);
          if (kind == 0x6) {
            for (std::size_t i = 0; i < length; i += 2) {
              if (text[i] == 0 && text[i + 1] == 0) return Fail(error, kHoldsNul);
            }
          }
          continue;
        }
        case 0xa:    // array
        case 0xb:    // ordered set
        case 0xc:    // set
        case 0xd: {  // dictionary: the keys' references, then the values'
          if (object.depth + 1 > kMaxDepth) return Fail(error, TooDeep());
          if (!Count(marker, &at, &count)) return Fail(error, "malformed property list");
          uint64_t references = kind == 0xd ? count * 2 : count;
          if (count > bytes_.size() || references > (bytes_.size() - at) / reference_size_)
            return Fail(error, "malformed property list");
          if (objects + references > kMaxObjects) return Fail(error, TooMany());
          objects += references;
          for (uint64_t i = 0; i < references; ++i) {
            pending.push_back(
                {Unsigned(at + i * reference_size_, reference_size_), object.depth + 1});
          }
          continue;
        }
        default:
          return Fail(error, "malformed property list");
      }
    }
    return true;
  }

 private:
  static bool Fail(std::string* error, std::string why) {
    *error = std::move(why);
    return false;
  }

  uint8_t Byte(std::size_t at) const { return static_cast<uint8_t>(bytes_[at]); }

  // A big-endian unsigned number of `size` bytes at `at`, which the caller has checked to lie
  // within the list.
  uint64_t Unsigned(std::size_t at, std::size_t size) const {
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | Byte(at + i);
    return value;
  }

  bool ReadTrailer() {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    if (bytes_.size() < kHeader + 1 + kTrailer || !StartsWith(bytes_, "bplist00")) return false;
    std::size_t trailer = bytes_.size() - kTrailer;
    offset_size_ = Byte(trailer + 6);
    reference_size_ = Byte(trailer + 7);
    object_count_ = Unsigned(trailer + 8, 8);
    top_object_ = Unsigned(trailer + 16, 8);
    offset_table_ = Unsigned(trailer + 24, 8);
    bool sizes_known =
        (offset_size_ == 1 || offset_size_ == 2 || offset_size_ == 4 || offset_size_ == 8) &&
        (reference_size_ == 1 || reference_size_ == 2 || reference_size_ == 4 ||
         reference_size_ == 8);
    return sizes_known && object_count_ > 0 && top_object_ < object_count_ &&
           offset_table_ >= kHeader && offset_table_ <= trailer &&
           object_count_ <= (trailer - offset_table_) / offset_size_;
  }

  // Where the object at `index` starts: past the header and before the offset table.
  bool ObjectOffset(uint64_t index, uint64_t* offset) const {
    if (index >= object_count_) return false;
    *offset = Unsigned(offset_table_ + index * offset_size_, offset_size_);
    return *offset >= 8 && *offset < offset_table_;
  }

  // The number of elements (or bytes, or UTF-16 units) of the object whose marker is `marker`:
  // its low four bits, or, when they are all set, an integer object that follows at `*at`.
  bool Count(uint8_t marker, std::size_t* at, uint64_t* count) const {
    if ((marker & 0x0f) != 0x0f) {
      *count = marker & 0x0f;
      return true;
    }
    if (*at >= bytes_.size()) return false;
    uint8_t integer = Byte(*at);
    if (integer >> 4 != 0x1 || (integer & 0x0f) > 3) return false;
    std::size_t size = std::size_t{1} << (integer & 0x0f);
    if (size > bytes_.size() - *at - 1) return false;
    *count = Unsigned(*at + 1, size);
    *at += 1 + size;
    return true;
  }

  std::string_view bytes_;
  std::size_t offset_size_ = 0, reference_size_ = 0;
  uint64_t object_count_ = 0, top_object_ = 0, offset_table_ = 0;
};

// Whether libplist may be given `bytes`: within every bound above, and free of NUL in text.
bool Measure(std::string_view bytes, std::string* error) {
  if (StartsWith(bytes, "bplist")) return BinaryMeasure(bytes).Measure(error);
  return MeasureXML(bytes, error);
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
  if (!Measure(bytes, error)) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) {
    *error = "malformed property list";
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
  std::string bytes;
  if (!ReadBoundedFile(path, kMaxBytes, &bytes, error)) {
    *error = path + ": " + *error;
    return nullptr;
  }
  auto result = ParsePropertyList(bytes, error);
  if (result == nullptr) *error = path + ": " + *error;
  return result;
}
