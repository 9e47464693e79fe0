#pragma once
// The addresses the window opens: fixed paths on the vendor's site, one host for all.

#include <string>

namespace installer {

inline constexpr const char* kSiteRoot = "https://orvel.example";

inline constexpr const char* kSupportPath = "/support/";
inline constexpr const char* k1CPath = "/1c/";
inline constexpr const char* kQuestionPath = "/fform/";
inline constexpr const char* kActiveSyncPath = "/support/files/activesync.rar";
inline constexpr const char* kWmdcPath = "/support/files/windows-mobile-device-center.zip";

inline std::string SiteAddress(const char* path) { return std::string(kSiteRoot) + path; }

}  // namespace installer
