/*
 * Turns endpoint text into IPv4 addresses and back, and moves length-prefixed frames whole over a
 * socket, with a short read or write reported as failure.
 */
#include "rapi_socket_io.h"

#include "ce/descriptor_io.h"
#include "ce/host_port.h"
#include "rapi_wire.h"

namespace rapi {

bool ParseEndpoint(std::string_view text, sockaddr_in* address) {
  auto endpoint = ce::ParseHostPort(text, {.defaultPort = std::nullopt, .zeroPort = true});
  if (!endpoint) return false;
  if (endpoint->host == "localhost") endpoint->host = "127.0.0.1";
  return ce::Ipv4Address(*endpoint, address);
}

std::string FormatEndpoint(const sockaddr_in& address) { return ce::FormatIpv4(address); }

long RecvFrame(int fd, std::span<uint8_t> buffer) {
  uint8_t length[wire::kLengthSize];
  if (!ce::ReadExact(fd, length).done()) return -1;
  uint32_t size = wire::GetLE32(length);
  // Checked before reading, so the body cannot overrun the buffer. The oversized body stays
  // unread, which leaves the stream out of step.
  if (size > buffer.size()) return -1;
  if (!ce::ReadExact(fd, buffer.first(size)).done()) return -1;
  return static_cast<long>(size);
}

bool SendFrame(int fd, std::span<uint8_t> buffer, size_t bodySize) {
  wire::PutLE32(buffer.data(), static_cast<uint32_t>(bodySize));
  return ce::WriteAll(fd, buffer.first(wire::kLengthSize + bodySize)).done();
}

}  // namespace rapi
