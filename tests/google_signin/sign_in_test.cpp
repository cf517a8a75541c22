// Starting a Google sign-in, and the return URLs that complete it or do not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/console/Console.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NSBundle.h"
#include "platform/google_signin/GoogleSignIn.h"

namespace {

using google_signin::SignIn;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The scheme that Info.plist declares and that Start must report. It is the lower-case form of the
// configuration's REVERSED_CLIENT_ID.
constexpr const char* kScheme = "com.googleusercontent.apps.1234-test";

// Wraps dictionary entries in a plist document. An empty body gives a plist with no keys, which
// Start refuses for lacking REVERSED_CLIENT_ID.
std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
         "</dict></plist>\n";
}

// Declares the app's own scheme and `scheme` as its URL schemes.
std::string InfoPlist(const std::string& scheme) {
  return Plist(
      "<key>CFBundleURLTypes</key><array>"
      "<dict><key>CFBundleURLSchemes</key><array><string>brindlemart</string></array></dict>"
      "<dict><key>CFBundleURLSchemes</key><array><string>" +
      scheme + "</string></array></dict></array>");
}

// The reversed client ID as the console shows it, upper case included: schemes compare without.
const std::string kConfiguration = Plist(
    "<key>CLIENT_ID</key><string>1234-test.apps.googleusercontent.com</string>"
    "<key>REVERSED_CLIENT_ID</key><string>com.googleusercontent.apps.1234-TEST</string>");

// Delivers a URL to the sign-in handler with no application and an empty options dictionary, and
// answers whether the handler took it.
bool Open(const std::string& text) {
  return google_signin::URLHandler::application(nullptr, NSURL::URLWithString(text),
                                                NSDictionary::dictionary());
}

// Replaces every occurrence, resuming the search after the inserted text so a replacement that
// contains from is not rescanned; e.g. Replaced("a.a", "a", "ba") finds 0, gives "ba.a", resumes
// at 2, finds 3 and gives "ba.ba".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class SignInTest : public ::testing::Test {
 protected:
  // Gives each test a fresh temporary bundle that holds a valid configuration and an Info.plist
  // declaring kScheme.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "sign_in_test.XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the created directory's path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    bundle_ = pattern;
    NSBundle::SetMainBundlePath(bundle_);
    Write("GoogleService-Info.plist", kConfiguration);
    Write("Info.plist", InfoPlist(kScheme));
  }
  void TearDown() override {
    NSBundle::SetMainBundlePath("");
    std::filesystem::remove_all(bundle_);
  }

  // A nullopt contents removes the file instead of writing it, which lets cases simulate a missing
  // file.
  void Write(const std::string& name, const std::optional<std::string>& contents) {
    auto path = std::filesystem::path(bundle_) / name;
    if (contents) {
      std::ofstream(path) << *contents;
    } else {
      std::filesystem::remove(path);
    }
    NSBundle::SetMainBundlePath(bundle_);  // read anew, as the next launch would
  }

  std::string bundle_;
};

TEST_F(SignInTest, StartMakesAFreshNonceAndItsReturnCompletesOnce) {
  // The second Start replaces the first as the pending sign-in.
  auto first = SignIn::Start();
  auto second = SignIn::Start();
  // The state is 32 lower-case hex digits, and differs between starts.
  EXPECT_THAT(second.state, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(first.state, second.state);
  EXPECT_EQ(second.callback_scheme, kScheme);
  ASSERT_NE(second.completion_url, nullptr);
  EXPECT_EQ(second.completion_url->scheme(), kScheme);
  EXPECT_EQ(second.completion_url->path(), "/oauth2redirect/google");

  EXPECT_FALSE(Open(first.completion_url->absoluteString()));  // replaced by the second
  // A null URL is refused, and the pending sign-in survives it.
  EXPECT_FALSE(google_signin::URLHandler::application(nullptr, nullptr, nullptr));
  EXPECT_TRUE(SignIn::HasPendingSignIn());

  EXPECT_TRUE(Open(second.completion_url->absoluteString()));
  EXPECT_FALSE(SignIn::HasPendingSignIn());
  auto result = SignIn::LastResult();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->completed);
  // The recorded code must be the one that the completion URL carries after &code=.
  EXPECT_THAT(second.completion_url->absoluteString(),
              HasSubstr("&code=" + result->authorization_code));

  EXPECT_FALSE(Open(second.completion_url->absoluteString()));  // no sign-in pending now
}

TEST_F(SignInTest, OnlyTheReturnOfThePendingSignInEndsIt) {
  struct Case {
    const char* url;  // SCHEME and STATE stand for the pending sign-in's
    bool answer;
    bool completed;
    const char* detail;  // the code when completed, else the error
  };
  // Completing rows show that the code is percent-decoded with + read as a space, that the scheme
  // compares without case, that unknown items are ignored and that an error outranks a code.
  // Refused rows cover a wrong or repeated state, a repeated error, a foreign scheme or path, an
  // authority, a missing or empty code and a fragment.
  const Case cases[] = {
      {"SCHEME:/oauth2redirect/google?state=STATE&code=4%2F0Ab+c%20d", true, true, "4/0Ab c d"},
      {"SCHEME:/oauth2redirect/google?code=c1&state=STATE", true, true, "c1"},
      {"COM.GOOGLEUSERCONTENT.APPS.1234-TEST:/oauth2redirect/google?state=STATE&code=c2", true,
       true, "c2"},
      {"SCHEME:/oauth2redirect/google?state=STATE&code=c3&%3D%26=%25&utm=1", true, true, "c3"},
      {"SCHEME:/oauth2redirect/google?state=STATE&error=access_denied", true, false,
       "access_denied"},
      {"SCHEME:/oauth2redirect/google?state=STATE&code=c4&error=server_error", true, false,
       "server_error"},
      {"SCHEME:/oauth2redirect/google?state=STATE&error=bad%0Aline", true, false, "bad\nline"},
      // Not this sign-in's return.
      {"SCHEME:/oauth2redirect/google?state=0123&code=c", false},
      {"SCHEME:/oauth2redirect/google?code=c", false},
      {"SCHEME:/oauth2redirect/google?state=STATEx&code=c", false},
      {"SCHEME:/oauth2redirect/google?state=STATE%00x&code=c", false},
      {"SCHEME:/oauth2redirect/google?state=forged&state=STATE&code=c", false},
      {"SCHEME:/oauth2redirect/google?state=STATE&state=forged&code=c", false},
      {"SCHEME:/oauth2redirect/google?state=STATE&error=x&error=", false},
      {"brindlemart:/oauth2redirect/google?state=STATE&code=c", false},
      {"SCHEME:/oauth2redirect/other?state=STATE&code=c", false},
      {"SCHEME://accounts.example/oauth2redirect/google?state=STATE&code=c", false},
      // Malformed returns.
      {"SCHEME:/oauth2redirect/google?state=STATE", false},
      {"SCHEME:/oauth2redirect/google?state=STATE&code=", false},
      {"SCHEME:/oauth2redirect/google?state=STATE#code=c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Each case starts its own sign-in, so STATE is fresh every time and is filled in by Replaced
    // before parsing.
    auto pending = SignIn::Start();
    std::string url = Replaced(Replaced(c.url, "SCHEME", kScheme), "STATE", pending.state);
    // The URL itself must parse, so a refusal comes from the handler and not from a null URL.
    ASSERT_NE(NSURL::URLWithString(url), nullptr);
    auto before = SignIn::LastResult();

    EXPECT_EQ(Open(url), c.answer);
    // The pending sign-in ends exactly when the URL is taken.
    EXPECT_EQ(SignIn::HasPendingSignIn(), !c.answer);
    auto result = SignIn::LastResult();
    if (!c.answer) {
      // A refused URL leaves LastResult as it was, present or absent.
      EXPECT_EQ(result.has_value(), before.has_value());
      // The genuine completion URL still completes, so the refusal did not consume the pending
      // sign-in.
      EXPECT_TRUE(Open(pending.completion_url->absoluteString()));  // still completes
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->completed, c.completed);
    EXPECT_EQ(c.completed ? result->authorization_code : result->error, c.detail);
    // The other field stays empty: a completed result has no error, and a failed one has no code.
    EXPECT_EQ(c.completed ? result->error : result->authorization_code, "");
  }
}

TEST_F(SignInTest, StartRefusesABundleThatCannotSignInAndKeepsThePendingOne) {
  struct Case {
    const char* name;
    const char* file;
    std::optional<std::string> contents;
    const char* reason;
  };
  // Each row breaks one bundle file and names a substring that the exception's reason must
  // contain.
  const Case cases[] = {
      {"no configuration", "GoogleService-Info.plist", std::nullopt, "no GoogleService-Info.plist"},
      {"unreadable configuration", "GoogleService-Info.plist", "<plist><dict>", "cannot be read"},
      {"no reversed client ID", "GoogleService-Info.plist", Plist(""), "no REVERSED_CLIENT_ID"},
      {"scheme not declared", "Info.plist", InfoPlist("com.googleusercontent.apps.other"),
       "declares no URL scheme 'com.googleusercontent.apps.1234-test'"},
      {"no Info.plist", "Info.plist", std::nullopt, "declares no URL scheme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This sign-in is started on the good bundle, and the failing Start must leave it pending.
    auto pending = SignIn::Start();
    // Write re-points the main bundle, so the next Start reads the broken file.
    Write(c.file, c.contents);
    try {
      SignIn::Start();
      ADD_FAILURE() << "Start did not raise";
    } catch (const NSException& exception) {
      EXPECT_THAT(exception.reason(), HasSubstr(c.reason));
    }
    EXPECT_TRUE(Open(pending.completion_url->absoluteString()));
    // Recreates a good bundle in a new temporary directory before the next case.
    SetUp();  // a good bundle again
  }
}

TEST_F(SignInTest, SignInCommandPrintsTheURLThatCompletesIt) {
  auto application = UIApplication::MakeShared();  // commands deliver to a running app
  ::testing::internal::CaptureStdout();
  std::atomic<bool> done = false;
  // The command runs on its own thread while the main thread runs the loop, so any work it hands
  // to the main thread can run.
  std::thread console_thread([&] {
    console::Execute("signin");
    done = true;
    MainLoop::Get().Post([] {});  // wakes the loop below
  });
  // RunUntil answers false if 30 seconds pass before done is set.
  bool finished = MainLoop::Get().RunUntil([&] { return done.load(); }, std::chrono::seconds(30));
  console_thread.join();
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(finished);

  const std::string prefix = "signin -> open ";
  ASSERT_THAT(out, MatchesRegex(prefix + "[^ ]+\n"));
  // Strips the prefix and the trailing newline, leaving the URL that the command printed.
  std::string url = out.substr(prefix.size(), out.size() - prefix.size() - 1);
  EXPECT_TRUE(SignIn::HasPendingSignIn());
  // Opening that URL completes the sign-in that the command started.
  EXPECT_TRUE(Open(url));
  EXPECT_TRUE(SignIn::LastResult()->completed);
}

}  // namespace
