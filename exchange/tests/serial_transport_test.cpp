// The serial link over pseudo-terminal pairs: a whole exchange through the answering loop, an
// absent port, a hang-up in the middle of a frame, and (behind the port interface) carrier
// loss, short writes and reads that bring nothing.
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <termios.h>

#include "ce/pty_pair.h"
#include "ce/temp_dir.h"
#include "framing.h"
#include "library_instance.h"
#include "qdx/link_peer.h"
#include "log.h"
#include "serial_transport.h"

namespace qdx::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

BytePipe PipeOf(const ce::testing::PtyPair& pty) {
  return {[&pty](const void* d, size_t n) { return pty.Write(d, n); },
          [&pty](void* d, size_t n) { return pty.Read(d, n); }};
}

// The real port, telling when Open has finished with it (its last step drops what waited on
// the line, so the peer must not speak before).
class ReportingPort : public ce::SerialPort {
 public:
  ReportingPort(std::unique_ptr<ce::SerialPort> port, std::promise<void>* opened,
                ce::SerialTimeouts* timeouts)
      : port_(std::move(port)), opened_(opened), timeouts_(timeouts) {}
  bool SetLine(const ce::SerialLine& l) override { return port_->SetLine(l); }
  bool SetTimeouts(const ce::SerialTimeouts& t) override {
    *timeouts_ = t;
    return port_->SetTimeouts(t);
  }
  bool Purge() override {
    bool done = port_->Purge();
    opened_->set_value();
    return done;
  }
  bool SetEventMask(uint32_t m) override { return port_->SetEventMask(m); }
  bool WaitEvent(uint32_t* e, int c, ce::Deadline d) override { return port_->WaitEvent(e, c, d); }
  bool Read(uint8_t* b, size_t n, size_t* c, ce::Deadline d) override { return port_->Read(b, n, c, d); }
  bool Write(const uint8_t* d, size_t n, size_t* w) override { return port_->Write(d, n, w); }
  int Handle() const override { return port_->Handle(); }

 private:
  std::unique_ptr<ce::SerialPort> port_;
  std::promise<void>* opened_;
  ce::SerialTimeouts* timeouts_;
};

class SerialServe : public ::testing::Test {
 protected:
  SerialServe()
      : root_("CE_ROOT", dir_.path().string()),
        com_("CE_COM3", pty_.path()),
        instance_(std::make_unique<LibraryInstance>(callbacks_)) {
    EXPECT_TRUE(OpenLogStream((logDir_ / "qdx.log").c_str()));
    instance_->transports[1] = std::make_unique<SerialTransport>(
        [this](const std::string& name, int* error) -> std::unique_ptr<ce::SerialPort> {
          auto port = ce::OpenSerialPort(name, error);
          if (!port) return nullptr;
          return std::make_unique<ReportingPort>(std::move(port), &opened_, &timeouts_);
        });
  }
  // Waits until ServerQDX has the port ready for the peer.
  void WaitOpened() {
    ASSERT_EQ(opened_.get_future().wait_for(seconds(10)), std::future_status::ready);
  }
  ~SerialServe() override {
    if (result_.valid()) result_.wait();
    CloseLogStream();
  }
  void Start(uint32_t timeoutMs = 10000) {
    ASSERT_EQ(instance_->SetPortNum(QDX_TRANSPORT_SERIAL, 3), 1);
    ASSERT_EQ(instance_->Selected()->Kind(), TransportKind::Serial);
    instance_->SetConnectTimeout(timeoutMs);
    result_ = std::async(std::launch::async, [this] { return instance_->ServerQDX(); });
  }
  int Finish(seconds limit = seconds(20)) {
    EXPECT_EQ(result_.wait_for(limit), std::future_status::ready) << "ServerQDX did not end";
    return result_.get();
  }
  std::string Log() { return HostFileText(logDir_ / "qdx.log"); }

  ce::testing::TempDir dir_;
  ce::testing::TempDir logDir_;
  ce::testing::ScopedEnv root_;
  ce::testing::PtyPair pty_;
  ce::testing::ScopedEnv com_;
  HostCallbacks callbacks_;
  std::unique_ptr<LibraryInstance> instance_;
  std::future<int32_t> result_;
  std::promise<void> opened_;
  ce::SerialTimeouts timeouts_{};
};

void ExpectExchangeTimeouts(const ce::SerialTimeouts& t) {
  // 3 s between characters; 25 ms a byte plus 2 s for a whole read or write.
  EXPECT_EQ(t.readInterval, 3000u);
  EXPECT_EQ(t.readTotalMultiplier, 25u);
  EXPECT_EQ(t.readTotalConstant, 2000u);
  EXPECT_EQ(t.writeTotalMultiplier, 25u);
  EXPECT_EQ(t.writeTotalConstant, 2000u);
}

TEST_F(SerialServe, WholeExchangeOverTheLine) {
  Start();
  WaitOpened();
  BytePipe peer = PipeOf(pty_);
  RunWholeExchange(peer, dir_.path());
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(instance_->busy, 0u);
  std::string log = Log();
  EXPECT_NE(log.find("Open COM3,handle="), std::string::npos) << log;
  // The port is given back: it opens again at once.
  int error = 0;
  EXPECT_NE(ce::OpenSerialPort("COM3", &error), nullptr);
}

TEST_F(SerialServe, LineIsSetTo115200EightNoneOneRaw) {
  // The line starts cooked, slow and 7E1, so every setting must come from the transport.
  termios before{};
  ASSERT_EQ(tcgetattr(pty_.master(), &before), 0);
  before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  before.c_iflag |= ICRNL | IXON;
  before.c_oflag |= OPOST;
  before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  ASSERT_EQ(tcsetattr(pty_.master(), TCSANOW, &before), 0);

  Start(400);
  WaitOpened();
  // The settings of a pseudo-terminal pair are the device side's, seen from either end.
  termios t{};
  ASSERT_EQ(tcgetattr(pty_.master(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);  // reads return at once; the timeouts below are kept by the port
  EXPECT_EQ(t.c_cc[VTIME], 0);
  ExpectExchangeTimeouts(timeouts_);
  EXPECT_EQ(Finish(seconds(10)), 0);
}

TEST_F(SerialServe, ConnectionIsTheFirstActivityOnTheLine) {
  Start(400);
  // Nobody speaks: the connection wait runs out and the port is closed again.
  EXPECT_EQ(Finish(seconds(10)), 0);
  EXPECT_EQ(instance_->busy, 0u);
  int error = 0;
  EXPECT_NE(ce::OpenSerialPort("COM3", &error), nullptr) << "the port stayed open";
}

TEST_F(SerialServe, AbsentPortFailsAtOnce) {
  ce::testing::ScopedEnv gone("CE_COM3", (dir_ / "no-such-device").string());
  Start();
  EXPECT_EQ(Finish(seconds(5)), 0);
  Transport* serial = instance_->OfKind(1);
  EXPECT_STREQ(serial->ErrorText(), "Невозможно открыть порт COM3");
  EXPECT_NE(Log().find("nPort COM3 not open."), std::string::npos) << Log();
}

TEST_F(SerialServe, HangUpDuringAFrameEndsTheLoop) {
  dir_.Write("f.txt", "data");
  Start();
  WaitOpened();
  BytePipe peer = PipeOf(pty_);
  EXPECT_EQ(peer.Exchange(Payload("CONNECT")), Str("OK", false));
  Bytes open = peer.Exchange(Payload("OpenFile").Text("\\f.txt"));
  ASSERT_EQ(ReadBE(open, 0), 1u);
  int fd = static_cast<int>(ReadBE(open, 4));
  ASSERT_TRUE(FdIsOpen(fd));
  // A length word and part of the payload, then the line goes dead.
  ASSERT_TRUE(pty_.Write(BE(100).data(), 4));
  ASSERT_TRUE(pty_.Write("OpenFile\0\\f", 11));
  usleep(100 * 1000);
  auto hungUp = std::chrono::steady_clock::now();
  pty_.HangUp();
  EXPECT_EQ(Finish(), 1);
  // Well before the line's 3 s interval timeout: the hang-up itself ends the read.
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, milliseconds(2500));
  EXPECT_EQ(instance_->server.objects.count(), 0u);
  EXPECT_FALSE(FdIsOpen(fd)) << "the peer's file stayed open";
}

TEST_F(SerialServe, APeerThatStopsInAFrameIsHeldNoLongerThanTheLinksTimeout) {
  Start(1000);
  WaitOpened();
  BytePipe peer = PipeOf(pty_);
  EXPECT_EQ(peer.Exchange(Payload("CONNECT")), Str("OK", false));
  // Two bytes of a length word, then nothing more; the line stays up.
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(pty_.Write(BE(100).data(), 2));
  const bool ended = result_.wait_for(seconds(20)) == std::future_status::ready;
  const auto held = std::chrono::steady_clock::now() - stopped;
  if (!ended) pty_.HangUp();  // lets the loop go, so the fixture can end
  ASSERT_TRUE(ended) << "the answering loop still waits for the rest of the frame";
  EXPECT_EQ(result_.get(), 1);
  // Not before the timeout: the frame had the link's whole timeout to come.
  EXPECT_GE(held, milliseconds(1000));
  EXPECT_EQ(instance_->busy, 0u);
}

TEST(SerialSetup, PortNumbers) {
  HostCallbacks callbacks;
  LibraryInstance instance(callbacks);
  auto* serial = static_cast<SerialTransport*>(instance.OfKind(1));
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(serial->PortNumber(), 1u);
  for (uint32_t bad : {0u, 10u, 0xFFFFFFFFu}) {
    EXPECT_EQ(instance.SetPortNum(QDX_TRANSPORT_SERIAL, bad), 0) << bad;
    EXPECT_NE(instance.Selected(), serial) << bad;
    EXPECT_EQ(serial->PortNumber(), 1u) << bad;
  }
  EXPECT_EQ(instance.SetPortNum(QDX_TRANSPORT_SERIAL, 9), 1);
  EXPECT_EQ(instance.Selected(), serial);
  EXPECT_EQ(serial->PortNumber(), 9u);
  EXPECT_EQ(instance.SetConnectTimeout(5000), 5000u);
  EXPECT_EQ(serial->Timeout(), 5000u);
}

// A port whose events, reads and writes are scripted, for what a pseudo-terminal cannot do.
struct ScriptedPort : ce::SerialPort {
  std::optional<ce::SerialLine> line;
  std::optional<ce::SerialTimeouts> timeouts;
  std::deque<uint32_t> events;
  std::deque<std::string> reads;
  std::deque<int> eventDelaysMs;  // the line's pace: a pause before each event, while any is left
  std::deque<int> readDelaysMs;   // a read that waits on for more after its first byte
  size_t writeLimit = SIZE_MAX;
  bool writeError = false;
  int readCalls = 0;

  bool SetLine(const ce::SerialLine& l) override {
    line = l;
    return true;
  }
  bool SetTimeouts(const ce::SerialTimeouts& t) override {
    timeouts = t;
    return true;
  }
  bool Purge() override { return true; }
  bool SetEventMask(uint32_t) override { return true; }
  bool WaitEvent(uint32_t* e, int, ce::Deadline) override {
    if (!eventDelaysMs.empty()) {
      std::this_thread::sleep_for(milliseconds(eventDelaysMs.front()));
      eventDelaysMs.pop_front();
    }
    if (events.empty()) return false;
    *e = events.front();
    events.pop_front();
    return true;
  }
  bool Read(uint8_t* buffer, size_t capacity, size_t* count, ce::Deadline) override {
    ++readCalls;
    *count = 0;
    if (!readDelaysMs.empty()) {
      std::this_thread::sleep_for(milliseconds(readDelaysMs.front()));
      readDelaysMs.pop_front();
    }
    if (reads.empty()) return false;
    std::string next = reads.front();
    reads.pop_front();
    *count = std::min(capacity, next.size());
    std::memcpy(buffer, next.data(), *count);
    return true;
  }
  bool Write(const uint8_t*, size_t count, size_t* written) override {
    *written = std::min(count, writeLimit);
    return !writeError;
  }
  int Handle() const override { return 7; }
};

// A transport over one scripted port, handed out on Open.
struct ScriptedLink {
  ScriptedLink()
      : transport([this](const std::string&, int*) -> std::unique_ptr<ce::SerialPort> {
          return std::move(next);
        }) {
    next = std::make_unique<ScriptedPort>();
    port = next.get();
    EXPECT_TRUE(transport.Open());
  }
  std::unique_ptr<ScriptedPort> next;
  ScriptedPort* port;
  SerialTransport transport;
};

TEST(SerialOpen, AsksFor115200EightNoneOneAndTheExchangeTimeouts) {
  ScriptedLink link;
  ASSERT_TRUE(link.port->line.has_value());
  EXPECT_EQ(link.port->line->baud, 115200u);
  EXPECT_EQ(link.port->line->dataBits, 8);
  EXPECT_FALSE(link.port->line->parity);
  EXPECT_EQ(link.port->line->stopBits, 1);
  ASSERT_TRUE(link.port->timeouts.has_value());
  ExpectExchangeTimeouts(*link.port->timeouts);
}

TEST(SerialReceive, CarrierLossFailsEvenWithCharactersWaiting) {
  ScriptedLink link;
  link.port->events = {ce::kEventRxChar | ce::kEventRlsd};
  link.port->reads = {"abcd"};
  uint8_t buffer[4];
  size_t got = 9;
  EXPECT_FALSE(link.transport.Receive(buffer, sizeof buffer, &got));
  EXPECT_EQ(link.port->readCalls, 0) << "read after the carrier changed";
}

TEST(SerialReceive, ReadsThatBringNothingAreWaitedThrough) {
  ScriptedLink link;
  link.port->events = {ce::kEventRxChar, ce::kEventRxChar, ce::kEventRxChar};
  link.port->reads = {"ab", "", "cd"};
  uint8_t buffer[4];
  size_t got = 9;
  ASSERT_TRUE(link.transport.Receive(buffer, 4, &got));
  EXPECT_EQ(got, 2u);
  ASSERT_TRUE(link.transport.Receive(buffer, 2, &got));
  EXPECT_EQ(got, 0u) << "a read of nothing is no failure";

  link.port->events = {ce::kEventRxChar, ce::kEventRxChar, ce::kEventRxChar};
  link.port->reads = {"ab", "", "cd"};
  ASSERT_TRUE(link.transport.ReadExact(buffer, 4));
  EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
  EXPECT_FALSE(link.transport.Receive(buffer, 4, &got)) << "a failed read fails";
}

TEST(SerialReceive, AQuietLineBeforeARequestIsNoPartOfItsDeadline) {
  // A read that brings nothing, then the request after longer than the timeout: the whole
  // frame is due within the timeout of its first byte, not of the wait that came before.
  ScriptedLink link;
  link.transport.SetTimeout(1000);
  link.port->events = {ce::kEventRxChar, ce::kEventRxChar, ce::kEventRxChar};
  link.port->reads = {"", std::string("\0\0\0\x08", 4), std::string("CONNECT\0", 8)};
  link.port->eventDelaysMs = {0, 1500, 0};
  HostCallbacks callbacks;
  ServerEndpoint server(callbacks);
  server.transport = &link.transport;
  ASSERT_TRUE(ReceiveRequest(server));
  EXPECT_EQ(server.frameLength, 8u);
  EXPECT_STREQ(reinterpret_cast<const char*>(server.buffer.get()), "CONNECT");
}

TEST(SerialReceive, AFramesDeadlineCountsFromItsFirstByte) {
  // Half a length word, in a read that waited on for more longer than the timeout: the frame is
  // already past its deadline, and nothing more is waited for.
  ScriptedLink link;
  link.transport.SetTimeout(1000);
  link.port->events = {ce::kEventRxChar, ce::kEventRxChar};
  link.port->reads = {std::string("\0\0", 2), std::string("\0\x08", 2)};
  link.port->readDelaysMs = {1500};
  HostCallbacks callbacks;
  ServerEndpoint server(callbacks);
  server.transport = &link.transport;
  EXPECT_FALSE(ReceiveRequest(server));
  EXPECT_EQ(link.port->readCalls, 1) << "the rest of the frame was read past its deadline";
}

TEST(SerialSend, ErrorsAndShortWritesFail) {
  ce::testing::TempDir dir;
  ASSERT_TRUE(OpenLogStream((dir / "qdx.log").c_str()));
  ScriptedLink link;
  const uint8_t data[8] = {};
  EXPECT_TRUE(link.transport.Send(data, 8));
  link.port->writeLimit = 5;  // the write timed out part way
  EXPECT_FALSE(link.transport.Send(data, 8));
  link.port->writeLimit = SIZE_MAX;
  link.port->writeError = true;
  EXPECT_FALSE(link.transport.Send(data, 8));
  CloseLogStream();
  std::string log = HostFileText(dir / "qdx.log");
  EXPECT_NE(log.find("Ошибка записи порта"), std::string::npos) << log;
  EXPECT_TRUE(link.transport.Close());
  EXPECT_FALSE(link.transport.Send(data, 8)) << "send on a closed port";
}

}  // namespace
}  // namespace qdx::testing
