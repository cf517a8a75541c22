// The operating system's side of the simulated device, as a person drives it: commands read
// from standard input, one a line, run in order. Platform modules register the commands they
// answer when the program is loaded. Commands run on the console's own thread and reach the
// main thread through MainLoop::PostAndWait, so a command that waits (for the bundle, say)
// never blocks the main loop.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// Thrown by a command for malformed arguments; the console prints its message as one error
// line and goes on with the next command.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Command {
  std::string name;
  std::string usage;    // e.g. "open URL"
  std::string summary;  // one line for `help`
  // Runs on the console thread with the words after the name.
  std::function<void(const std::vector<std::string>& args)> run;
};

// Adds a command; a second command of the same name replaces the first.
void RegisterCommand(Command command);

// Registers a command when the program is loaded.
struct CommandRegistration {
  explicit CommandRegistration(Command command) { RegisterCommand(std::move(command)); }
};

// Runs one line: its first word names the command. A word that starts with '#' begins a
// comment, to the end of the line, so a line that is blank or all comment does nothing (a '#'
// inside a word, as in a URL's fragment, is no comment). An unknown command or malformed
// arguments print one line on standard error. Any thread but the main one.
void Execute(const std::string& line);

// Starts the console thread, which executes the lines of `fd` in order and, at its end (or
// when `fd` cannot be read), the line "quit 0". Returns at once. From then on a write to an
// output that nobody reads fails quietly instead of ending the process.
void StartReading(int fd);

// Stops reading further lines (after `quit`).
void StopReading();

// Whole lines on standard output and standard error, never interleaved within a line. Any
// thread.
void PrintLine(std::string_view line);
void PrintError(std::string_view line);

// `text` as an error line may quote it: a terminal neither acts on it nor breaks the line.
// Control characters and DEL (also the C1 controls, U+0080 to U+009F) and bytes that are not
// UTF-8 come out as \n, \r, \t or \xNN; other UTF-8 stays as it is. Used wherever an error
// line echoes what a person typed or what the bundle said.
std::string Escaped(std::string_view text);

// Opens /dev/null onto whichever of the standard descriptors 0, 1 and 2 is closed, so that no
// file the process opens later takes its place (and is read as commands, say). Runs once when
// the program is loaded; calling it again is harmless.
void OpenClosedStandardStreams();

// Something that may be busy on a thread of its own (the JavaScript thread): `wait_idle`
// blocks until it is idle or the timeout passes and answers whether it is idle.
struct IdleProbe {
  std::string what;  // e.g. "the JavaScript thread"
  std::function<bool(std::chrono::milliseconds)> wait_idle;
};
void RegisterIdleProbe(IdleProbe probe);

// Waits until the main loop and every probe are idle at once, `timeout` at most. On timeout,
// answers false and names what was still busy in `*busy`. Any thread but the main one.
bool WaitUntilIdle(std::chrono::milliseconds timeout, std::string* busy);

// The default wait of `wait`, `views` and `quit`.
inline constexpr std::chrono::seconds kIdleTimeout{10};

// Work that something accepted and has not finished yet: the runtime's links that the app
// answered YES to and the bundle has not seen. `quit` (and the end of input) waits for it, so
// that nothing accepted is dropped silently.
struct PendingWork {
  std::size_t count = 0;  // accepted items not done
  std::string report;     // when some are: how many and why, e.g. "1 accepted link not
                          // delivered: the bundle added no URL listener"
};
// `look` runs on the main thread and answers what is pending now.
void RegisterPendingWorkProbe(std::function<PendingWork()> look);

// Waits until no probe has work pending, `timeout` at most, and answers the reports of what
// remained (none: all done). Stops waiting as soon as the main loop and every idle probe are
// idle with work still pending, as then nothing will finish it; `*gave_up` tells whether the
// timeout passed instead. Any thread but the main one.
std::vector<std::string> WaitForPendingWork(std::chrono::milliseconds timeout, bool* gave_up);

}  // namespace console
