/*
 * Starts the app through fork and execv with its three standard streams on pipes, then one poll
 * loop writes the input without blocking and reads both outputs until each ends or the deadline
 * passes, when the child is killed. The loop ends on end of output, not on exit; waitpid
 * afterwards collects the status. The three public entry points differ only in whether standard
 * input is closed outright and whether standard output is read.
 */
#include "app_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

AppRun Run(const std::string& executable, const std::vector<std::string>& args,
           const std::string& input, bool stdin_closed, bool output_unread,
           std::chrono::seconds limit) {
  // Ignored in the test process, so writing to a child that has stopped reading fails with an
  // error instead of ending the tests.
  signal(SIGPIPE, SIG_IGN);  // the app may exit before it has read all its input
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    // As a shell starts it: an ignored signal would stay ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    if (stdin_closed) {
      // Descriptor 0 stays free, so the next descriptor the app opens takes it.
      close(0);
    } else {
      dup2(in[0], 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child drops every pipe end, else its own copy of in[1] would keep its standard input
    // from ever reaching end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // Once the child exits no write end is left open, so the reads below see end of file.
  close(err[1]);
  // Without this a large input could block the parent while the child blocks writing output that
  // nobody reads.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  AppRun run;
  std::size_t written = 0;
  if (input.empty()) close(in[1]);
  auto deadline = std::chrono::steady_clock::now() + limit;
  int open_outputs = 2;
  // The child's writes to standard output then fail with a broken pipe; only standard error is
  // awaited.
  if (output_unread) {
    close(out[0]);
    out[0] = -1;
    --open_outputs;
  }
  while (open_outputs > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      run.timed_out = true;
      break;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0},
                     {err[0], POLLIN, 0},
                     {written < input.size() ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    // POLLERR means the reader is gone; the write then fails and the rest of the input is dropped.
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in[1]);
        // Marks the input finished, so it is neither polled nor closed again.
        written = input.size();
      }
    }
  }
  for (int fd : {out[0], err[0]}) {
    if (fd >= 0) close(fd);
  }
  if (written < input.size()) close(in[1]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  // A killed child keeps status -1, and signal reports SIGKILL.
  if (!run.timed_out && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
  return run;
}

}  // namespace

AppRun RunApp(const std::string& executable, const std::vector<std::string>& args,
              const std::string& input, std::chrono::seconds limit) {
  return Run(executable, args, input, /*stdin_closed=*/false, /*output_unread=*/false, limit);
}

AppRun RunAppWithOutputUnread(const std::string& executable, const std::vector<std::string>& args,
                              const std::string& input, std::chrono::seconds limit) {
  return Run(executable, args, input, /*stdin_closed=*/false, /*output_unread=*/true, limit);
}

AppRun RunAppWithStandardInputClosed(const std::string& executable,
                                     const std::vector<std::string>& args,
                                     std::chrono::seconds limit) {
  return Run(executable, args, "", /*stdin_closed=*/true, /*output_unread=*/false, limit);
}

std::string CopyAppBundle(const std::string& built_bundle) {
  std::string pattern = (std::filesystem::temp_directory_path() / "app-test-XXXXXX").string();
  std::string folder = mkdtemp(pattern.data());
  std::string bundle = folder + "/BrindlemartV3.app";
  std::filesystem::copy(built_bundle, bundle, std::filesystem::copy_options::recursive);
  return bundle;
}
