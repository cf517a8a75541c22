// What the SDK's tests share: a main bundle of their own, recording delegates, and running a
// console command as the console thread does.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Foundation.h"
#include "platform/uikit/UIApplication.h"

// An XML property list around `body`.
std::string Plist(const std::string& body);

// GoogleService-Info.plist with every key the SDK needs; `changes` replaces a key's value (raw
// XML, e.g. "<integer>1</integer>") or, given none, leaves the key out.
std::string Configuration(const std::map<std::string, std::optional<std::string>>& changes = {});

// Records the callbacks made on it and answers `answer` to each.
class RecordingDelegate : public NSObject {
 public:
  struct Opened {
    std::shared_ptr<NSURL> url;
    std::shared_ptr<NSDictionary> options;
    std::shared_ptr<NSURL> noted_link;  // the analytics' last link as the callback began
  };
  struct Continued {
    std::shared_ptr<NSUserActivity> activity;
    UIApplicationRestorationHandler restoration_handler;
    std::shared_ptr<NSURL> noted_link;
  };
  std::vector<Opened> opened;
  std::vector<Continued> continued;
  bool answer = false;

 protected:
  bool RecordOpen(const std::shared_ptr<NSURL>& url, const std::shared_ptr<NSDictionary>& options);
  bool RecordContinue(const std::shared_ptr<NSUserActivity>& activity,
                      const UIApplicationRestorationHandler& handler);
};

// Declares the delegate protocol and answers no callback.
class BareDelegate : public RecordingDelegate, public UIApplicationDelegate {};

class OpeningDelegate : public RecordingDelegate,
                        public UIApplicationDelegate,
                        public UIApplicationDelegate::OpeningURLs {
 public:
  bool application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>& url,
                   const std::shared_ptr<NSDictionary>& options) override {
    return RecordOpen(url, options);
  }
};

// Answers both link callbacks, as the host's delegate does.
class LinkingDelegate : public OpeningDelegate,
                        public UIApplicationDelegate::ContinuingUserActivities {
 public:
  using OpeningDelegate::application;
  bool application(const std::shared_ptr<UIApplication>&,
                   const std::shared_ptr<NSUserActivity>& activity,
                   const UIApplicationRestorationHandler& handler) override {
    return RecordContinue(activity, handler);
  }
};

// Answers the open-URL callback without declaring the delegate protocol.
class UndeclaredDelegate : public RecordingDelegate, public UIApplicationDelegate::OpeningURLs {
 public:
  bool application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>& url,
                   const std::shared_ptr<NSDictionary>& options) override {
    return RecordOpen(url, options);
  }
};

// A fresh application, no default app, and a main bundle in an empty temporary folder.
class FirebaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes (or, given none, removes) a file of the bundle.
  void WriteBundleFile(const std::string& name, const std::optional<std::string>& contents);
  // A fresh application whose delegate is `delegate`, as at launch.
  void UseDelegate(std::shared_ptr<RecordingDelegate> delegate);
  // Writes a valid configuration and configures the default app.
  void Configure();

  std::string bundle_;
  std::shared_ptr<UIApplication> application_;
};

// Runs `line` as the console thread does, while this thread runs the main loop; answers what
// it printed on standard output and standard error.
struct Printed {
  std::string out, err;
};
Printed RunCommand(const std::string& line);
