#pragma once
// The texts of the maker and model lists, and the terminal chosen, as the monitor reads them:
// the window writes them on every change, the monitor reads them together from its own thread.

#include <mutex>
#include <string>

namespace installer {

struct ListTexts {
  std::string brend;
  std::string model;
  std::string device;  // the chosen terminal's selector; empty: the only one connected
};

class ListSnapshot {
 public:
  void Set(ListTexts texts) {
    std::lock_guard lock(mutex_);
    texts_ = std::move(texts);
  }
  ListTexts Get() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  ListTexts texts_;
};

}  // namespace installer
