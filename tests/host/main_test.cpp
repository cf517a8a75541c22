// main as the process entry: run as a child process, linked with a recording application main
// function.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ::testing::ContainerEq;
using ::testing::HasSubstr;

// Holds the probe's output lines and its exit status, which is -1 when it did not exit normally.
struct ProbeRun {
  std::vector<std::string> lines;
  int status;
};

// Single-quotes a word for the shell, writing each inner quote as '\'' to close, escape and reopen
// the quoting; e.g. it's becomes 'it'\''s'.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ProbeRun RunProbe(const std::string& probe, const std::vector<std::string>& args, int status = 0) {
  // PROBE_STATUS is set for the probe alone, and the recording application main returns it as its
  // status.
  std::string command = "PROBE_STATUS=" + std::to_string(status) + " " + Quoted(probe);
  for (const auto& arg : args) command += " " + Quoted(arg);
  FILE* pipe = popen(command.c_str(), "r");
  ProbeRun run;
  char buffer[4096];
  // Each fgets reads at most 4095 characters, so a longer line comes back as several entries.
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    run.lines.push_back(line);
  }
  int raw = pclose(pipe);
  // pclose gives a wait status, from which WEXITSTATUS takes the exit code.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST(MainTest, PassesArgumentsUnchangedAndInOrder) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--launch-url", "brindlemart://product/7"},
      {"", "two words", "-x", "ünïcode", "--"},
  };
  for (const auto& args : cases) {
    ProbeRun run = RunProbe(MAIN_PROBE, args);
    std::vector<std::string> expected = {
        "UIApplicationMain argc=" + std::to_string(args.size() + 1),
        std::string("argv[0]=") + MAIN_PROBE};
    for (std::size_t i = 0; i < args.size(); ++i) {
      expected.push_back("argv[" + std::to_string(i + 1) + "]=" + args[i]);
    }
    expected.push_back("argc and argv are the process's own: yes");
    // Keeps only as many lines as expected, since the later lines are checked by other tests;
    // shorter output is left as it is.
    run.lines.resize(std::min(run.lines.size(), expected.size()));
    EXPECT_THAT(run.lines, ContainerEq(expected));
  }
}

TEST(MainTest, PassesNoPrincipalClassAndTheDelegateClassRegisteredName) {
  ProbeRun run = RunProbe(MAIN_PROBE, {});
  EXPECT_THAT(run.lines, testing::Contains("principal=nil"));
  EXPECT_THAT(run.lines, testing::Contains("delegate=AppDelegate"));

  ProbeRun renamed = RunProbe(MAIN_PROBE_RENAMED, {});
  EXPECT_THAT(renamed.lines, testing::Contains("delegate=BMRenamedDelegate"));
}

TEST(MainTest, ReturnsTheApplicationMainStatusUnchanged) {
  for (int status : {0, 1, 7, 134, 255}) {
    EXPECT_EQ(RunProbe(MAIN_PROBE, {}, status).status, status);
  }
}

TEST(MainTest, KeepsAnAutoreleaseScopeOpenAroundApplicationMainAndClosesItBeforeReturning) {
  ProbeRun run = RunProbe(MAIN_PROBE, {});
  EXPECT_THAT(run.lines, testing::Contains("an autorelease scope is open: yes"));
  ASSERT_GE(run.lines.size(), 4u);
  // The last three lines fix the order: the application main returns, then the closing scope
  // releases its object, then main's return is marked.
  std::vector<std::string> tail(run.lines.end() - 3, run.lines.end());
  EXPECT_THAT(
      tail, ContainerEq(std::vector<std::string>{"UIApplicationMain returns",
                                                 "autoreleased object released", "main returned"}));
  EXPECT_THAT(run.lines.front(), HasSubstr("UIApplicationMain"));
}

}  // namespace
