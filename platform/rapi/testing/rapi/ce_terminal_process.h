#pragma once
// A real ce-terminal for one test or benchmark, on the former private framing: started on a
// free loopback port with its own root folder, stopped with SIGTERM when the object goes.

#include <filesystem>
#include <string>
#include <vector>

#include "rapi/spawned_program.h"

namespace rapi::testing {

class CeTerminalProcess : public SpawnedProgram {
 public:
  // `program` is the ce-terminal executable; its standard error goes to `log`.
  CeTerminalProcess(const std::string& program, const std::filesystem::path& root,
                    const std::vector<std::string>& extra, const std::filesystem::path& log)
      : SpawnedProgram(Args(program, root, extra), log) {}

  const std::string& endpoint() const { return readyLine(); }

 private:
  static std::vector<std::string> Args(const std::string& program, const std::filesystem::path& root,
                                       const std::vector<std::string>& extra) {
    std::vector<std::string> args = {program, "--root", root.string(), "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

}  // namespace rapi::testing
