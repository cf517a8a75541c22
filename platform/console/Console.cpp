#include "Console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/foundation/MainLoop.h"

namespace console {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, Command> commands;
  std::vector<IdleProbe> probes;
  std::vector<std::function<PendingWork()>> pending_work;
};

Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

std::mutex& OutputMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::atomic<bool> stop_reading{false};

// Before anything else in the process opens a file, which would otherwise take the place of a
// standard descriptor that the process was started without.
const bool kStandardStreamsOpen = (OpenClosedStandardStreams(), true);

void Print(FILE* stream, std::string_view line) {
  std::lock_guard lock(OutputMutex());
  fwrite(line.data(), 1, line.size(), stream);
  fputc('\n', stream);
  fflush(stream);
}

// Up to the first word that starts a comment.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word && word[0] != '#';) words.push_back(std::move(word));
  return words;
}

// A command is a word and a URL or two; a longer line is not kept, however long it runs.
constexpr std::size_t kLongestLine = 1 << 20;

// The lines of a descriptor, read a block at a time.
class LineReader {
 public:
  enum class Result { kLine, kTooLong, kEnd };

  explicit LineReader(int fd) : fd_(fd) {}

  // The next line, without its newline; a last line without one counts. A line of more than
  // kLongestLine bytes is read to its end and dropped: kTooLong. An error reading (a
  // descriptor that is not open for reading, say) ends the input as its end does: a person
  // cannot type into it either way.
  Result Next(std::string* line) {
    line->clear();
    bool too_long = false;
    for (;;) {
      if (next_ == end_) {
        const ssize_t n = read(fd_, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          if (too_long) return Result::kTooLong;
          return line->empty() ? Result::kEnd : Result::kLine;
        }
        next_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const char* begin = buffer_ + next_;
      const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', end_ - next_));
      const std::size_t length = newline ? static_cast<std::size_t>(newline - begin) : end_ - next_;
      if (!too_long && line->size() + length > kLongestLine) {
        too_long = true;
        std::string().swap(*line);
      }
      if (!too_long) line->append(begin, length);
      next_ += length;
      if (newline) {
        ++next_;
        return too_long ? Result::kTooLong : Result::kLine;
      }
    }
  }

 private:
  int fd_;
  char buffer_[1 << 16];
  std::size_t next_ = 0, end_ = 0;
};

// The length of the well-formed UTF-8 sequence that `text` starts with; 0 when it starts with
// none (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
std::size_t UTF8SequenceLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // what the second byte may be
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void AppendHex(unsigned char byte, std::string* out) {
  constexpr char kDigits[] = "0123456789abcdef";
  *out += "\\x";
  *out += kDigits[byte >> 4];
  *out += kDigits[byte & 0xF];
}

void HelpCommand(const std::vector<std::string>&) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (const auto& [name, command] : registry.commands) {
    std::string usage = command.usage;
    usage.resize(std::max<std::size_t>(usage.size(), 28), ' ');
    PrintLine("  " + usage + " " + command.summary);
  }
  std::string comment = "# TEXT";
  comment.resize(28, ' ');
  PrintLine("  " + comment + " a comment, to the end of the line (a '#' inside a word is none)");
}

CommandRegistration help_registration{{"help", "help", "lists the commands", HelpCommand}};

CommandRegistration wait_registration{
    {"wait", "wait", "waits until the JavaScript thread and the main loop are idle",
     [](const std::vector<std::string>& args) {
       if (!args.empty()) throw UsageError("wait takes no arguments");
       std::string busy;
       if (!WaitUntilIdle(kIdleTimeout, &busy)) {
         PrintError("wait: gave up after " + std::to_string(kIdleTimeout.count()) + " s: " + busy +
                    " is still busy");
       }
     }}};

}  // namespace

void RegisterCommand(Command command) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.commands[command.name] = std::move(command);
}

void Execute(const std::string& line) {
  std::vector<std::string> words = Words(line);
  if (words.empty()) return;
  std::function<void(const std::vector<std::string>&)> run;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.commands.find(words[0]);
    if (it != registry.commands.end()) run = it->second.run;
  }
  if (!run) {
    PrintError("error: unknown command '" + Escaped(words[0]) + "' (try 'help')");
    return;
  }
  words.erase(words.begin());
  try {
    run(words);
  } catch (const UsageError& error) {
    // The message may quote an argument; escaping it here covers every command's, and what is
    // escaped once comes through a second time unchanged.
    PrintError("error: " + Escaped(error.what()));
  }
}

void StartReading(int fd) {
  // A reader of the answers that goes away (`app | head -1`) must not end the app by
  // SIGPIPE before the links it answered YES reach the bundle: its lines are dropped instead.
  signal(SIGPIPE, SIG_IGN);
  stop_reading = false;
  std::thread([fd] {
    auto reader = std::make_unique<LineReader>(fd);
    std::string line;
    while (!stop_reading) {
      const LineReader::Result result = reader->Next(&line);
      if (result == LineReader::Result::kEnd) break;
      if (result == LineReader::Result::kTooLong) {
        PrintError("error: a line of more than " + std::to_string(kLongestLine) +
                   " bytes is not a command");
      } else {
        Execute(line);
      }
    }
    if (!stop_reading) Execute("quit 0");
  }).detach();
}

void StopReading() { stop_reading = true; }

void PrintLine(std::string_view line) { Print(stdout, line); }
void PrintError(std::string_view line) { Print(stderr, line); }

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = UTF8SequenceLength(text);
    auto lead = static_cast<unsigned char>(text[0]);
    auto second = length == 2 ? static_cast<unsigned char>(text[1]) : 0;
    if (length == 0) {
      AppendHex(lead, &out);
      text.remove_prefix(1);
      continue;
    }
    if (lead == '\n') {
      out += "\\n";
    } else if (lead == '\r') {
      out += "\\r";
    } else if (lead == '\t') {
      out += "\\t";
    } else if (lead < 0x20 || lead == 0x7F) {
      AppendHex(lead, &out);
    } else if (lead == 0xC2 && second < 0xA0) {  // a C1 control, U+0080 to U+009F
      AppendHex(lead, &out);
      AppendHex(second, &out);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: `fd` itself, as those below it are open by now.
    int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

void RegisterIdleProbe(IdleProbe probe) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.probes.push_back(std::move(probe));
}

bool WaitUntilIdle(std::chrono::milliseconds timeout, std::string* busy) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<IdleProbe> probes;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    probes = registry.probes;
  }
  auto remaining = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()));
  };
  // Work hops between the threads (the JavaScript thread posts a render to the main loop,
  // the main loop a call into JavaScript), so all are idle only once a whole round finds each
  // of them idle without waiting.
  for (;;) {
    bool all_idle_at_once = true;
    if (!MainLoop::Get().IsIdle()) {
      all_idle_at_once = false;
      if (!MainLoop::Get().WaitUntilIdle(remaining())) {
        *busy = "the main loop";
        return false;
      }
    }
    for (const IdleProbe& probe : probes) {
      if (probe.wait_idle(std::chrono::milliseconds(0))) continue;
      all_idle_at_once = false;
      if (!probe.wait_idle(remaining())) {
        *busy = probe.what;
        return false;
      }
    }
    // The main loop again: a probe may have posted to it while we looked at the probe.
    if (all_idle_at_once && MainLoop::Get().IsIdle()) return true;
  }
}

void RegisterPendingWorkProbe(std::function<PendingWork()> look) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.pending_work.push_back(std::move(look));
}

std::vector<std::string> WaitForPendingWork(std::chrono::milliseconds timeout, bool* gave_up) {
  *gave_up = false;
  std::vector<std::function<PendingWork()>> looks;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    looks = registry.pending_work;
  }
  if (looks.empty()) return {};
  auto reports = [&looks] {
    std::vector<std::string> reports;
    MainLoop::Get().PostAndWait([&] {
      for (const auto& look : looks) {
        PendingWork work = look();
        if (work.count > 0) reports.push_back(std::move(work.report));
      }
    });
    return reports;
  };
  if (reports().empty()) return {};
  // Only the threads that are busy can finish what is pending; once none is, what is left
  // stays, and waiting longer would only delay the same answer.
  std::string busy;
  *gave_up = !WaitUntilIdle(timeout, &busy);
  return reports();
}

}  // namespace console
