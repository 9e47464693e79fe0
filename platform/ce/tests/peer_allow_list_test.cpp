/*
 * Tests an allow list of IPv4 and IPv6 prefixes at each step of its use: Add parses an entry,
 * Allows matches a peer, MayListenOn judges a listening address, and Admit decides over an
 * accepted descriptor, closing it and logging when it refuses. Messages go to a memory stream so
 * that their text can be compared. The clock can be passed in, which lets the once-a-minute limit
 * on messages be tested without waiting. Matching and wording are covered by tables, while the
 * limit needs a sequence of calls on one list.
 */
#include "ce/peer_allow_list.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ce/loopback_source.h"
#include "ce/unique_fd.h"

namespace {

using ce::PeerAllowList;
using std::chrono::seconds;
using std::chrono::steady_clock;

// A socket address for a numeric IPv4 or IPv6 text ("::ffff:a.b.c.d" stays IPv6, mapped).
sockaddr_storage At(const std::string& text) {
  // The storage type is large and aligned enough for either family, and zeroing it leaves the port
  // at 0.
  sockaddr_storage s{};
  if (text.find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
    v4->sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &v4->sin_addr), 1) << text;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
    v6->sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
  }
  return s;
}
// The result points into the argument. In Raw(At(...)) the temporary lives until the end of the
// full expression, so the pointer may be passed to a call but not kept in a variable.
const sockaddr* Raw(const sockaddr_storage& s) { return reinterpret_cast<const sockaddr*>(&s); }

// What the list writes, read back through a memory stream.
class Log {
 public:
  Log() : file_(open_memstream(&data_, &size_)) {}
  ~Log() {
    // Closing comes first because the stream may still write to the buffer; after that the buffer
    // is the caller's to free.
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // open_memstream brings data_ and size_ up to date only on a flush or close, and may move the
    // buffer as it grows, so the text is copied out after a flush.
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  // Both must be declared before file_: members are initialised in this order, and initialising
  // them later would overwrite what open_memstream stored.
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

TEST(PeerAllowList, MatchesPrefixesAtTheirBoundaries) {
  struct Case {
    const char* entry;
    const char* peer;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.3/32", "127.0.0.3", true},
      {"127.0.0.3/32", "127.0.0.2", false},
      {"127.0.0.3/32", "127.0.0.4", false},
      {"127.0.0.3", "127.0.0.3", true},  // no BITS: the one address
      {"127.0.0.3", "127.0.0.2", false},
      {"192.168.1.0/24", "192.168.1.255", true},
      {"192.168.1.0/24", "192.168.2.0", false},
      {"192.168.1.0/24", "192.168.0.255", false},
      {"192.168.1.77/24", "192.168.1.3", true},  // host bits beyond the prefix do not count
      {"10.0.0.0/31", "10.0.0.1", true},  // a boundary inside a byte
      {"10.0.0.0/31", "10.0.0.2", false},
      {"128.0.0.0/1", "255.1.1.1", true},
      {"128.0.0.0/1", "127.255.255.255", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // all of IPv4, none of IPv6
      {"127.0.0.3/32", "::ffff:127.0.0.3", true},  // IPv4-mapped peer on an IPv6 socket
      {"127.0.0.3/32", "::ffff:127.0.0.2", false},
      {"::ffff:10.0.0.0/104", "10.200.0.1", true},  // IPv4-mapped entry, IPv4 peer
      {"::ffff:10.0.0.0/104", "11.0.0.1", false},
      {"::1/128", "::1", true},
      {"::1/128", "::2", false},
      {"::1", "127.0.0.1", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::", false},
      {"2001:db8::/33", "2001:db8:7fff::", true},
      {"2001:db8::/33", "2001:db8:8000::", false},
      {"fe80::/10", "febf::1", true},
      {"fe80::/10", "fec0::1", false},
      {"::/0", "2001:db8::1", true},
      {"::/0", "192.0.2.1", true},  // IPv4 lies inside all of IPv6 as its mapped form
      {"any", "198.51.100.7", true},
      {"any", "2001:db8::7", true},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh list, since entries add up and an earlier one could admit a later
    // row's peer.
    PeerAllowList list("test");
    std::string error;
    ASSERT_TRUE(list.Add(c.entry, &error)) << c.entry << ": " << error;
    EXPECT_EQ(list.Allows(Raw(At(c.peer))), c.allowed) << c.entry << " vs " << c.peer;
  }
}

TEST(PeerAllowList, AnyOfSeveralEntriesAdmits) {
  PeerAllowList list("test");
  std::string error;
  ASSERT_TRUE(list.Add("10.0.0.0/8", &error));
  ASSERT_TRUE(list.Add("2001:db8::5", &error));
  EXPECT_TRUE(list.Allows(Raw(At("10.9.9.9"))));
  EXPECT_TRUE(list.Allows(Raw(At("2001:db8::5"))));
  EXPECT_FALSE(list.Allows(Raw(At("192.168.0.1"))));
  // A Unix socket address has no IP to compare, so neither entry can match it.
  sockaddr unix{};
  unix.sa_family = AF_UNIX;
  EXPECT_FALSE(list.Allows(&unix));
}

TEST(PeerAllowList, MalformedValuesAreRefusedAndLeaveTheListAsItWas) {
  // The prefix length is bare digits, without sign or space, up to 32 for IPv4 and 128 for IPv6.
  // ::1/1000000000000 does not fit in 32 bits, so a parser that wrapped around could mistake it
  // for a small length. The word "any" must be in lower case and takes no length.
  const char* malformed[] = {
      "",         "/8",         "any/8",       "ANY",          "localhost",    "1.2.3",
      "1.2.3.4/", "1.2.3.4/33", "1.2.3.4/-1",  "1.2.3.4/+8",   "1.2.3.4/8x",   "1.2.3.4/ 8",
      "1.2.3.4/8/8", "1.2.3.4/0008", " 1.2.3.4", "1.2.3.256",  "::1/129",      "::1/1000000000000",
      "fe80::1%lo",  "[::1]",      "1.2.3.4:80", "2001:db8::/",
  };
  for (const char* value : malformed) {
    PeerAllowList list("test");
    std::string error;
    EXPECT_FALSE(list.Add(value, &error)) << value;
    EXPECT_NE(error.find("--allow"), std::string::npos) << value << ": " << error;
    // Emptiness has a meaning of its own, as an empty list admits everyone, so a refused value
    // must not leave a partial entry behind.
    EXPECT_TRUE(list.empty()) << value;
  }
}

TEST(PeerAllowList, ListeningBeyondLoopbackNeedsAnAllowance) {
  struct Case {
    std::vector<const char*> entries;
    const char* address;
    bool mayListen;
    const char* logged;  // a piece of the one line written, or "" for none
  };
  const Case cases[] = {
      {{}, "127.0.0.1", true, ""},
      {{}, "127.255.0.9", true, ""},
      {{}, "::1", true, ""},
      {{}, "::ffff:127.0.0.1", true, ""},
      {{}, "0.0.0.0", false, "--allow 192.168.1.0/24, or serve everyone with --allow any"},
      {{}, "192.168.1.5", false, "not listening on 192.168.1.5"},
      {{}, "128.0.0.1", false, "not listening"},
      {{}, "::", false, "not listening on ::"},
      {{}, "::2", false, "not listening"},
      {{"192.168.1.0/24"}, "0.0.0.0", true, ""},
      {{"127.0.0.3/32"}, "127.0.0.1", true, ""},
      {{"any"}, "0.0.0.0", true, "warning: --allow any: everyone who reaches 0.0.0.0 may connect"},
      {{"any"}, "127.0.0.1", true, "warning: --allow any"},
  };
  for (const Case& c : cases) {
    Log log;
    PeerAllowList list("tool", log.file());
    std::string error;
    for (const char* e : c.entries) ASSERT_TRUE(list.Add(e, &error)) << e;
    EXPECT_EQ(list.MayListenOn(Raw(At(c.address))), c.mayListen) << c.address;
    std::string text = log.text();
    if (*c.logged == '\0') {
      EXPECT_EQ(text, "") << c.address;
    } else {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(text.rfind("tool: ", 0), 0u) << text;
      EXPECT_NE(text.find(c.logged), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      EXPECT_EQ(text.back(), '\n');
    }
  }
}

// F_GETFD changes nothing and fails on a closed descriptor. It tells only whether the number is in
// use, so ask before another open can take the same number.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(PeerAllowList, AdmitClosesRefusedPeersAndNamesEachAddressOncePerMinute) {
  Log log;
  // Starting 1000 s after the epoch keeps a default time point from looking like a recent one.
  auto now = steady_clock::time_point{} + seconds(1000);
  // The lambda holds `now` by reference, so adding to `now` moves the list's clock. `now` has to
  // outlive the list and is declared before it.
  PeerAllowList list("tool", log.file(), [&] { return now; });
  std::string error;
  ASSERT_TRUE(list.Add("127.0.0.3/32", &error));
  auto admit = [&](const char* peer) {
    // An eventfd can take the place of a connection because the peer's address is passed
    // separately. Admit closes it on refusal; after admission it stays the caller's to close.
    int fd = eventfd(0, EFD_CLOEXEC);
    bool admitted = list.Admit(fd, Raw(At(peer)));
    EXPECT_EQ(IsOpen(fd), admitted) << peer << ": a refused peer's descriptor is closed, only that";
    if (admitted) close(fd);
    return admitted;
  };
  const std::string refused2 = "tool: refused a connection from 127.0.0.2 (not in --allow)\n";
  const std::string refused4 = "tool: refused a connection from 127.0.0.4 (not in --allow)\n";

  EXPECT_TRUE(admit("127.0.0.3"));
  EXPECT_EQ(log.text(), "");
  EXPECT_FALSE(admit("127.0.0.2"));
  EXPECT_EQ(log.text(), refused2);
  now += seconds(59);
  EXPECT_FALSE(admit("127.0.0.2"));
  EXPECT_FALSE(admit("::ffff:127.0.0.2")) << "the same address, IPv4-mapped";
  EXPECT_EQ(log.text(), refused2) << "named once within the minute";
  EXPECT_FALSE(admit("127.0.0.4"));
  EXPECT_EQ(log.text(), refused2 + refused4) << "another address is named at once";
  now += seconds(1);
  EXPECT_FALSE(admit("127.0.0.2"));
  EXPECT_EQ(log.text(), refused2 + refused4 + refused2) << "named again a minute after";
  EXPECT_TRUE(admit("127.0.0.3"));
}

// The kernel resets a connection closed with bytes unread: the client's reset shows that
// Admit read nothing of what the refused peer sent.
TEST(PeerAllowList, ARefusedPeersBytesStayUnread) {
  ce::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.get(), 1), 0);
  // The address was bound with port 0, so the kernel chose the port, and this call reads it back
  // for the client.
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  ce::UniqueFd client(ce::testing::ConnectFrom(
      "127.0.0.2", "127.0.0.1:" + std::to_string(ntohs(address.sin_port))));
  ASSERT_TRUE(client.valid());
  ASSERT_EQ(send(client.get(), "CreateDir", 9, MSG_NOSIGNAL), 9);

  sockaddr_storage peer{};
  length = sizeof peer;
  int accepted = accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  pollfd arrived{accepted, POLLIN, 0};
  // The bytes must lie unread in the socket before Admit closes it; otherwise the client might see
  // an orderly end, with recv returning 0, instead of the reset.
  ASSERT_EQ(poll(&arrived, 1, 10000), 1);
  Log log;
  PeerAllowList list("tool", log.file());
  std::string error;
  ASSERT_TRUE(list.Add("127.0.0.3/32", &error));
  EXPECT_FALSE(list.Admit(accepted, reinterpret_cast<sockaddr*>(&peer)));
  char byte;
  EXPECT_EQ(recv(client.get(), &byte, 1, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_EQ(log.text(), "tool: refused a connection from 127.0.0.2 (not in --allow)\n");
}

TEST(PeerAllowList, AnEmptyListAdmitsEveryone) {
  Log log;
  PeerAllowList list("tool", log.file());
  int fd = eventfd(0, EFD_CLOEXEC);
  // In this state the limit lies in MayListenOn, which permits only loopback when there are no
  // entries. Admit itself turns nobody away.
  EXPECT_TRUE(list.Admit(fd, Raw(At("127.0.0.2"))));
  EXPECT_TRUE(IsOpen(fd));
  close(fd);
  EXPECT_EQ(log.text(), "");
}

// A flood from many addresses: the list forgets those named over a minute ago, and only those.
TEST(PeerAllowList, ForgettingKeepsAddressesNamedWithinTheMinute) {
  Log log;
  auto now = steady_clock::time_point{} + seconds(1000);
  PeerAllowList list("tool", log.file(), [&] { return now; });
  std::string error;
  ASSERT_TRUE(list.Add("10.0.0.1", &error));
  auto refuse = [&](uint32_t i) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(0xC0A80000u + i);  // 192.168.x.y
    // The refusal closes the eventfd, so the 400 rounds do not pile up descriptors.
    EXPECT_FALSE(list.Admit(eventfd(0, EFD_CLOEXEC), reinterpret_cast<const sockaddr*>(&v4)));
  };
  auto lines = [&] {
    std::string text = log.text();
    return std::count(text.begin(), text.end(), '\n');
  };
  refuse(9999);
  now += seconds(50);
  for (uint32_t i = 0; i < 400; ++i) refuse(i);  // enough to make the list forget
  // One line for 9999 at 0 s and one for each of the 400 addresses at 50 s. At 55 s, 9999 is still
  // remembered and adds nothing; at 60 s it is named again, which makes 402.
  ASSERT_EQ(lines(), 401);
  now += seconds(5);
  refuse(9999);
  EXPECT_EQ(lines(), 401) << "an address named 55 s ago stays remembered";
  now += seconds(5);
  refuse(9999);
  EXPECT_EQ(lines(), 402) << "an address named a minute ago is named again";
}

}  // namespace
