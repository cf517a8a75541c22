// The console on its own: how a line splits into a command and its words, and
// how an error line quotes what was typed.
#include "platform/console/Console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using ::testing::HasSubstr;

// The words that the `record` command last ran with; none when it did not run.
std::optional<std::vector<std::string>> recorded;
const console::CommandRegistration kRecord{
    {"record", "record [WORD...]", "remembers its words",
     [](const std::vector<std::string> &args) { recorded = args; }}};

struct Executed {
  std::optional<std::vector<std::string>> words;
  std::string err;
};

Executed Execute(const std::string &line) {
  recorded.reset();
  ::testing::internal::CaptureStderr();
  console::Execute(line);
  return {recorded, ::testing::internal::GetCapturedStderr()};
}

TEST(ConsoleTest, AWordStartingWithHashBeginsACommentToTheEndOfTheLine) {
  using Words = std::vector<std::string>;
  struct Case {
    std::string line;
    std::optional<Words> words; // none: no command ran
  };
  const Case cases[] = {
      {"# a line of its own", std::nullopt},
      {"   \t# indented", std::nullopt},
      {"#", std::nullopt},
      {"record a b  # what it prints", Words{"a", "b"}},
      {"record a\t#tab then hash", Words{"a"}},
      {"record # a # b", Words{}},
      // Inside a word a '#' is text: a URL's fragment, a number sign.
      {"record brindlemart://p#x a#", Words{"brindlemart://p#x", "a#"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Executed executed = Execute(c.line);
    EXPECT_EQ(executed.words, c.words);
    EXPECT_EQ(executed.err, "");
  }
}

TEST(ConsoleTest, HelpTellsOfComments) {
  ::testing::internal::CaptureStdout();
  console::Execute("help");
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("# TEXT"));
}

} // namespace
