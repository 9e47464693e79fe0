#pragma once
// A program with its standard error on a pseudo-terminal of `columns` columns, as a user at a
// console runs it (so that it draws its progress line); standard input and output on /dev/null.
// The test reads what it draws from `pty.master()`.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "ce/pty_pair.h"
#include "ce/unique_fd.h"

extern char** environ;

namespace ce::testing {

// The child's pid, or -1 when it could not be started.
inline pid_t SpawnOnTerminal(const PtyPair& pty, std::vector<std::string> argv, unsigned short columns) {
  ce::UniqueFd device(open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!device) return -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  if (ioctl(device.get(), TIOCSWINSZ, &size) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, device.get(), 2);
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

}  // namespace ce::testing
