// The built application, run as a person runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app_process.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// The executable inside the built bundle, whose folder the build passes as APP_BUNDLE.
const std::string kApp = std::string(APP_BUNDLE) + "/BrindlemartV3";

TEST(AppTest, ExitsWithTheStatusItIsToldToQuitWith) {
  struct Case {
    std::string input;
    int status;
  };
  // "quit" alone and an input that simply ends both give 0; the last case has no trailing newline
  // and still counts, 255 being the top of the range.
  for (const Case& c :
       {Case{"quit 7\n", 7}, Case{"quit\n", 0}, Case{"", 0}, Case{"quit 255", 255}}) {
    AppRun run = RunApp(kApp, {}, c.input);
    EXPECT_EQ(run.status, c.status) << c.input << run.err;
  }
}

// Splits on newlines only: a trailing newline adds no empty line, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(AppTest, AMalformedCommandGetsOneErrorLineEscapedAndChangesNothingElse) {
  struct Case {
    std::string line, error;
  };
  // The long lines: the 27-byte open prefix plus (1 << 20) - 26 sevens is 1048577 bytes, one past
  // the limit; "frobnicate " is 11 bytes plus (1 << 20) - 11 x's, exactly 1048576, so it is still
  // parsed as a command.
  const Case cases[] = {
      {"frobnicate", "error: unknown command 'frobnicate' (try 'help')"},
      {"quit x", "error: quit: 'x' is not a status from 0 to 255"},
      {"open", "error: open takes one URL"},
      {"open no-scheme", "error: open: 'no-scheme' is not a valid URL"},
      {"activity --type", "error: activity: '--type' is not a valid URL"},
      // What a terminal would act on comes out as text.
      {"open x/\x1b[31m", "error: open: 'x/\\x1b[31m' is not a valid URL"},
      {"quit 1\x1b[2J", "error: quit: '1\\x1b[2J' is not a status from 0 to 255"},
      {"\x1b]0;title\x07", "error: unknown command '\\x1b]0;title\\x07' (try 'help')"},
      {"push \xc2\x9b\xff", "error: push: '\\xc2\\x9b\\xff' is not a valid URL"},
      // Not kept whole, however long it runs; one byte less is a command like any other.
      {"open brindlemart://product/" + std::string((1 << 20) - 26, '7'),
       "error: a line of more than 1048576 bytes is not a command"},
      {"frobnicate " + std::string((1 << 20) - 11, 'x'),
       "error: unknown command 'frobnicate' (try 'help')"},
  };
  std::string input;
  std::vector<std::string> errors;
  for (const Case& c : cases) {
    input += c.line + "\n";
    errors.push_back(c.error);
  }
  // Every case goes in one run ending in quit 3, so the status shows no bad line ended the app or
  // kept the quit from working.
  AppRun run = RunApp(kApp, {}, input + "quit 3\n");
  EXPECT_EQ(run.status, 3);
  // Exactly one line per case, in input order, and nothing else on standard error.
  EXPECT_THAT(Lines(run.err), ElementsAreArray(errors));
}

TEST(AppTest, AMalformedLaunchOptionEndsWithTheErrorAndUsageAndLaunchesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--screen", "100"}, "error: --screen: '100' is not WIDTHxHEIGHT"},
      {{"--screen", "0x-5"}, "error: --screen: '0x-5' is not WIDTHxHEIGHT"},
      {{"--screen", "1\n2"}, "error: --screen: '1\\n2' is not WIDTHxHEIGHT"},
      {{"--launch-url"}, "error: --launch-url needs a value"},
      {{"--launch-url", "notaurl"}, "error: --launch-url: 'notaurl' is not a valid URL"},
      {{"--launch-url", "not a url"}, "error: --launch-url: 'not a url' is not a valid URL"},
      {{"--launch-activity", "https://brindlemart.com/p/1", "--bogus"},
       "error: unknown option '--bogus' (try --help)"},
      // The system launches the app to continue only a universal link of its own.
      {{"--launch-activity", "javascript:alert(1)"},
       "error: --launch-activity: 'javascript:alert(1)' is not a web page URL (http or https)"},
      {{"--launch-activity", "https://example.com/p/1"},
       "error: --launch-activity: 'https://example.com/p/1' is not an https link of a domain the "
       "app claims (applinks: in its entitlements)"},
      {{"--help", "--\x1b[31m"}, "error: unknown option '--\\x1b[31m' (try --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Had it launched, the bundle would print and `views` would show the screen.
    AppRun run = RunApp(kApp, c.args, "views\nquit 0\n");
    // Status 2 with empty standard output: the options were refused before any command was read,
    // even the quit 0 of the input.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    std::vector<std::string> err = Lines(run.err);
    // Asserted, so err[1] below is never out of range.
    ASSERT_GE(err.size(), 2u) << run.err;
    EXPECT_EQ(err[0], c.error);
    EXPECT_EQ(err[1], "usage: BrindlemartV3 [options]");
    EXPECT_THAT(run.err, HasSubstr("--launch-activity URL"));
  }
}

TEST(AppTest, HelpListsTheOptionsAndLaunchesNothing) {
  AppRun run = RunApp(kApp, {"--help"}, "views\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("--launch-activity URL"));
  // With --help the usage goes to standard output; no "UIWindow" in it shows that the views
  // command never ran.
  EXPECT_THAT(run.out, Not(HasSubstr("UIWindow")));
  EXPECT_EQ(run.err, "");
}

TEST(AppTest, StandardInputClosedAtStartIsTheEndOfInput) {
  // Else the first file the app opens takes descriptor 0, and its bytes come in as commands
  // when the console reads after that open: a race, which one run in a few dozen loses.
  for (int i = 0; i < 100; ++i) {
    // Each of the 100 runs must end as empty input does: status 0 and nothing on standard error.
    AppRun run = RunAppWithStandardInputClosed(kApp, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
}

TEST(AppTest, ALaunchWithoutTheSDKConfigurationEndsAsAnUncaughtException) {
  // A copy, as a file of it is removed; the removed file's name must then appear in the exception
  // text.
  std::string bundle = CopyAppBundle(APP_BUNDLE);
  std::filesystem::remove(bundle + "/GoogleService-Info.plist");
  AppRun run = RunApp(bundle + "/BrindlemartV3", {}, "views\nquit 0\n");
  EXPECT_EQ(run.status, 134);
  EXPECT_THAT(run.err, HasSubstr("*** Terminating app due to uncaught exception"));
  EXPECT_THAT(run.err, HasSubstr("GoogleService-Info.plist"));
  EXPECT_THAT(run.err, HasSubstr("(in application:didFinishLaunchingWithOptions:)"));
  // Removes the whole temporary folder holding the copy; the checks above are EXPECTs, so this
  // runs even when they fail.
  std::filesystem::remove_all(std::filesystem::path(bundle).parent_path());
}

}  // namespace
