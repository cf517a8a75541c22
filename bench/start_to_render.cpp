// Times a program from the moment it is started until a given text shows on its standard output
// (for the app: until `views` prints what the bundle rendered), over many runs, and reads its
// resident memory at that moment. What the program prints is its only clock, so the app is
// measured without any timing code of its own.
//
//   start_to_render [--runs N] [--warmup N] [--input TEXT] [--until TEXT] [--then TEXT]
//                   -- PROGRAM [ARG...]
//
// TEXT may hold \n. --input goes to standard input at the start, --then once --until showed;
// then standard input is closed. The resident memory is the program's own "VmRSS: N" line when
// it prints one (a program that exits at once cannot be looked at from outside), otherwise
// VmRSS of /proc/PID/status read when --until showed. Prints one line of key=value pairs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Options {
  int runs = 30;
  int warmup = 3;
  std::string input, until, then;
  std::vector<std::string> command;
};

struct Sample {
  double ms = 0;
  long rss_kb = -1;
};

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "start_to_render: %s\n", message.c_str());
  std::exit(2);
}

long ParseKilobytes(const std::string& text, std::size_t at) {
  return std::strtol(text.c_str() + at + std::strlen("VmRSS:"), nullptr, 10);
}

long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return ParseKilobytes(line, 0);
  }
  return -1;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;  // the program has gone; what it printed decides
    done += static_cast<std::size_t>(n);
  }
}

Sample RunOnce(const Options& options) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail("pipe failed");
  char stderr_path[] = "/tmp/start_to_render.XXXXXX";
  int err = mkstemp(stderr_path);
  if (err < 0) Fail("mkstemp failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<char*> argv;
  for (const auto& word : options.command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    Fail("cannot start " + options.command[0]);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err);
  WriteAll(in[1], options.input);

  std::string output;
  Sample sample;
  bool seen = false;
  char buffer[65536];
  for (;;) {
    pollfd ready{out[0], POLLIN, 0};
    if (poll(&ready, 1, 20000) <= 0) {
      kill(pid, SIGKILL);
      Fail("no output for 20 s from " + options.command[0]);
    }
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
    if (!seen && output.find(options.until) != std::string::npos) {
      seen = true;
      sample.ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      sample.rss_kb = ResidentKilobytes(pid);
      WriteAll(in[1], options.then);
      close(in[1]);
      in[1] = -1;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream errors(stderr_path);
  std::string error_text((std::istreambuf_iterator<char>(errors)),
                         std::istreambuf_iterator<char>());
  unlink(stderr_path);
  if (!seen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(options.command[0] + (seen ? " failed" : " never printed '" + options.until + "'") +
         "; standard error:\n" + error_text + "standard output:\n" + output.substr(0, 2000));
  }
  if (auto at = output.find("VmRSS:"); at != std::string::npos)
    sample.rss_kb = ParseKilobytes(output, at);
  return sample;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--") {
      ++i;
      break;
    } else if (arg == "--runs") {
      options.runs = std::atoi(value().c_str());
    } else if (arg == "--warmup") {
      options.warmup = std::atoi(value().c_str());
    } else if (arg == "--input") {
      options.input = Unescape(value());
    } else if (arg == "--until") {
      options.until = Unescape(value());
    } else if (arg == "--then") {
      options.then = Unescape(value());
    } else {
      Fail("unknown option " + arg);
    }
  }
  for (; i < argc; ++i) options.command.push_back(argv[i]);
  if (options.command.empty() || options.until.empty() || options.runs < 1) {
    Fail(
        "usage: start_to_render [--runs N] [--warmup N] [--input TEXT] --until TEXT [--then TEXT] "
        "-- PROGRAM [ARG...]");
  }
  // The first starts pay for cold caches, which a phone's launch after install pays once.
  for (int w = 0; w < options.warmup; ++w) RunOnce(options);
  std::vector<double> times, rss;
  for (int r = 0; r < options.runs; ++r) {
    Sample sample = RunOnce(options);
    times.push_back(sample.ms);
    rss.push_back(static_cast<double>(sample.rss_kb));
  }
  std::printf("runs=%d median_ms=%.2f p10_ms=%.2f p90_ms=%.2f min_ms=%.2f rss_kb=%.0f\n",
              options.runs, Percentile(times, 0.5), Percentile(times, 0.1), Percentile(times, 0.9),
              Percentile(times, 0.0), Percentile(rss, 0.5));
  return 0;
}
