// The builder's child processes on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "builder/child_process.h"

namespace bv {

ChildResult RunChild(const std::vector<std::string>& argv, const std::string& input) {
  ChildResult result;
  if (argv.empty()) return result;
  int in_pipe[2], out_pipe[2], exec_pipe[2];
  if (pipe(in_pipe) != 0) {
    result.start_error = std::strerror(errno);
    return result;
  }
  // The exec pipe is close-on-exec, so a successful execvp closes the child's write end; the
  // parent tells success from failure by whether it reads end of file or an errno.
  if (pipe(out_pipe) != 0 || pipe2(exec_pipe, O_CLOEXEC) != 0) {
    result.start_error = std::strerror(errno);
    close(in_pipe[0]);
    close(in_pipe[1]);
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: no pass-phrase prompt
    // Standard output and standard error share one pipe, so the collected output comes back
    // interleaved in the order it was written.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(exec_pipe[0]);
    execvp(args[0], args.data());
    int error = errno;
    // execvp returns only on failure; its errno goes to the parent, and _exit avoids running the
    // parent's exit handlers or flushing its copied stdio buffers in the child.
    ssize_t ignored = write(exec_pipe[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  // The parent closes its copies of the child's ends; with out_pipe[1] still open, the read loop
  // would never see end of file.
  close(exec_pipe[1]);
  if (pid < 0) {
    result.start_error = std::strerror(errno);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(exec_pipe[0]);
    return result;
  }
  // The exec pipe closes on a successful exec and carries errno when it failed.
  int exec_error = 0;
  ssize_t got;
  do got = read(exec_pipe[0], &exec_error, sizeof exec_error);
  while (got < 0 && errno == EINTR);
  close(exec_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    waitpid(pid, nullptr, 0);
    // ENOENT from execvp means no program of that name was found on the PATH.
    result.not_found = exec_error == ENOENT;
    result.start_error = std::strerror(exec_error);
    return result;
  }
  result.started = true;

  // Feed the input and drain the output together, so that neither side blocks the other.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  // Empty input is closed at once, so the child sees end of file immediately and poll watches only
  // the output.
  if (input.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  }
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
    int count = in_pipe[1] >= 0 ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 means every holder of the output pipe's write end has closed it, which ends
      // the loop.
      if (n <= 0) break;
      result.output.append(buffer, static_cast<size_t>(n));
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal keeps exit_code at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace bv
