// The console on its own: how a line splits into a command and its words, and how an error
// line quotes what was typed.
#include "platform/console/Console.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace {

using ::testing::HasSubstr;

TEST(ConsoleTest, EscapesControlsAndBrokenUTF8AndKeepsTheRestOfUTF8) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
      {"brindlemart://product/42?q=a b", "brindlemart://product/42?q=a b"},
      {"x/\x1b[31m", "x/\\x1b[31m"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0bell\a\x7f", 10), "nul\\x00bell\\x07\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\x92", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\x92"},
      // The C1 controls are controls too, though well-formed UTF-8: U+009B is a CSI.
      {"\xc2\x9b"
       "31m \xc2\xa0",
       "\\xc2\\x9b"
       "31m \xc2\xa0"},
      // Not UTF-8: a stray continuation byte, an overlong '/', a surrogate, a cut-off sequence.
      {"\x80/\xc0\xaf/\xed\xa0\x80/\xe2\x82", "\\x80/\\xc0\\xaf/\\xed\\xa0\\x80/\\xe2\\x82"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::Escaped(c.text), c.escaped);
    // Escaping what is escaped changes nothing, so a message may pass through it twice.
    EXPECT_EQ(console::Escaped(c.escaped), c.escaped);
  }
}

// The words that the `record` command last ran with; none when it did not run.
std::optional<std::vector<std::string>> recorded;
const console::CommandRegistration kRecord{
    {"record", "record [WORD...]", "remembers its words",
     [](const std::vector<std::string>& args) { recorded = args; }}};

struct Executed {
  std::optional<std::vector<std::string>> words;
  std::string err;
};

Executed Execute(const std::string& line) {
  recorded.reset();
  ::testing::internal::CaptureStderr();
  console::Execute(line);
  return {recorded, ::testing::internal::GetCapturedStderr()};
}

TEST(ConsoleTest, AWordStartingWithHashBeginsACommentToTheEndOfTheLine) {
  using Words = std::vector<std::string>;
  struct Case {
    std::string line;
    std::optional<Words> words;  // none: no command ran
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Executed executed = Execute(c.line);
    EXPECT_EQ(executed.words, c.words);
    EXPECT_EQ(executed.err, "");
  }
}

TEST(ConsoleTest, ErrorLinesQuoteTheInputEscaped) {
  const console::CommandRegistration refuse{
      {"refuse", "refuse WORD", "refuses its word", [](const std::vector<std::string>& args) {
         throw console::UsageError("refuse: '" + args.at(0) + "' is no good");
       }}};
  EXPECT_EQ(Execute("refuse x\x1b]0;owned\x07").err,
            "error: refuse: 'x\\x1b]0;owned\\x07' is no good\n");
  EXPECT_EQ(Execute("\x1b[2Jwipe").err, "error: unknown command '\\x1b[2Jwipe' (try 'help')\n");
}

TEST(ConsoleTest, HelpTellsOfComments) {
  ::testing::internal::CaptureStdout();
  console::Execute("help");
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("# TEXT"));
}

TEST(ConsoleDeathTest, AClosedStandardInputBecomesAnEmptyOneBeforeAFileCanTakeItsPlace) {
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        console::OpenClosedStandardStreams();
        int file = open("/proc/self/exe", O_RDONLY);
        char c;
        bool ok = file > STDERR_FILENO && read(STDIN_FILENO, &c, 1) == 0;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
