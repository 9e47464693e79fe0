#pragma once
// What one PC may hold on the simulated terminal, so that one peer holds only itself: the
// files a connection holds open are descriptors, and every connection is a thread. With the
// default 1024 descriptors a process may hold, every connection at its cap still fits.

#include <chrono>
#include <cstddef>

namespace rapi::terminal {

// Open files, processes and registry keys together, per connection.
inline constexpr size_t kMaxHandlesPerConnection = 50;
// Connections served at once; the next one is closed at once until one ends.
inline constexpr size_t kMaxConnections = 16;
// A connection that sends no whole request in this long is closed (--idle-timeout).
inline constexpr std::chrono::milliseconds kDefaultIdleTimeout{60000};

}  // namespace rapi::terminal
