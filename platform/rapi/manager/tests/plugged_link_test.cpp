// The LINK ADD request's fields, and a link on an interface that is not there.
#include <gtest/gtest.h>

#include "link_fixture.h"
#include "plugged_link.h"

namespace rapi::link::testing {
namespace {

TEST(PluggedLinkTest, ALinkIsTakenOnlyWhenEachFieldIsUsable) {
  struct Case {
    std::vector<std::string> fields;
    std::string why;  // empty: taken
  } cases[] = {
      {{"usb0", "169.254.2.2", "169.254.2.1", "rndis"}, ""},
      {{"ppp0", "192.168.55.100", "192.168.55.101", "ppp"}, ""},
      {{"usb0", "169.254.2.2", "169.254.2.1"}, "a link is INTERFACE PC-ADDRESS DEVICE-ADDRESS KIND"},
      {{"", "169.254.2.2", "169.254.2.1", "rndis"}, "no interface is named \"\""},
      {{"a-name-too-long-for-linux", "169.254.2.2", "169.254.2.1", "rndis"}, "no interface is named"},
      {{"../usb0", "169.254.2.2", "169.254.2.1", "rndis"}, "no interface is named"},
      {{"usb0", "169.254.2", "169.254.2.1", "rndis"}, "dotted IPv4 addresses, not 169.254.2 and 169.254.2.1"},
      {{"usb0", "169.254.2.2", "fe80::1", "rndis"}, "dotted IPv4 addresses"},
      {{"usb0", "169.254.2.2", "169.254.2.1", "serial"}, "a link's kind is rndis or ppp, not serial"},
  };
  for (const Case& c : cases) {
    LinkDescription linkInfo;
    std::string why;
    const bool taken = ParseLinkSpec(c.fields, &linkInfo, &why);
    EXPECT_EQ(taken, c.why.empty()) << c.fields[0] << ": " << why;
    if (!c.why.empty()) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    } else {
      EXPECT_EQ(linkInfo.interface, c.fields[0]);
      EXPECT_EQ(linkInfo.kind, c.fields[3]);
    }
  }
}

class PluggedLinkFixture : public LinkFixture {
 protected:
  // A link on loopback: the PC at 127.0.0.200 bound to lo, its device at 127.0.0.201.
  LinkDescription LoopbackLink() {
    LinkDescription linkInfo;
    std::string why;
    EXPECT_TRUE(ParseLinkSpec({"lo", "127.0.0.200", "127.0.0.201", "rndis"}, &linkInfo, &why)) << why;
    return linkInfo;
  }
  DeviceLink* PlugInto(const LinkDescription& linkInfo, int n) {
    DeviceLinkOptions o = DeviceOptions(n, device::LinkStyle::kWm5);
    o.manager.sin_addr = linkInfo.pc;
    return Plug(o);
  }
};

TEST_F(PluggedLinkFixture, ADeviceComesOnTheLinkAndGoesWithIt) {
  StartManager();
  LinkDescription linkInfo = LoopbackLink();
  // Nothing listens at the link's address before the link is told.
  DeviceLinkOptions early = DeviceOptions(1, device::LinkStyle::kWm5);
  early.manager.sin_addr = linkInfo.pc;
  early.manager.sin_port = htons(manager->controlPort());
  std::string why;
  EXPECT_FALSE(Make(early)->Plug(&why));

  ASSERT_TRUE(manager->AddLink(linkInfo, &why)) << why;
  ASSERT_EQ(manager->links().size(), 1u);
  DeviceLink* device = PlugInto(linkInfo, 2);
  ASSERT_TRUE(WaitListed(Name(2), "connected"));
  const DeviceFacts& facts = manager->devices().Snapshot().front()->facts;
  EXPECT_EQ(facts.link, "lo");
  EXPECT_EQ(AddressText(facts.address).rfind("127.0.0.3:", 0), 0u) << AddressText(facts.address);
  OpenedSession session;
  ASSERT_TRUE(manager->Open(Name(2), &session, &why)) << why;
  EXPECT_EQ(Ask(session.socket.get(), "hello"), Name(2) + " #1: hello");

  // Another device on the static listener stays when the link goes.
  Plug(DeviceOptions(3, device::LinkStyle::kWm5));
  ASSERT_TRUE(WaitCount(2));
  ASSERT_TRUE(manager->RemoveLink("lo", "unplugged", &why)) << why;
  EXPECT_TRUE(device->WaitFor([](const device::DeviceLinkStatus& s) { return !s.ended.empty(); }, Soon()));
  ASSERT_TRUE(WaitCount(1));
  EXPECT_EQ(manager->devices().Snapshot().front()->facts.name, Name(3));
  EXPECT_NE(Log().find("link lo (rndis, PC 127.0.0.200, device 127.0.0.201) removed: unplugged"), std::string::npos);
  // And its listener went with it.
  EXPECT_FALSE(Make(early)->Plug(&why));
}

TEST_F(PluggedLinkFixture, ALinkPluggedInAgainReplacesTheOldOne) {
  StartManager();
  LinkDescription linkInfo = LoopbackLink();
  std::string why;
  ASSERT_TRUE(manager->AddLink(linkInfo, &why)) << why;
  PlugInto(linkInfo, 1);
  ASSERT_TRUE(WaitCount(1));
  ASSERT_TRUE(manager->AddLink(linkInfo, &why)) << why;
  EXPECT_EQ(manager->links().size(), 1u);
  ASSERT_TRUE(WaitCount(0));  // the device of the old link is ended
  PlugInto(linkInfo, 2);
  EXPECT_TRUE(WaitListed(Name(2), "connected"));
}

TEST_F(PluggedLinkFixture, ALinkOnAnInterfaceThatIsNotThereIsRefused) {
  StartManager();
  LinkDescription linkInfo;
  std::string why;
  ASSERT_TRUE(ParseLinkSpec({"orvel-none0", "169.254.2.2", "169.254.2.1", "rndis"}, &linkInfo, &why)) << why;
  EXPECT_FALSE(manager->AddLink(linkInfo, &why));
  EXPECT_EQ(why, "there is no interface orvel-none0");
  EXPECT_TRUE(manager->links().empty());
  EXPECT_FALSE(manager->RemoveLink("orvel-none0", "unplugged", &why));
  EXPECT_EQ(why, "no link orvel-none0 is plugged in");
}

}  // namespace
}  // namespace rapi::link::testing
