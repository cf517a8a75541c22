// The built application, run as a person runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kApp = std::string(APP_BUNDLE) + "/BrindlemartV3";

TEST(AppTest, ExitsWithTheStatusItIsToldToQuitWith) {
  struct Case {
    std::string input;
    int status;
  };
  for (const Case& c :
       {Case{"quit 7\n", 7}, Case{"quit\n", 0}, Case{"", 0}, Case{"quit 255", 255}}) {
    AppRun run = RunApp(kApp, {}, c.input);
    EXPECT_EQ(run.status, c.status) << c.input << run.err;
  }
}

TEST(AppTest, AMalformedOptionOrCommandGetsOneErrorLineAndChangesNothingElse) {
  AppRun run = RunApp(kApp, {"--screen", "wide", "--bogus", "--launch-url", "not a url"},
                      "frobnicate\nquit x\nopen\nopen no-scheme\nactivity --type\nquit 3\n");
  EXPECT_EQ(run.status, 3);
  for (const char* line :
       {"error: --screen: 'wide' is not WIDTHxHEIGHT\n",
        "error: unknown option '--bogus' (try --help)\n",
        "error: --launch-url: 'not a url' is not a valid URL\n",
        "error: unknown command 'frobnicate' (try 'help')\n",
        "error: quit: 'x' is not a status from 0 to 255\n", "error: open takes one URL\n",
        "error: open: 'no-scheme' is not a valid URL\n"}) {
    EXPECT_THAT(run.err, HasSubstr(line));
  }
  EXPECT_THAT(run.err, Not(HasSubstr("Terminating")));
}

TEST(AppTest, HelpListsTheOptionsAndLaunchesNothing) {
  AppRun run = RunApp(kApp, {"--help"}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("--launch-activity URL"));
}

TEST(AppTest, ALaunchWithoutTheSDKConfigurationEndsAsAnUncaughtException) {
  std::string bundle = CopyAppBundle(APP_BUNDLE);
  std::filesystem::remove(bundle + "/GoogleService-Info.plist");
  AppRun run = RunApp(bundle + "/BrindlemartV3", {}, "views\nquit 0\n");
  EXPECT_EQ(run.status, 134);
  EXPECT_THAT(run.err, HasSubstr("*** Terminating app due to uncaught exception"));
  EXPECT_THAT(run.err, HasSubstr("GoogleService-Info.plist"));
  EXPECT_THAT(run.err, HasSubstr("(in application:didFinishLaunchingWithOptions:)"));
  std::filesystem::remove_all(std::filesystem::path(bundle).parent_path());
}

}  // namespace
