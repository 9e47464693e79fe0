#pragma once
// Sole ownership of one file descriptor: closed exactly once, by whoever holds it last.
//
// Move-only; a moved-from UniqueFd holds -1. Not thread-safe: one owner at a time, as with any
// value. The destructor and reset() drop close's result; an owner that must know whether the
// data was made safe (a deferred write error, a full disk over NFS) ends with Close().

#include <utility>

namespace ce {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }

  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it; the caller owns it now.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  // Closes what is held (if anything) and takes `fd` instead.
  void reset(int fd = -1);
  // Closes what is held and says whether close succeeded; holds nothing afterwards either way
  // (errno tells why on false). Holding nothing is no failure.
  [[nodiscard]] bool Close();

 private:
  int fd_ = -1;
};

}  // namespace ce
