#pragma once
// How the window's workers get a thread: a failure to create one is a result, not an exception.
// Tests swap the spawner to make a start fail.

#include <functional>
#include <string_view>
#include <thread>

namespace installer {

// Starts `body` on `into`; false when no thread could be made. `worker` names the class.
using WorkerSpawner = std::function<bool(std::thread& into, std::function<void()> body, std::string_view worker)>;

bool SpawnWorker(std::thread& into, std::function<void()> body, std::string_view worker);

}  // namespace installer
