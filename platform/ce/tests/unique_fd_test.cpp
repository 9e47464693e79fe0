#include "ce/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <type_traits>
#include <utility>

namespace {

using ce::UniqueFd;

static_assert(!std::is_copy_constructible_v<UniqueFd> && !std::is_copy_assignable_v<UniqueFd>);
static_assert(std::is_nothrow_move_constructible_v<UniqueFd>);

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A descriptor that nothing here owns, on the lowest free number.
int FreshDescriptor() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, MovedFromOwnerNeverClosesTheNumberAgain) {
  const int number = FreshDescriptor();
  ASSERT_GE(number, 0);
  UniqueFd moved;
  {
    UniqueFd first(number);
    moved = std::move(first);
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(moved.get(), number);
  }
  EXPECT_TRUE(IsOpen(number)) << "the moved-from owner closed it";

  UniqueFd constructed(std::move(moved));
  constructed.reset();
  EXPECT_FALSE(IsOpen(number));
  // The kernel hands the same number out again; the two earlier owners must leave it alone.
  const int reused = FreshDescriptor();
  ASSERT_EQ(reused, number);
  { UniqueFd gone(std::move(moved)); }
  constructed.reset();
  EXPECT_TRUE(IsOpen(reused));
  close(reused);
}

TEST(UniqueFd, AssignmentResetAndReleaseCloseExactlyWhatTheySay) {
  const int a = FreshDescriptor();
  const int b = FreshDescriptor();
  UniqueFd holder(a);
  holder = UniqueFd(b);  // takes b, closes a
  EXPECT_FALSE(IsOpen(a));
  EXPECT_TRUE(IsOpen(b));

  holder.reset(b);  // the same number again: kept, not closed
  EXPECT_TRUE(IsOpen(b));

  UniqueFd& same = holder;
  holder = std::move(same);  // self-move keeps it
  EXPECT_EQ(holder.get(), b);
  EXPECT_TRUE(IsOpen(b));

  const int released = holder.release();
  EXPECT_EQ(released, b);
  EXPECT_FALSE(holder.valid());
  holder.reset();
  EXPECT_TRUE(IsOpen(b)) << "release gave it up; nothing may close it for the caller";
  close(b);
}

TEST(UniqueFd, CloseReportsTheResultAndLeavesNothingHeld) {
  const int number = FreshDescriptor();
  ASSERT_GE(number, 0);
  UniqueFd held(number);
  EXPECT_TRUE(held.Close());
  EXPECT_FALSE(held.valid());
  EXPECT_FALSE(IsOpen(number));
  EXPECT_TRUE(held.Close()) << "nothing held is no failure";

  // A number nothing has open: close fails, and the owner says so.
  UniqueFd stale(number);
  errno = 0;
  EXPECT_FALSE(stale.Close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale.valid()) << "a failed close still gives the number up";
}

}  // namespace
