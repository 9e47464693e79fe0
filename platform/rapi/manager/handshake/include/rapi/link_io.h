#pragma once
// The handshake's few moves on a descriptor, each bounded by its limit: little-endian numbers
// read and written whole, and a TCP connection made within a deadline.
//
// Threads: any; nothing is shared.

#include <netinet/in.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "ce/deadline.h"
#include "ce/descriptor_io.h"
#include "ce/unique_fd.h"

namespace rapi::link {

ce::IoResult ReadU32(int fd, uint32_t* value, ce::IoLimit limit);
ce::IoResult ReadU16(int fd, uint16_t* value, ce::IoLimit limit);
ce::IoResult WriteU32s(int fd, std::initializer_list<uint32_t> values, ce::IoLimit limit);
ce::IoResult WriteU16(int fd, uint16_t value, ce::IoLimit limit);

// "the peer closed the connection", "no answer in time", or the errno's text.
std::string IoText(const ce::IoResult& result);

// A connected TCP socket to `to` (close-on-exec, blocking), bound first to `from` when it is
// given (port 0: any), and out of `interface` alone when that is named; invalid with *error set
// when it could not be made by `deadline`.
ce::UniqueFd ConnectTcp(const sockaddr_in& to, const sockaddr_in* from, ce::Deadline deadline,
                        int* error, const std::string& interface = {});

}  // namespace rapi::link
