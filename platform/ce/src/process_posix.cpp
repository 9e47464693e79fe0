#include "ce/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "ce/unique_fd.h"

extern char** environ;

namespace ce {
namespace {

// errno is left at CODE too, as the terminal's last error would be: a host that only sees an
// applet's result can still tell why its program did not start.
void SetError(std::string* error, const std::string& path, int code) {
  if (error != nullptr) *error = ErrnoText(path, code);
  errno = code;
}

// Reads the exec failure code that the grandchild writes before exiting; EOF means the
// exec succeeded (the pipe's write end closed on exec).
int ReadExecError(int fd) {
  int code = 0;
  const bool whole = ce::ReadExact(fd, {reinterpret_cast<uint8_t*>(&code), sizeof code}).done();
  return whole ? code : 0;
}

// The started program gets standard input, output and error and nothing else of ours. Marked
// close-on-exec rather than closed, so the exec-failure pipe still works until the exec.
// Async-signal-safe: runs between fork and exec.
void CloseEverythingAboveStderrOnExec() {
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit limit{};
  int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                    ? static_cast<int>(limit.rlim_cur)
                    : 65536;
  for (int fd = 3; fd < highest; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

bool StartProcessDetached(const std::string& hostPath, std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetError(error, hostPath, errno);
    return false;
  }
  UniqueFd readEnd{fds[0]}, writeEnd{fds[1]};
  char* argv[] = {const_cast<char*>(hostPath.c_str()), nullptr};

  // The middle child exits at once, so the program is re-parented to init and reaped there.
  pid_t middle = fork();
  if (middle < 0) {
    SetError(error, hostPath, errno);
    return false;
  }
  if (middle == 0) {
    readEnd.reset();
    pid_t program = fork();
    if (program == 0) {
      setsid();
      CloseEverythingAboveStderrOnExec();
      execve(argv[0], argv, environ);
      int code = errno;
      (void)!write(writeEnd.get(), &code, sizeof code);
      _exit(127);
    }
    if (program < 0) {
      int code = errno;
      (void)!write(writeEnd.get(), &code, sizeof code);
    }
    _exit(0);
  }

  writeEnd.reset();
  int code = ReadExecError(readEnd.get());
  RetryOnInterrupt([&] { return waitpid(middle, nullptr, 0); });
  if (code != 0) {
    SetError(error, hostPath, code);
    return false;
  }
  return true;
}

}  // namespace ce
