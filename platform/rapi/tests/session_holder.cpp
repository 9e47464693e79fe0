// A second program on librapi for the tests: takes a session on the device the settings name,
// holds FILE open without sharing, says "holding" on standard output, and lets go once a line
// comes on standard input. Exit code 0 when every call succeeded.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "rapi/rapi.h"
#include "rapi/wire/text.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  auto path = rapi::wire::Utf8ToUnits(argv[1]);
  if (!path) return 64;
  RapiInit init{sizeof(RapiInit), 0, 0};
  if (CeRapiInitEx(&init) < 0) return 1;
  pollfd p{static_cast<int>(init.heRapiInit), POLLIN, 0};
  uint64_t count = 0;
  if (poll(&p, 1, 10000) != 1 || read(p.fd, &count, sizeof count) != sizeof count || init.hrRapiInit != 0) return 1;
  uint32_t file = CeCreateFile(path->c_str(), rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0);
  if (file == rapi::kInvalidHandle) return 2;
  uint32_t written = 0;
  if (!CeWriteFile(file, argv[1], 1, &written, nullptr)) return 3;
  std::printf("holding\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  int rc = CeCloseHandle(file) ? 0 : 4;
  CeRapiUninit();
  return rc;
}
