// A program that asks the link manager for a session, as the installer's library will:
// link_session_probe SOCKET SELECTOR LINE sends LINE on the session it was handed and prints
// the device's answer. Exit codes: 0 answered, 1 no session or no answer.

#include <cstdio>
#include <string>

#include "ce/descriptor_io.h"
#include "rapi/link_client.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: link_session_probe SOCKET SELECTOR LINE\n");
    return 64;
  }
  const ce::Deadline deadline = ce::Deadline::After(std::chrono::seconds(20));
  rapi::link::ClientSession session;
  std::string why;
  if (!rapi::link::OpenDeviceSession(argv[1], argv[2], deadline, &session, &why)) {
    std::fprintf(stderr, "no session: %s\n", why.c_str());
    return 1;
  }
  std::string line = std::string(argv[3]) + "\n";
  if (!ce::WriteAll(session.socket.get(), line, ce::IoLimit::Until(deadline)).done()) return 1;
  std::string answer;
  char c;
  while (ce::ReadExact(session.socket.get(), std::span<uint8_t>(reinterpret_cast<uint8_t*>(&c), 1),
                       ce::IoLimit::Until(deadline)).done() && c != '\n') {
    answer.push_back(c);
  }
  std::printf("%s\t%s\t%s\n", session.dialect.c_str(), session.name.c_str(), answer.c_str());
  return 0;
}
