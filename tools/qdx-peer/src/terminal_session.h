#pragma once
// The commands of `qdx-peer drive`, each a short series of requests on one link. Terminal paths
// and texts are given in UTF-8 and travel in the terminal's ANSI code page.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange/message_codec.h"
#include "peer_link.h"
#include "exchange/transfer_window.h"

namespace qdx::peer {

// Why a terminal gives no length: a file of 4 GiB or more has none on the exchange.
inline constexpr char kNoLengthWhy[] = " (a file of 4 GiB or more, which no 32-bit length carries, has none)";

// Entries of one listing before ls and get PATTERN give up (--max-entries), as qdx-host's ls.
constexpr long long kDefaultMaxEntries = 1000000;

// What one command needs: its name and its arguments.
struct Command {
  std::string name;
  std::vector<std::string> args;
  bool recursive = false;  // put -r
};

// Arguments each command takes; -1 for an unknown name. For get and put, the least.
int ArgumentCount(const std::string& name);

// The commands in WORDS from FROM on. get and put take their two paths whatever they are, and
// then every further word up to the next command's name (the last is the target folder);
// put takes -r first. False with *problem for a wrong command line.
bool ParseCommands(const std::vector<std::string>& words, size_t from, std::vector<Command>* out,
                   std::string* problem);

class TerminalSession {
 public:
  // A command of `drive`: its name, the arguments it takes (for get and put, the least) and
  // its handler. ArgumentCount, ParseCommands and Run read this one table.
  struct CommandEntry {
    const char* name;
    int arguments;
    bool (TerminalSession::*run)(const Command& command, std::string* error);
  };
  // NAME's entry, or nullptr.
  static const CommandEntry* Find(const std::string& name);

  // `windowBytes`: the cap on bytes in flight in get and put (file_copy.h). `maxEntries`: ls
  // and get PATTERN give up after that many entries of a listing that goes on.
  explicit TerminalSession(PeerLink& link, uint32_t windowBytes = kDefaultWindowBytes,
                           long long maxEntries = kDefaultMaxEntries, bool forceLongNames = false)
      : link_(link), windowBytes_(windowBytes), maxEntries_(maxEntries), forceLongNames_(forceLongNames) {}

  // "CONNECT", expecting "OK".
  bool Greet();
  // Runs one command; on failure *error says which request failed and why.
  bool Run(const Command& command, std::string* error);
  // "Disconnect", expecting 01 00 00 00.
  bool Farewell(std::string* error);

 private:
  static const CommandEntry kCommands[];

  // Sends the request built by `build` after the command name and waits for its answer.
  bool Call(const char* command, const std::function<void(MessageWriter&)>& build,
            std::string* error);
  uint32_t Result() const;
  bool Failed(const char* command, const std::string& why, std::string* error) const;

  bool OpenRemote(const std::string& remote, uint32_t* handle, std::string* error);
  void CloseRemote(uint32_t handle);
  bool Simple(const char* command, const std::vector<std::string>& texts, const char* meaning,
              std::string* error);

  // The commands' handlers.
  bool List(const Command& c, std::string* error);
  bool Copy(const Command& c, std::string* error);
  bool Remove(const Command& c, std::string* error);
  bool Move(const Command& c, std::string* error);
  bool Length(const Command& c, std::string* error);
  bool Trim(const Command& c, std::string* error);
  bool Version(const Command& c, std::string* error);
  bool Free(const Command& c, std::string* error);
  bool GetFuture(const Command& c, std::string* error);
  bool SetFuture(const Command& c, std::string* error);
  bool Print(const Command& c, std::string* error);
  bool Clear(const Command& c, std::string* error);

  PeerLink& link_;
  uint32_t windowBytes_;
  long long maxEntries_;
  bool forceLongNames_;
};

// UTF-8 to the terminal's code page; false with *error for text it cannot carry.
bool ToTerminalText(const std::string& utf8, std::string* ansi, std::string* error);

}  // namespace qdx::peer
