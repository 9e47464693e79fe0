// What each program says to a wrong command line: one line naming the problem and pointing at
// --help, exit code 64, and nothing done. And --version, one line from the build.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/temp_dir.h"
#include "ce/child_process.h"

#ifndef QDX_HOST_PROGRAM
// Runs the built programs as child processes and compares exit code, standard error and standard
// output word for word. The build passes in a path for each program; one it leaves out falls back
// to an empty path, which the tests take as not built and pass over. Most checks go through one
// table of programs and one helper that composes the expected refusal, so a change to the wording
// of a message has to be matched here.
#define QDX_HOST_PROGRAM ""
#endif
#ifndef QDX_PEER_PROGRAM
#define QDX_PEER_PROGRAM ""
#endif
#ifndef CE_TERMINAL_PROGRAM
#define CE_TERMINAL_PROGRAM ""
#endif
#ifndef ORVEL_INSTALLER_PROGRAM
#define ORVEL_INSTALLER_PROGRAM ""
#endif
#ifndef ORVELINSTALLER_PROGRAM
#define ORVELINSTALLER_PROGRAM ""
#endif
#ifndef CPANEL_PROGRAM
#define CPANEL_PROGRAM ""
#endif
#ifndef OSTRIVEL_PROGRAM
#define OSTRIVEL_PROGRAM ""
#endif
#ifndef LINK_RELAY_PROGRAM
#define LINK_RELAY_PROGRAM ""
#endif
#ifndef RAPI_LINK_MANAGER_PROGRAM
#define RAPI_LINK_MANAGER_PROGRAM ""
#endif

namespace {

// The name is what the program prints before its messages and in its version line, and also the
// key Find looks for, so it must match the program's own spelling, capitals included.
struct Program {
  std::string name;
  std::string path;
};

// Also the list walked for the version check. link-relay stays out of it: its refusals go on with
// the usage text, so it has a test of its own.
const std::vector<Program> kPrograms = {
    {"qdx-host", QDX_HOST_PROGRAM},         {"qdx-peer", QDX_PEER_PROGRAM},
    {"ce-terminal", CE_TERMINAL_PROGRAM},   {"orvel-installer", ORVEL_INSTALLER_PROGRAM},
    {"OrvelInstaller", ORVELINSTALLER_PROGRAM}, {"cpanel", CPANEL_PROGRAM},
    {"Ostrivel", OSTRIVEL_PROGRAM},         {"rapi-link-manager", RAPI_LINK_MANAGER_PROGRAM},
};

// The problem is the middle of the refusal, without the program's name in front or the pointer to
// --help behind; ExpectOneLineRefusal adds both.
struct Case {
  std::vector<std::string> args;
  std::string problem;
};

// A listener nobody should reach: qdx-host's checks come before it connects.
class Listener {
 public:
  Listener() {
    // Close-on-exec keeps the listening socket out of the child programs started while it is open.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one and tests can run side by side.
    // getsockname then reads the chosen port back for the endpoint text.
    socklen_t n = sizeof a;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), n), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    endpoint_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  ~Listener() { close(fd_); }
  const std::string& endpoint() const { return endpoint_; }
  // A connection waiting in the backlog makes the listening socket readable, so nothing has to be
  // accepted. The zero timeout returns at once; the question makes sense only after the child has
  // exited.
  bool Reached() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  std::string endpoint_;
};

void ExpectOneLineRefusal(const Program& program, const Case& c) {
  std::vector<std::string> argv = {program.path};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  ce::testing::Child run(argv);
  // The captured streams are compared only after the child has ended.
  int code = run.Wait();
  std::string shown = program.name;
  for (const auto& a : c.args) shown += " " + a;
  EXPECT_EQ(code, 64) << shown << "\n" << run.err;
  // The whole text must match, final newline included. For qdx-host and "ls takes one pattern"
  // that is "qdx-host: ls takes one pattern (see --help)". A second line or an extra warning would
  // fail the test.
  EXPECT_EQ(run.err, program.name + ": " + c.problem + " (see --help)\n") << shown;
  EXPECT_EQ(run.out, "") << shown;
}

// Throws for an unknown name, so a misspelt one fails the test instead of passing for a program
// that was not built.
const Program& Find(const std::string& name) {
  for (const Program& p : kPrograms) {
    if (p.name == name) return p;
  }
  throw std::logic_error(name);
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself.
#define SKIP_UNLESS_BUILT(program) \
  if (program.path.empty()) GTEST_SKIP() << program.name << " is not in this build"

TEST(CommandLine, QdxHostRefusesBeforeConnecting) {
  const Program& host = Find("qdx-host");
  SKIP_UNLESS_BUILT(host);
  Listener peer;
  const std::string at = peer.endpoint();
  // Several rows fix how words are paired. An option takes the next word as its value even if it
  // looks like an option: in "--root --peer" the peer is the value of --root, so no peer is given.
  // A repeated option is still checked, so a good --peer followed by one with port 70000 is
  // refused. A sign is not accepted in a port, hence the refusal of "+80". Rows that name the
  // listener's endpoint would reach it if a check came too late.
  const Case cases[] = {
      {{}, "expected the subcommand \"serve\", \"put\", \"get\", \"ls\" or \"call\""},
      {{"push", "a", "b", "--peer", at}, "expected the subcommand \"serve\", \"put\", \"get\", \"ls\" or \"call\""},
      {{"serve", "--frob", "x", "--peer", at}, "unknown option --frob"},
      {{"serve", "--peer"}, "--peer needs a value"},
      {{"serve", "--peer", "127.0.0.1:70000"}, "bad port in 127.0.0.1:70000"},
      {{"serve", "--peer", "127.0.0.1:+80"}, "bad port in 127.0.0.1:+80"},
      {{"serve", "--peer", at, "--peer", "127.0.0.1:70000"}, "bad port in 127.0.0.1:70000"},
      {{"serve", "--root", "--peer"}, "--peer, --serial or --infrared is required"},
      {{"serve", "stray", "--peer", at}, "unknown option stray"},
      {{"select-bt", "--bt-device"}, "--bt-device needs a value"},
      {{"ls", "x", "--peer", "127.0.0.1:"}, "bad port in 127.0.0.1:"},
      {{"serve", "--peer", at, "--timeout", "soon"}, "--timeout takes milliseconds"},
      {{"serve", "--root", "."}, "--peer, --serial or --infrared is required"},
      {{"serve", "--serial"}, "--serial needs a value"},
      {{"serve", "--serial", "COM0"}, "--serial takes COM1 to COM9 or a device path, got \"COM0\""},
      {{"serve", "--peer", at, "--infrared"}, "--peer, --serial, --infrared and --bt-file are alternatives"},
      {{"ls", "\\*"}, "--peer is required"},
      {{"put", "only-one", "--peer", at}, "put takes two paths"},
      {{"get", "a", "b", "--peer", at, "--frob"}, "unknown option --frob"},
      {{"ls", "--peer", at}, "ls takes one pattern"},
      {{"ls", "-x", "y", "--peer", at}, "ls takes one pattern"},
      // After "--" every word is a path or an argument, whatever it looks like.
      {{"ls", "--peer", at, "--", "x", "--root"}, "ls takes one pattern"},
      {{"call", "RemExistFile", "--", "-h", "--peer", at}, "--peer is required"},
      {{"ls", "x", "--peer=" + at, "--max-entries=0"}, "--max-entries takes a count"},
      {{"ls", "x", "--peer=127.0.0.1:70000"}, "bad port in 127.0.0.1:70000"},
      {{"ls", "x", "--verbose=1", "--peer", at}, "--verbose takes no value"},
      {{"serve", "--peer=127.0.0.1:+80"}, "bad port in 127.0.0.1:+80"},
      {{"ls", "x", "--root", "--peer"}, "--peer is required"},
      {{"ls", "x", "--peer", at, "--max-entries"}, "--max-entries needs a value"},
      {{"ls", "x", "--peer", at, "--max-entries", "0"}, "--max-entries takes a count"},
      {{"call", "--peer", at}, "call needs a function name"},
      {{"call", "RemExistFile", "--peer", at}, "RemExistFile takes 1 argument(s)"},
      {{"call", "RemPrintMessage", "1", "2", "--peer", at}, "RemPrintMessage takes 3 argument(s)"},
      {{"call", "RemSeekFile", "first", "0", "--peer", at}, "first is not a number"},
      {{"call", "RemReadFile", "1", "99999999", "--peer", at}, "99999999 is not a count from 0 to 2097152"},
      {{"call", "RemNoSuchFunction", "--peer", at}, "unknown function RemNoSuchFunction"},
  };
  for (const Case& c : cases) {
    ExpectOneLineRefusal(host, c);
    // Asked after each row, so the message tells which command line got through to the peer.
    EXPECT_FALSE(peer.Reached()) << c.problem;
  }
}

// A file qdx-peer cannot send, or cannot fetch into, fails at once, before it listens for a terminal (--wait 30
// would otherwise hold it half a minute).
TEST(CommandLine, QdxPeerChecksALoneFileToCopyBeforeWaiting) {
  const Program& peer = Find("qdx-peer");
  SKIP_UNLESS_BUILT(peer);
  ce::testing::TempDir dir;
  const std::string missing = (dir / "missing.txt").string();
  // The expected text after the name of the command and its paths; these refusals have no pointer
  // to --help.
  const struct {
    std::string source;
    std::string problem;
  } cases[] = {
      {missing, "cannot read " + missing + ": No such file or directory"},
      {dir.path().string(), dir.path().string() + " is not a regular file"},
  };
  for (const auto& c : cases) {
    // Port 0 asks for any free port, so the listening address itself cannot be the reason for a
    // failure.
    ce::testing::Child run({peer.path, "drive", "--listen", "127.0.0.1:0", "--wait", "30", "put",
                             c.source, "\\FlashDisk\\x.txt"});
    // The exit code is 1, not 64: the command line is well formed, and it is the file that cannot
    // be used.
    EXPECT_EQ(run.Wait(), 1) << run.err;
    EXPECT_EQ(run.err, "qdx-peer: put " + c.source + " \\FlashDisk\\x.txt: " + c.problem + "\n");
  }
  // A lone file to fetch into a folder that is not there, the same.
  const std::string target = (dir / "none" / "x.txt").string();
  ce::testing::Child get({peer.path, "drive", "--listen", "127.0.0.1:0", "--wait", "30", "get", "\\x.txt", target});
  EXPECT_EQ(get.Wait(), 1) << get.err;
  EXPECT_EQ(get.err, "qdx-peer: get \\x.txt " + target + ": cannot write " + target + ": No such file or directory\n");
}

TEST(CommandLine, EachProgramNamesTheProblemInOneLine) {
  // Words are judged from left to right: "--bogus --help" reports the unknown word and shows no
  // help. In qdx-peer, options belong before the commands, so "ls x --wait 5" is refused for its
  // place, not its value. There "print -h trim \a -1" prints the text "-h", and the refusal comes
  // from trim. Limits are probed just past the edge: 33 bits for IPv4, 129 for IPv6, 64 jobs named
  // in the message, and 86401 seconds for --wait.
  const std::vector<std::pair<std::string, std::vector<Case>>> tables = {
      {"qdx-peer",
       {{{}, "expected the subcommand \"drive\" or \"serve\""},
        {{"drive"}, "no commands given"},
        {{"drive", "--frob", "ls", "x"}, "unknown option --frob"},
        {{"drive", "--wait", "soon", "ls", "x"}, "--wait takes seconds"},
        {{"drive", "--window", "lots", "ls", "x"}, "--window takes bytes"},
        {{"drive", "--max-entries", "0", "ls", "x"}, "--max-entries takes a count"},
        {{"drive", "--max-entries"}, "--max-entries needs a value"},
        {{"drive", "--wait", "5", "--wait", "soon", "ls", "x"}, "--wait takes seconds"},
        {{"drive", "--wait", "--timeout", "ls", "x"}, "--wait takes seconds"},
        {{"drive", "--timeout", "0", "ls", "x"}, "--timeout takes a positive number of seconds"},
        {{"drive", "--listen"}, "--listen needs a value"},
        {{"drive", "--", "--frob"}, "unknown command \"--frob\""},
        {{"drive", "ls", "x", "--frob"}, "unknown option --frob"},
        {{"drive", "ls", "x", "--wait", "5"}, "--wait goes before the commands"},
        {{"drive", "put", "a", "\\b", "--timeout=5"}, "--timeout goes before the commands"},
        {{"drive", "--wait=soon", "ls", "x"}, "--wait takes seconds"},
        {{"drive", "--listen", "127.0.0.1:99999", "ls", "x"}, "--listen takes ADDRESS:PORT with a dotted IPv4 address"},
        {{"drive", "--listen=nowhere", "ls", "x"}, "--listen takes ADDRESS:PORT with a dotted IPv4 address"},
        {{"drive", "--infrared", "0A0B", "ls", "x"}, "--infrared takes a device id of 8 hex digits, got \"0A0B\""},
        {{"drive", "trim", "\\a.txt", "ten"}, "trim: LENGTH must be a number of bytes, got \"ten\""},
        {{"drive", "print", "-h", "trim", "\\a", "-1"}, "trim: LENGTH must be a number of bytes, got \"-1\""},
        {{"drive", "-v", "ls", "x"}, "unknown command \"-v\""},
        {{"drive", "--allow", "10.0.0.0/33", "ls", "x"}, "--allow 10.0.0.0/33: BITS must be a number from 0 to 32"},
        {{"drive", "get", "\\only-one-argument"}, "get needs at least 2 argument(s)"},
        {{"drive", "put", "-r", "folder"}, "put needs at least 2 argument(s)"},
        {{"drive", "get", "-r", "\\FlashDisk", "."},
         "get -r: a terminal that answers lists no folders; get 'FOLDER\\*.*' LOCAL_FOLDER copies one "
         "folder's files"},
        {{"drive", "len", "\\a", "\\b"}, "unknown command \"\\b\""},
        {{"drive", "fetch", "x"}, "unknown command \"fetch\""},
        {{"serve"}, "--root is required"},
        {{"serve", "--frob", "x"}, "unknown option --frob"},
        {{"serve", "--root"}, "--root needs a value"},
        {{"serve", "--once", "--frob"}, "unknown option --frob"},
        {{"serve", "--root", ".", "stray"}, "unknown option stray"},
        {{"serve", "--root", ".", "--allow"}, "--allow needs a value"},
        {{"serve", "--root", ".", "--allow", "::1/129"}, "--allow ::1/129: BITS must be a number from 0 to 128"},
        {{"serve", "--root", ".", "--delimiter", "ab"}, "--delimiter takes one character"},
        {{"serve", "--root", ".", "--wait", "86401"}, "--wait takes seconds"},
        {{"serve", "--root", ".", "--once", "--listen", "localhost:2000"},
         "--listen takes ADDRESS:PORT with a dotted IPv4 address"},
        {{"serve", "--root", ".", "--listen", "127.0.0.1:"},
         "--listen takes ADDRESS:PORT with a dotted IPv4 address"},
        {{"serve", "--root", ".", "--listen", "localhost:2000"},
         "--listen takes ADDRESS:PORT with a dotted IPv4 address"},
        {{"serve", "--root=.", "--infrared", "xyz"}, "--infrared takes a device id of 8 hex digits, got \"xyz\""}}},
      {"ce-terminal",
       {{{}, "--root is required"},
        {{"--root"}, "--root needs a folder"},
        {{"--root", ".", "--bogus"}, "unknown argument: --bogus"},
        {{"--root", ".", "--connect-delay", "soon"}, "--connect-delay needs milliseconds"},
        {{"--root", ".", "--idle-timeout", "0"}, "--idle-timeout needs milliseconds, from 1"},
        {{"--root", ".", "--idle-timeout"}, "--idle-timeout needs milliseconds"},
        {{"--root", ".", "--connect-delay"}, "--connect-delay needs milliseconds"},
        {{"--root", ".", "--manager"}, "--manager needs ADDR[:PORT]"},
        {{"--root", ".", "--listen", "127.0.0.1:0"}, "unknown argument: --listen"},
        {{"--root", ".", "stray"}, "unknown argument: stray"},
        {{"--bogus", "--help"}, "unknown argument: --bogus"},
        {{"-v", "--root", ".", "--manager", "127.0.0.1", "--manager", "nowhere"},
         "--manager takes ADDR[:PORT] with a dotted IPv4 address, not nowhere"},
        {{"--root", ".", "--manager", "127.0.0.1:99999"},
         "--manager takes ADDR[:PORT] with a dotted IPv4 address, not 127.0.0.1:99999"},
        {{"--root", ".", "--lock", "maybe"}, "--lock takes none, screen or password, not maybe"},
        {{"--root", ".", "--os", "5"}, "--os takes MAJOR.MINOR, e.g. 5.2, not 5"},
        {{"--root", ".", "--older", "--source", "10.0.0.2"},
         "with --older, sessions are taken on loopback only: --source 127.x.x.x"}}},
      {"orvel-installer",
       {{{}, "no command given"},
        {{"--bogus"}, "unknown argument: --bogus"},
        {{"--check"}, "--check needs a model"},
        {{"--list", "--check", "K-10"}, "one command at a time"},
        {{"--install"}, "--install needs a model"},
        {{"--check", "K-10", "--target"}, "--target needs a folder"},
        {{"--check", "K-10", "--devices"}, "--devices needs a file"},
        {{"--check", "K-10", "--endpoint", "127.0.0.1:5679"}, "unknown argument: --endpoint"},
        {{"--check", "K-10", "--jobs"}, "--jobs needs a number from 1 to 64"},
        {{"--install", "K-10", "--check", "K-10"}, "one command at a time"},
        {{"--list", "--check"}, "--check needs a model"},
        {{"--check", "K-10", "--target", "--list"}, "--target goes with --install"},
        {{"--list", "stray"}, "unknown argument: stray"},
        {{"--bogus", "--help"}, "unknown argument: --bogus"}}},
      {"OrvelInstaller",
       {{{"--bogus"}, "unknown argument \"--bogus\""},
        {{"-platform", "offscreen"}, "unknown argument \"-platform\""},
        {{"--device", ""}, "--device needs a name, GUID or address"},
        {{"-v", "stray", "--help"}, "unknown argument \"stray\""}}},
      {"cpanel",
       {{{}, "no applet given"},
        {{"--frob"}, "unknown option --frob"},
        {{"applet.so", "close", "1"}, "expected APPLET.so or APPLET.so open N"},
        {{"-x", "open", "1"}, "unknown option -x"},
        {{"applet.so", "-v"}, "unknown option -v"},
        {{"applet.so", "open", "abc"}, "not an entry index: abc"},
        {{"applet.so", "open", "-1"}, "unknown option -1"}}},
      {"Ostrivel",
       {{{"--frobnicate"}, "unknown argument \"--frobnicate\""},
        {{"--frobnicate", "--help"}, "unknown argument \"--frobnicate\""}}},
      {"rapi-link-manager",
       {{{"--bogus"}, "unknown option --bogus"},
        {{"stray"}, "unexpected stray"},
        {{"--bogus", "--help"}, "unknown option --bogus"},
        {{"--port"}, "--port needs a port"},
        {{"--port", "x"}, "--port takes a port from 0 to 65535"},
        {{"--older-port", "70000"}, "--older-port takes a port from 0 to 65535"},
        {{"--device-session-port", "-1"}, "--device-session-port takes a port from 0 to 65535"},
        {{"--trigger", "device"}, "--trigger takes ADDR[:PORT] with a dotted IPv4 address, not device"},
        {{"--password-file"}, "--password-file needs a file"},
        {{"--allow", "1.2.3.4/33"}, "--allow 1.2.3.4/33: BITS must be a number from 0 to 32"},
        {{"--listen", "localhost", "--socket", "/nonexistent/link"},
         "--listen takes a dotted IPv4 address, not localhost"}}},
  };
  for (const auto& [name, cases] : tables) {
    const Program& program = Find(name);
    // One program that was not built passes over its own rows alone. The skip macro would leave
    // the test and drop the programs after it as well.
    if (program.path.empty()) {
      std::printf("%s is not in this build\n", name.c_str());
      continue;
    }
    for (const Case& c : cases) ExpectOneLineRefusal(program, c);
  }
}

// The terminal, from --device or $RAPI_DEVICE, is checked before anything starts:
// OrvelInstaller's window never opens for a malformed one.
TEST(CommandLine, InstallersRefuseAMalformedTerminal) {
  // Shared by the option and the environment variable; the source of the value is put in front and
  // the value itself follows in quotes.
  const std::string problem = "not a terminal's name, GUID or address: ";
  // A window opened all the same would meet no such platform and abort.
  ce::testing::ScopedEnv noWindow("QT_QPA_PLATFORM", "no-such-platform");
  for (const char* name : {"orvel-installer", "OrvelInstaller"}) {
    const Program& program = Find(name);
    if (program.path.empty()) continue;
    std::vector<std::string> command;
    // orvel-installer needs a command, and without one it would answer "no command given" before
    // the terminal's name mattered. OrvelInstaller takes none, so its list stays empty.
    if (program.name == "orvel-installer") command = {"--install", "K-10"};
    // Puts the command words, if there are any, before the arguments under test, so both programs
    // share the rows below.
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.begin(), command.begin(), command.end());
      return args;
    };
    // A tab inside the name makes it malformed, and the message repeats the value as it was given.
    ExpectOneLineRefusal(program, {with({"--device", "one\ttwo"}), "--device: " + problem + "\"one\ttwo\""});
    // 256 characters are too many for a name; the message still carries all of them.
    const std::string tooLong(256, 'x');
    ExpectOneLineRefusal(program, {with({"--device", tooLong}), "--device: " + problem + "\"" + tooLong + "\""});
    ExpectOneLineRefusal(program, {with({"--device"}), "--device needs a name, GUID or address"});
    // Set after the --device rows, so those run without it. The last row passes no --device, and
    // the refusal must name the variable as the source.
    ce::testing::ScopedEnv variable("RAPI_DEVICE", "a\x01b");
    ExpectOneLineRefusal(program, {with({}), "RAPI_DEVICE: " + problem + "\"a\x01b\""});
  }
}

// link-relay, a tool of the benchmarks, follows its problem with the whole usage.
TEST(CommandLine, LinkRelayNamesTheProblemAndShowsItsUsage) {
  // Built on the spot because the table of programs does not hold it; the skip macro needs just a
  // name and a path.
  const Program relay{"link-relay", LINK_RELAY_PROGRAM};
  SKIP_UNLESS_BUILT(relay);
  // Both halves of HOST:PORT are needed, so ":9" is refused for its missing host. "--delay --help"
  // takes --help as the delay and complains about the number instead of showing help. --queue
  // wants whole bytes, so 0.5 is refused.
  const Case cases[] = {
      {{}, "--to is required"},
      {{"--to"}, "--to needs a value"},
      {{"--to", "nowhere"}, "--to takes HOST:PORT"},
      {{"--to", ":9"}, "--to takes HOST:PORT"},
      {{"--to", "127.0.0.1:9", "--listen", "127.0.0.1:x"}, "--listen takes [ADDRESS:]PORT"},
      {{"--to", "127.0.0.1:9", "--rtt", "-4"}, "--rtt takes milliseconds"},
      {{"--to", "127.0.0.1:9", "--rate", "fast"}, "--rate takes megabits per second"},
      {{"--to", "127.0.0.1:9", "--queue", "0.5"}, "--queue takes bytes"},
      {{"--frob", "x", "--to", "127.0.0.1:9"}, "unknown option --frob"},
      {{"--to", "127.0.0.1:9", "stray", "x"}, "unknown option stray"},
      {{"--to", "127.0.0.1:9", "--frob"}, "unknown option --frob"},
      {{"--to", "127.0.0.1:9", "--delay", "--help"}, "--delay takes milliseconds"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {relay.path};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ce::testing::Child run(argv);
    EXPECT_EQ(run.Wait(), 64) << c.problem << "\n" << run.err;
    // rfind with position 0 can match at the start alone, so this tests for a prefix: the problem,
    // an empty line and the beginning of the usage. The rest of the usage may change freely.
    EXPECT_EQ(run.err.rfind("link-relay: " + c.problem + "\n\nusage: link-relay --to HOST:PORT", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "") << c.problem;
  }
}

// A window program started where no window can open says why in one line and exits with 1,
// instead of aborting inside the toolkit (134).
TEST(CommandLine, WindowProgramsWithoutADisplaySayWhyInOneLine) {
  ce::testing::TempDir dir;
  ce::testing::ScopedEnv root("CE_ROOT", dir.path().string());
  // The platform and display given to the child, and the reason it must report. The first row
  // names neither, the second names a display with no server expected behind it, the third a
  // plugin that does not exist.
  const struct {
    const char* platform;
    const char* display;
    std::string why;
  } cases[] = {
      {"", "", "no display (DISPLAY is not set)"},
      {"xcb", ":77", "could not connect to display :77"},
      {"no-such-platform", "", "Could not find the Qt platform plugin \"no-such-platform\" in \"\""},
  };
  for (const char* name : {"OrvelInstaller", "Ostrivel"}) {
    const Program& program = Find(name);
    if (program.path.empty()) continue;
    for (const auto& c : cases) {
      ce::testing::ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
      ce::testing::ScopedEnv display("DISPLAY", c.display);
      // Cleared as well, or a test run on a Wayland desktop could find a display there and open a
      // real window.
      ce::testing::ScopedEnv wayland("WAYLAND_DISPLAY", "");
      ce::testing::Child run({program.path});
      // Exit code 1 sets this apart from a wrong command line, which gives 64.
      EXPECT_EQ(run.Wait(), 1) << name << " " << c.platform << "\n" << run.err;
      EXPECT_EQ(run.err, std::string(name) + ": cannot open a window: " + c.why +
                             "; run it on a desktop, or with QT_QPA_PLATFORM=offscreen to run without one\n");
      EXPECT_EQ(run.out, "");
    }
  }
}

// Help where an option may stand, also after the commands; -h as a word among them (qdx-peer)
// or after "--" is data, as the table above shows.
TEST(CommandLine, QdxToolsAnswerHelpWhereAnOptionMayStand) {
  // Help is asked for alone, after a subcommand and after a complete command, in the long and the
  // short form.
  const std::vector<std::pair<std::string, std::vector<std::string>>> lines = {
      {"qdx-peer", {"--help"}},          {"qdx-peer", {"-h"}},
      {"qdx-peer", {"drive", "--help"}}, {"qdx-peer", {"drive", "ls", "x", "--help"}},
      {"qdx-peer", {"serve", "-h"}},     {"qdx-host", {"-h"}},
      {"qdx-host", {"serve", "--help"}}, {"qdx-host", {"ls", "x", "-h"}},
      {"cpanel", {"applet.so", "-h"}},
  };
  for (const auto& [name, args] : lines) {
    const Program& program = Find(name);
    if (program.path.empty()) continue;
    std::vector<std::string> argv = {program.path};
    argv.insert(argv.end(), args.begin(), args.end());
    ce::testing::Child run(argv);
    EXPECT_EQ(run.Wait(), 0) << name << " " << ::testing::PrintToString(args) << run.err;
    // Help that was asked for goes to standard output with exit code 0, while a refusal leaves
    // that stream empty and uses standard error. Only the opening word is compared, so the text
    // can grow.
    EXPECT_TRUE(run.out.starts_with("usage: ")) << run.out;
  }
}

TEST(CommandLine, EveryProgramTellsItsVersion) {
  // Goes through the whole table, so a program added there is covered without a new test.
  for (const Program& program : kPrograms) {
    if (program.path.empty()) continue;
    ce::testing::Child run({program.path, "--version"});
    EXPECT_EQ(run.Wait(), 0) << program.name << ": " << run.err;
    // ORVEL_VERSION comes from the build, so a program still carrying an older number fails here.
    // Name, one blank, version and newline must be the entire output.
    EXPECT_EQ(run.out, program.name + " " + ORVEL_VERSION + "\n");
  }
}

}  // namespace
