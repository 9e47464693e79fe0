/*
 * Collects endpoints from the command line and from files into one list without duplicates. Both
 * ways in go through AddOne, which compares canonical forms but stores the text as the user wrote
 * it. The first error stops the call, and endpoints accepted before it stay in the list.
 */
#include "endpoint_list.h"

#include <fstream>

#include "rapi_socket_io.h"

namespace installer {
namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r";
  size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Address and port as the library reads them, so "localhost:5679" and "127.0.0.1:5679" match.
bool Canonical(std::string_view text, std::string* canonical) {
  sockaddr_in address{};
  if (!rapi::ParseEndpoint(text, &address) || address.sin_port == 0) return false;
  *canonical = rapi::FormatEndpoint(address);
  return true;
}

}  // namespace

bool EndpointValid(std::string_view text) {
  std::string ignored;
  return Canonical(text, &ignored);
}

bool EndpointList::Add(std::string_view text, std::string* error) { return AddOne(text, "", error); }

bool EndpointList::AddOne(std::string_view text, const std::string& where, std::string* error) {
  std::string canonical;
  if (!Canonical(text, &canonical)) {
    *error = where + "not an endpoint ADDR:PORT (numeric IPv4 address or localhost, port 1-65535): \"" +
             std::string(text) + "\"";
    return false;
  }
  // The three vectors grow together, so index i means the same endpoint in each of them.
  for (size_t i = 0; i < canonical_.size(); ++i) {
    if (canonical_[i] == canonical) {
      // Two deployments at once onto one terminal would write the same files.
      *error = where + "terminal " + std::string(text) + " is listed twice" +
               (origins_[i].empty() ? std::string() : " (first at " + origins_[i] + ")");
      return false;
    }
  }
  endpoints_.emplace_back(text);
  canonical_.push_back(std::move(canonical));
  // `where` ends in ": ", and those two characters are cut off: "fleet.txt:3: " is kept as
  // "fleet.txt:3".
  origins_.push_back(where.empty() ? std::string() : where.substr(0, where.size() - 2));
  return true;
}

bool EndpointList::AddFile(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  std::ifstream in(file);
  // On Linux a directory can be opened as a stream and fails at the first read, so it is ruled out
  // by name here.
  if (!in || std::filesystem::is_directory(file, ec)) {
    *error = "cannot read the endpoints file " + file.string();
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = line;
    text = Trim(text.substr(0, text.find('#')));
    if (text.empty()) continue;
    if (!AddOne(text, file.string() + ":" + std::to_string(number) + ": ", error)) return false;
  }
  // getline ends the loop at the end of the file and on a read error alike; bad() tells the error
  // apart.
  if (in.bad()) {
    *error = "cannot read the endpoints file " + file.string();
    return false;
  }
  return true;
}

}  // namespace installer
