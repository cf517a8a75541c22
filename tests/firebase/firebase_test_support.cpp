/*
 * Builds the shared fixture for the Firebase tests. Each test gets its own temporary bundle
 * folder, registered as the main bundle again after every file write, along with a fresh
 * UIApplication and a cleared default app. Plist and Configuration build XML property lists as
 * text; Configuration starts from a full valid set of keys that callers override or drop. The
 * recording delegates store each callback together with the link analytics had noted at that
 * moment, so tests can tell whether the hook ran first. RunCommand runs a console command on its
 * own thread while the calling thread pumps the main loop.
 */
#include "firebase_test_support.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/console/Console.h"
#include "platform/firebase/Analytics.h"
#include "platform/firebase/FirebaseApp.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NSBundle.h"

namespace {

// Answers null when no app is configured, so a delegate can still record its callbacks in tests
// that never call Configure.
std::shared_ptr<NSURL> NotedLink() {
  auto app = firebase::App::defaultApp();
  return app ? app->analytics()->LastDeepLink() : nullptr;
}

}  // namespace

std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
         "</plist>\n";
}

std::string Configuration(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::optional<std::string>> values = {
      {"GOOGLE_APP_ID", "<string>1:1234:ios:abcd</string>"},
      {"CLIENT_ID", "<string>1234-test.apps.googleusercontent.com</string>"},
      {"REVERSED_CLIENT_ID", "<string>com.googleusercontent.apps.1234-test</string>"},
      {"PROJECT_ID", "<string>test-project</string>"},
      {"BUNDLE_ID", "<string>com.example.test</string>"}};
  // Assignment replaces a default or adds a new key. A nullopt value is stored here and skipped
  // below, which is how a key gets left out. Keys come out in std::map order, not in the order
  // they were given.
  for (const auto& [key, value] : changes) values[key] = value;
  std::string body;
  for (const auto& [key, value] : values) {
    if (value) body += "<key>" + key + "</key>" + *value;
  }
  return Plist("<dict>" + body + "</dict>");
}

bool RecordingDelegate::RecordOpen(const std::shared_ptr<NSURL>& url,
                                   const std::shared_ptr<NSDictionary>& options) {
  opened.push_back({url, options, NotedLink()});
  return answer;
}

bool RecordingDelegate::RecordContinue(const std::shared_ptr<NSUserActivity>& activity,
                                       const UIApplicationRestorationHandler& handler) {
  continued.push_back({activity, handler, NotedLink()});
  return answer;
}

void FirebaseTest::SetUp() {
  firebase::App::ResetForTesting();
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder's path. TearDown
  // later removes that folder as bundle_'s parent.
  std::string pattern = ::testing::TempDir() + "firebase_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  bundle_ = pattern + "/Test.app";
  std::filesystem::create_directory(bundle_);
  // Test.app names its executable, and so its entitlements, Test; the links pushed here are
  // universal links of shop.example.
  WriteBundleFile("Test.entitlements",
                  Plist("<dict><key>com.apple.developer.associated-domains</key>"
                        "<array><string>applinks:shop.example</string></array></dict>"));
  application_ = UIApplication::MakeShared();
}

void FirebaseTest::TearDown() {
  firebase::App::ResetForTesting();
  // An empty path restores the default main bundle, so the deleted temporary folder is not left
  // registered.
  NSBundle::SetMainBundlePath("");
  std::filesystem::remove_all(std::filesystem::path(bundle_).parent_path());
}

void FirebaseTest::WriteBundleFile(const std::string& name,
                                   const std::optional<std::string>& contents) {
  std::filesystem::path path = std::filesystem::path(bundle_) / name;
  if (!contents) {
    std::filesystem::remove(path);
  } else {
    std::ofstream(path) << *contents;
  }
  NSBundle::SetMainBundlePath(bundle_);  // read anew, as the next launch would
}

void FirebaseTest::UseDelegate(std::shared_ptr<RecordingDelegate> delegate) {
  // Replaces the application made in SetUp, so whatever state application_ held before is dropped.
  application_ = UIApplication::MakeShared();
  application_->setDelegate(std::move(delegate));
}

void FirebaseTest::Configure() {
  WriteBundleFile("GoogleService-Info.plist", Configuration());
  firebase::App::configure();
}

Printed RunCommand(const std::string& line) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::atomic<bool> done = false;
  std::thread console_thread([&] {
    console::Execute(line);
    done = true;
    MainLoop::Get().Post([] {});  // wakes the loop below, whether or not the command posted
  });
  // RunUntil gives up after 30 seconds without done. The thread is joined even then, because a
  // std::thread destroyed while still joinable ends the process. Output is captured before the
  // result is checked.
  bool finished = MainLoop::Get().RunUntil([&] { return done.load(); }, std::chrono::seconds(30));
  console_thread.join();
  Printed printed{::testing::internal::GetCapturedStdout(),
                  ::testing::internal::GetCapturedStderr()};
  EXPECT_TRUE(finished) << line;
  return printed;
}
