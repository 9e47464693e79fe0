#pragma once
// The fleet front of orvel-installer: --install or --check onto several terminals at once, one
// worker process per terminal, each with its own Remote API connection.

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/twou_array.h"

namespace installer {

class RapiModule;

// Workers at once unless told otherwise: enough to hide each terminal's round trips, few
// enough to leave the PC responsive.
inline constexpr int kDefaultFleetJobs = 8;
inline constexpr int kMaxFleetJobs = 64;

struct FleetOptions {
  std::string model;
  std::vector<std::string> devices;  // each as the link manager is asked for it
  int jobs = kDefaultFleetJobs;
  bool json = false;
};

// Progress on standard error, the summary on standard output. 0 when every terminal was
// installed, 1 otherwise (the model's distribution folder missing included).
// `library` is the loaded Remote API library; each worker uses it in its own process.
int RunFleetInstall(const FleetOptions& options, const std::filesystem::path& exeDir, const TwouArray& models,
                    const RapiModule* library);

// Which terminals are present, on standard output. 0 when all are, 1 otherwise.
int RunFleetCheck(const FleetOptions& options, const RapiModule* library);

}  // namespace installer
