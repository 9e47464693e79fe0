#pragma once
// How many threads this process has, and a bounded wait for that number to fall back: a thread
// told to stop may still be ending after its owner stopped waiting for it.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace ce::testing {

inline int ThreadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// True once the process has at most COUNT threads; false if LIMIT passes first.
inline bool AwaitThreadCountAtMost(int count, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (ThreadCount() > count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace ce::testing
