// Runs the built application as a child process, as a person would: arguments, lines on its
// standard input, and what it prints and its exit status. For end-to-end tests.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct AppRun {
  std::string out, err;
  int status = -1;         // exit status, or -1 when it did not exit by itself in time
  int signal = 0;          // the signal that ended it, if one did
  bool timed_out = false;  // killed after the guard expired: the app hung
};

// Runs `executable` with `args`, writes `input` to its standard input and closes it, and waits
// for it to exit; a guard of `limit` kills a hung app so that the test fails instead of hanging.
AppRun RunApp(const std::string& executable, const std::vector<std::string>& args,
              const std::string& input, std::chrono::seconds limit = std::chrono::seconds(60));

// Runs `executable` as RunApp does, but started with its standard input closed (as `app <&-`
// does in a shell): descriptor 0 is not open at all.
AppRun RunAppWithStandardInputClosed(const std::string& executable,
                                     const std::vector<std::string>& args,
                                     std::chrono::seconds limit = std::chrono::seconds(60));

// Runs `executable` as RunApp does, but with nobody reading its standard output (as in
// `app | head -1` once head has ended): each write to it fails with a broken pipe.
AppRun RunAppWithOutputUnread(const std::string& executable, const std::vector<std::string>& args,
                              const std::string& input,
                              std::chrono::seconds limit = std::chrono::seconds(60));

// Lays out a copy of the built application bundle in a fresh temporary folder and returns its
// path, so that a test can change or remove its files. The executable is copied too.
std::string CopyAppBundle(const std::string& built_bundle);
