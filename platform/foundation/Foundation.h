// The foundation framework's value objects: strings, numbers, URLs, arrays, dictionaries, user
// activities, and class names. Everything is immutable once made, so objects may be shared
// between threads freely.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/objc/objc.h"

class NSString : public NSObject {
 public:
  explicit NSString(std::string utf8) : utf8_(std::move(utf8)) {}
  static std::shared_ptr<NSString> stringWithUTF8String(std::string utf8) {
    return std::make_shared<NSString>(std::move(utf8));
  }
  const std::string& UTF8String() const { return utf8_; }

 private:
  std::string utf8_;
};

// Numbers and booleans, as property lists and dictionaries carry them.
class NSNumber : public NSObject {
 public:
  enum class Kind { kBool, kInteger, kReal };
  NSNumber(Kind kind, double value) : kind_(kind), value_(value) {}
  static std::shared_ptr<NSNumber> numberWithBool(bool value) {
    return std::make_shared<NSNumber>(Kind::kBool, value ? 1 : 0);
  }
  static std::shared_ptr<NSNumber> numberWithLongLong(std::int64_t value) {
    return std::make_shared<NSNumber>(Kind::kInteger, static_cast<double>(value));
  }
  static std::shared_ptr<NSNumber> numberWithDouble(double value) {
    return std::make_shared<NSNumber>(Kind::kReal, value);
  }
  Kind kind() const { return kind_; }
  bool boolValue() const { return value_ != 0; }
  double doubleValue() const { return value_; }

 private:
  Kind kind_;
  double value_;
};

// An absolute URL. Only text with a scheme that parses as a URI makes one; everything else
// (empty, relative, malformed text) makes none.
class NSURL : public NSObject {
 public:
  // The URL for `text`, or null when it is not an absolute URL.
  static std::shared_ptr<NSURL> URLWithString(const std::string& text);
  // The file URL of an absolute path. Null for a relative path.
  static std::shared_ptr<NSURL> fileURLWithPath(const std::string& path);

  const std::string& absoluteString() const { return absolute_string_; }
  // Lower-cased, as schemes compare without case.
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The percent-decoded path; for a file URL, the file system path.
  const std::string& path() const { return path_; }
  std::string lastPathComponent() const;
  bool isFileURL() const { return scheme_ == "file"; }

  // Made only by the factories above.
  struct Parts {
    std::string absolute_string, scheme, host, path;
  };
  explicit NSURL(Parts parts);

 private:
  std::string absolute_string_, scheme_, host_, path_;
};

class NSArray : public NSObject {
 public:
  using Objects = std::vector<std::shared_ptr<NSObject>>;
  explicit NSArray(Objects objects) : objects_(std::move(objects)) {}
  static std::shared_ptr<NSArray> array() { return std::make_shared<NSArray>(Objects{}); }
  static std::shared_ptr<NSArray> arrayWithObjects(Objects objects) {
    return std::make_shared<NSArray>(std::move(objects));
  }
  std::size_t count() const { return objects_.size(); }
  const Objects& objects() const { return objects_; }

 private:
  Objects objects_;
};

class NSDictionary : public NSObject {
 public:
  using Entries = std::map<std::string, std::shared_ptr<NSObject>>;
  explicit NSDictionary(Entries entries) : entries_(std::move(entries)) {}
  static std::shared_ptr<NSDictionary> dictionary() {
    return std::make_shared<NSDictionary>(Entries{});
  }
  static std::shared_ptr<NSDictionary> dictionaryWithEntries(Entries entries) {
    return std::make_shared<NSDictionary>(std::move(entries));
  }
  std::size_t count() const { return entries_.size(); }
  const Entries& entries() const { return entries_; }
  // The object for `key`, or null.
  std::shared_ptr<NSObject> objectForKey(const std::string& key) const;
  // The object for `key` when it is of type T, else null.
  template <class T>
  std::shared_ptr<T> objectForKey(const std::string& key) const {
    return std::dynamic_pointer_cast<T>(objectForKey(key));
  }

 private:
  Entries entries_;
};

inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

// An activity that the system continues in the application, such as a universal link (an
// activity of type NSUserActivityTypeBrowsingWeb whose webpageURL is the link).
class NSUserActivity : public NSObject {
 public:
  explicit NSUserActivity(std::string activity_type) : activity_type_(std::move(activity_type)) {}
  static std::shared_ptr<NSUserActivity> initWithActivityType(std::string activity_type) {
    return std::make_shared<NSUserActivity>(std::move(activity_type));
  }
  const std::string& activityType() const { return activity_type_; }
  std::shared_ptr<NSURL> webpageURL() const { return webpage_url_; }
  void setWebpageURL(std::shared_ptr<NSURL> url) { webpage_url_ = std::move(url); }

 private:
  std::string activity_type_;
  std::shared_ptr<NSURL> webpage_url_;
};

// `text` with A-Z made a-z, as schemes and host names compare.
std::string ASCIILowercase(std::string text);

// The registered name of a class, or null for a null class.
std::shared_ptr<NSString> NSStringFromClass(objc::Class cls);
