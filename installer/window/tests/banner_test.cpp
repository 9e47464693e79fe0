// ThreadBannerShow: rotation, hover at a period change, clicks, and one real second.

#include <QElapsedTimer>

#include "window_fixture.h"

namespace installer::testing {
namespace {

// %1 takes the period. With the timing row in front, the three banners are rows 1 to 3, each
// holding picture, hover picture and address in that order.
constexpr const char* kThreeBanners =
    "<MenuRes><ComboBoxBrend/><BannerList TimeShow='%1'>"
    "<Banner p='Banner\\banner1.bmp' h='Banner\\banner1_hover.bmp' l='https://orvel.example/b1'/>"
    "<Banner p='Banner\\banner2.bmp' h='Banner\\banner2_hover.bmp' l='https://orvel.example/b2'/>"
    "<Banner p='Banner\\banner3.bmp' h='Banner\\banner3_hover.bmp' l='https://orvel.example/b3'/>"
    "</BannerList></MenuRes>";

class BannerTest : public WindowFixture {
 protected:
  void Catalogue(const char* period) { WriteCatalogue(QString(kThreeBanners).arg(period).toStdString()); }
  // What the banner shows once the rotator's posts are served.
  std::string Shown() {
    QCoreApplication::processEvents();
    return fs::path(form->ImageBanner->file().toStdString()).filename().string();
  }
};

TEST(BannerRows, PeriodAndNextRow) {
  EXPECT_EQ(BannerPeriod({{"5", "", ""}}), 5);
  // A negative number is still a number; only text that does not parse as a whole gives nullopt.
  EXPECT_EQ(BannerPeriod({{"-2", "", ""}}), -2);
  EXPECT_EQ(BannerPeriod({{"5s", "", ""}}), std::nullopt);
  EXPECT_EQ(BannerPeriod({{"", "", ""}}), std::nullopt);
  EXPECT_EQ(BannerPeriod({}), std::nullopt);
  EXPECT_EQ(NextBannerRow(1, 4), 2);
  EXPECT_EQ(NextBannerRow(3, 4), 1);
  // A single banner is its own successor.
  EXPECT_EQ(NextBannerRow(1, 2), 1);
}

TEST_F(BannerTest, ThreeBannersEachStayForThePeriodInTableOrder) {
  Catalogue("2");
  TForm1& f = Open();
  ASSERT_NE(bannerPause, nullptr);
  // The rotator posts before it pauses, so once it is paused the first picture is already waiting
  // to be served.
  ASSERT_TRUE(bannerPause->WaitPaused());
  std::vector<std::string> shown{Shown()};
  std::vector<int> rows{f.Banners.CurrentBanner.load()};
  // The first sample is taken before any tick. With a period of 2 the row moves at ticks 2, 4 and
  // 6, the last time from 3 back to 1, so seven ticks make eight samples.
  for (int second = 1; second <= 7; ++second) {
    ASSERT_TRUE(bannerPause->Tick());
    shown.push_back(Shown());
    rows.push_back(f.Banners.CurrentBanner.load());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"banner1.bmp", "banner1.bmp", "banner2.bmp", "banner2.bmp",
                                             "banner3.bmp", "banner3.bmp", "banner1.bmp", "banner1.bmp"}));
  EXPECT_EQ(rows, (std::vector<int>{1, 1, 2, 2, 3, 3, 1, 1}));
  // The stepped pause does not wait, so the length of a tick is checked by what the rotator asked
  // for.
  for (auto d : bannerPause->durations()) EXPECT_EQ(d, std::chrono::milliseconds(1000));
}

TEST_F(BannerTest, PointerOverTheBannerAtAPeriodChangeShowsTheNextInItsHoverPicture) {
  Catalogue("1");
  TForm1& f = Open();
  ASSERT_TRUE(bannerPause->WaitPaused());
  EXPECT_EQ(Shown(), "banner1.bmp");
  // No tick has passed: the handler swaps the picture itself and does not wait for the rotator.
  f.ImageBannerMouseEnter();
  EXPECT_EQ(Shown(), "banner1_hover.bmp");
  // At a period of 1 each tick moves the row. The rotator reads the hover flag when it loads, so
  // row 2 arrives in its hover picture.
  ASSERT_TRUE(bannerPause->Tick());
  EXPECT_EQ(Shown(), "banner2_hover.bmp");
  // A click opens the banner shown at that moment.
  QTest::mouseClick(f.ImageBanner, Qt::LeftButton);
  f.ImageBannerMouseLeave();
  EXPECT_EQ(Shown(), "banner2.bmp");
  ASSERT_TRUE(bannerPause->Tick());
  EXPECT_EQ(Shown(), "banner3.bmp");
  QTest::mouseClick(f.ImageBanner, Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://orvel.example/b2", "https://orvel.example/b3"}));
}

TEST_F(BannerTest, PeriodOfZeroKeepsTheFirstBannerAndABadPeriodShowsNone) {
  Catalogue("0");
  Open();
  ASSERT_TRUE(bannerPause->WaitPaused());
  // The counter runs from 1 upwards and does not meet 0, so even five ticks leave row 1 in place.
  ASSERT_TRUE(bannerPause->Tick(5));
  EXPECT_EQ(Shown(), "banner1.bmp");
  EXPECT_EQ(form->Banners.CurrentBanner.load(), 1);

  form.reset();
  // The rotator owns its pause, which went with the old form; the pointer must not be used again.
  bannerPause = nullptr;
  Catalogue("five");
  TForm1& f = Open();
  // Execute returns on "five" before its first pause, so there is no pause to wait for; the delay
  // gives the thread time to trace.
  QTest::qWait(50);
  EXPECT_TRUE(f.ImageBanner->pixmap().isNull());
  EXPECT_TRUE(Traced("Период показа баннеров"));
  // A bad period stops only the rotator; the rest of the window stays usable.
  EXPECT_TRUE(f.ComboBoxBrend->isEnabled());
}

TEST_F(BannerTest, MissingBannerPictureKeepsThePreviousOneAndTheRotatorRunning) {
  Catalogue("1");
  fs::remove(dir / "Resources/Banner/banner2.bmp");
  Open();
  ASSERT_TRUE(bannerPause->WaitPaused());
  ASSERT_TRUE(bannerPause->Tick());
  // The row has moved to 2, but nothing was posted for it, so the picture of row 1 remains until
  // row 3 is loaded.
  EXPECT_EQ(Shown(), "banner1.bmp");
  EXPECT_TRUE(Traced("banner2.bmp"));
  ASSERT_TRUE(bannerPause->Tick());
  EXPECT_EQ(Shown(), "banner3.bmp");
}

// The one test of the real one-second pause.
TEST_F(BannerTest, RealSecondsMoveTheBanner) {
  realBannerPause = true;
  Catalogue("1");
  QElapsedTimer clock;
  clock.start();
  TForm1& f = Open();
  QTRY_VERIFY_WITH_TIMEOUT(f.ImageBanner->file().endsWith("banner1.bmp"), 5000);
  QTRY_VERIFY_WITH_TIMEOUT(f.ImageBanner->file().endsWith("banner2.bmp"), 10000);
  // The clock starts before the form opens, so it covers the whole first pause of 1000 ms. Only
  // this lower bound is strict; the timeouts above leave room for a slow machine.
  EXPECT_GE(clock.elapsed(), 1000);
}

}  // namespace
}  // namespace installer::testing
