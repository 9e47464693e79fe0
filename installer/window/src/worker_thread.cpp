/*
 * Turns the exception of a failed thread start into false, with `into` left as it was.
 */
#include "worker_thread.h"

#include <system_error>

namespace installer {

bool SpawnWorker(std::thread& into, std::function<void()> body, std::string_view) {
  try {
    // `into` must not be joinable here: assigning over a joinable thread terminates the program.
    into = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace installer
