#pragma once
// A one-line progress bar on standard error, drawn only when standard error is a terminal.

#include <cstdint>
#include <string>

namespace qdx::peer {

class ProgressBar {
 public:
  ProgressBar(std::string label, uint64_t total);
  ~ProgressBar();
  void Update(uint64_t done);

 private:
  std::string label_;
  uint64_t total_;
  bool shown_;
  int lastPercent_ = -1;
};

}  // namespace qdx::peer
