/*
 * Runs one program to its end and gathers what it prints. The parent reads both pipes in one poll
 * loop, so a child that fills one while the other is silent does not block. Only when reading has
 * ended is the child waited for and its status turned into the result.
 */
#include "platform/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace varno {

int RunProcess(const std::vector<std::string>& argv, std::string* output, std::string* errors,
            int keepFd) {
  if (argv.empty()) return -1;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  // Built before fork, so the child has nothing to allocate before execvp.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return -1;
  }
  if (pid == 0) {
    // The child: stdin from /dev/null so that no question can wait for an
    // answer, the two pipes for its output.
    const int nul = open("/dev/null", O_RDONLY);
    if (nul >= 0) dup2(nul, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Nothing else of the program (the hard disk above all) reaches the program.
    if (keepFd > 3) close_range(3, static_cast<unsigned>(keepFd) - 1, 0);
    if (keepFd >= 3) close_range(static_cast<unsigned>(keepFd) + 1, ~0U, 0);
    else close_range(3, ~0U, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held a write end open, read would never report the end of the output.
  close(out[1]);
  close(err[1]);
  std::string collected[2];
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        collected[i].append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = std::move(collected[0]);
  if (errors) *errors = std::move(collected[1]);
  if (!WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  // The child ends with 127 when execvp fails; a program that itself returns 127 is reported as -1
  // too.
  return code == 127 ? -1 : code;
}

}  // namespace varno
