#pragma once
// The library's answering side over real loopback TCP, one ServerQDX per session, with a raw
// peer on the other end; and the whole-process figures taken around the sessions.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "ce/temp_dir.h"
#include "ce/unique_fd.h"
#include "library_instance.h"
#include "tcp_transport.h"
#include "qdx/test_support.h"

namespace reliability {

using qdx::testing::Bytes;
using qdx::testing::Payload;

class ExchangeSessions : public ::testing::Test {
 protected:
  ExchangeSessions() : root_("CE_ROOT", dir_.path().string()) {
    instance_ = std::make_unique<qdx::LibraryInstance>(callbacks_);
    EXPECT_EQ(instance_->SetPortNum(QDX_TRANSPORT_TCP, listener_.port()), 1);
    static_cast<qdx::TcpTransport*>(instance_->OfKind(2))->SetAddress("127.0.0.1");
    instance_->SetConnectTimeout(5000);
    dir_.Write("data.txt", std::string(5000, 'd'));
  }
  ~ExchangeSessions() override {
    peer_.reset();
    if (result_.valid()) result_.wait();
  }

  // Starts ServerQDX and returns the peer's end of its connection.
  int Begin() {
    result_ = std::async(std::launch::async, [this] { return instance_->ServerQDX(); });
    peer_.reset(listener_.Accept());
    EXPECT_TRUE(peer_.valid()) << "the library did not connect";
    return peer_.get();
  }
  // Hangs up (unless already done) and waits for ServerQDX; true when it ended with 1.
  bool End() {
    peer_.reset();
    if (result_.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "ServerQDX did not end after the peer left";
      return false;
    }
    return result_.get() == 1 && instance_->busy == 0;
  }

  Bytes Exchange(const Payload& request) {
    Bytes answer;
    EXPECT_TRUE(qdx::testing::SendFrameTo(peer_.get(), request.bytes));
    EXPECT_TRUE(qdx::testing::ReceiveFrameFrom(peer_.get(), &answer));
    return answer;
  }

  // A whole normal session: CONNECT is answered "OK", a file is read, Disconnect ends it.
  void ExpectHealthySession() {
    Begin();
    EXPECT_EQ(Exchange(Payload("CONNECT")), (Bytes{'O', 'K'}));
    Bytes open = Exchange(Payload("OpenFile").Text("\\data.txt"));
    ASSERT_EQ(open.size(), 8u);
    EXPECT_EQ(qdx::testing::ReadBE(open, 0), 1u);
    Bytes read = Exchange(Payload("ReadFile").Number(qdx::testing::ReadBE(open, 4)).Number(10));
    EXPECT_EQ(read.size(), 18u);
    EXPECT_EQ(Exchange(Payload("Disconnect")), (Bytes{1, 0, 0, 0}));
    EXPECT_TRUE(qdx::testing::SeesClose(peer_.get())) << "the library kept the link after Disconnect";
    EXPECT_TRUE(End());
    EXPECT_EQ(instance_->server.objects.count(), 0u);
  }

  ce::testing::TempDir dir_;
  ce::testing::ScopedEnv root_;
  qdx::HostCallbacks callbacks_;
  std::unique_ptr<qdx::LibraryInstance> instance_;
  qdx::testing::Listener listener_{16};
  std::future<int32_t> result_;
  ce::UniqueFd peer_;
};

}  // namespace reliability
