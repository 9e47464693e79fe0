/*
 * Tests the conversion of network endpoints to and from text: splitting HOST:PORT under rules
 * chosen by the caller, building and printing IPv4 socket addresses, and resolving names. It also
 * covers opening a loopback listener and wording errno values. The larger sets of cases are tables
 * in which an empty optional or a null pointer stands for a refusal. FormatIpv4 is the yardstick
 * in several tests, so a mistake in it would show up in more than one.
 */
#include "ce/host_port.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "ce/errno_text.h"
#include "ce/tcp_listener.h"

namespace {

using ce::HostPortRules;

const HostPortRules kPortRequired{};
const HostPortRules kListener{std::nullopt, true};
const HostPortRules kDefault2000{2000, false};
const HostPortRules kDefault2000OrZero{2000, true};

TEST(HostPort, FormsTakenAndRefused) {
  struct Case {
    const char* text;
    const HostPortRules* rules;
    std::optional<std::pair<std::string, int>> expected;
  };
  using P = std::pair<std::string, int>;
  // A colon with nothing after it differs from no colon: "h:" is refused even where a default port
  // exists. The host part is not judged at this stage, so ":80" yields an empty host.
  const Case cases[] = {
      {"127.0.0.1:5679", &kPortRequired, P{"127.0.0.1", 5679}},
      {"127.0.0.1", &kPortRequired, std::nullopt},
      {"127.0.0.1", &kDefault2000, P{"127.0.0.1", 2000}},
      {"peer.example", &kDefault2000, P{"peer.example", 2000}},
      {"h:65535", &kDefault2000, P{"h", 65535}},
      {"h:65536", &kDefault2000, std::nullopt},
      {"h:99999999999999999999", &kDefault2000, std::nullopt},
      {"h:0", &kDefault2000, std::nullopt},
      {"h:0", &kDefault2000OrZero, P{"h", 0}},
      {"127.0.0.1:0", &kListener, P{"127.0.0.1", 0}},
      {"127.0.0.1:0", &kPortRequired, std::nullopt},
      {"h:", &kDefault2000, std::nullopt},
      {"h:+80", &kDefault2000, std::nullopt},
      {"h: 80", &kDefault2000, std::nullopt},
      {"h:-1", &kDefault2000, std::nullopt},
      {"h:80x", &kDefault2000, std::nullopt},
      {":80", &kPortRequired, P{"", 80}},
      {"::1:80", &kPortRequired, P{"::1", 80}},  // the last colon splits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ce::ParseHostPort(c.text, *c.rules);
    // This has to be fatal: the lines below dereference `expected`, which is empty if the parser
    // accepted a text that should be refused.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->host, c.expected->first);
      EXPECT_EQ(got->port, c.expected->second);
    }
  }
}

TEST(HostPort, DottedIpv4OnlyAndBackToText) {
  sockaddr_in address{};
  ASSERT_TRUE(ce::Ipv4Address({"10.1.2.3", 2000}, &address));
  EXPECT_EQ(address.sin_family, AF_INET);
  EXPECT_EQ(ce::FormatIpv4(address), "10.1.2.3:2000");
  // Four dotted numbers are required. "localhost" would need a lookup, "10.1.2" is a short form
  // that inet_aton would take, and an empty host does not stand for the any address.
  for (const char* host : {"localhost", "10.1.2", "", "::1"}) {
    sockaddr_in untouched{};
    EXPECT_FALSE(ce::Ipv4Address({host, 80}, &untouched)) << host;
  }
}

TEST(HostPort, ResolveIpv4NamesDottedTextAndTheAnyAddress) {
  struct Case {
    const char* host;
    const char* port;
    int flags;
    const char* expected;  // FormatIpv4, or nullptr when resolving fails
  };
  // Without a service the port comes out as 0. A null host with AI_PASSIVE gives the any address,
  // and AI_NUMERICSERV makes a port that is not a number fail instead of being looked up as a
  // service name.
  const Case cases[] = {
      {"localhost", nullptr, 0, "127.0.0.1:0"},
      {"127.0.0.1", "2000", 0, "127.0.0.1:2000"},
      {nullptr, "2000", AI_PASSIVE | AI_NUMERICSERV, "0.0.0.0:2000"},
      {"localhost", nullptr, AI_NUMERICHOST, nullptr},  // a name where dotted text is asked
      {"127.0.0.1", "qdx", AI_NUMERICSERV, nullptr},
  };
  for (const Case& c : cases) {
    // Nulls are replaced first, since building a std::string from a null pointer is undefined.
    SCOPED_TRACE(std::string(c.host ? c.host : "(any)") + " " + (c.port ? c.port : "(none)"));
    sockaddr_in address{};
    const int code = ce::ResolveIpv4(c.host, c.port, c.flags, &address);
    if (c.expected == nullptr) {
      EXPECT_NE(code, 0);
    } else {
      // The code is one of getaddrinfo's, not an errno value, hence gai_strerror.
      ASSERT_EQ(code, 0) << gai_strerror(code);
      EXPECT_EQ(ce::FormatIpv4(address), c.expected);
    }
  }
}

TEST(TcpListener, LoopbackOnAFreePortAndAPortTakenAlready) {
  ce::TcpListener first = ce::ListenOnLoopback();
  ASSERT_TRUE(first.fd.valid()) << ce::ErrnoText(first.error);
  EXPECT_NE(first.port(), 0);
  EXPECT_EQ(ce::FormatIpv4(first.bound), "127.0.0.1:" + std::to_string(first.port()));

  ce::UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The kernel completes the connection into the backlog without an accept, so success shows that
  // the socket listens and is not merely bound.
  ASSERT_EQ(connect(client.get(), reinterpret_cast<const sockaddr*>(&first.bound), sizeof first.bound), 0);

  // `first` still holds the port, so a second listener on it has to fail, and the cause is read
  // from the result instead of errno.
  ce::TcpListener second = ce::ListenOnLoopback(first.port());
  EXPECT_FALSE(second.fd.valid());
  EXPECT_EQ(second.error, EADDRINUSE);
}

TEST(ErrnoText, NamesTheCauseWhateverTheValue) {
  EXPECT_EQ(ce::ErrnoText(ECONNREFUSED), "Connection refused");
  EXPECT_EQ(ce::ErrnoText("send failed", EPIPE), "send failed: Broken pipe");
  // A number that has no message still gives a text with the number in it.
  EXPECT_EQ(ce::ErrnoText(99999), "Unknown error 99999");
}

}  // namespace
