// Maker and model choice, the picture links, the download links and the banner handlers.

#include <QEnterEvent>

#include "window_fixture.h"

namespace installer::testing {
namespace {

class HandlersTest : public WindowFixture {
 protected:
  // Without a monitor nothing but the handlers switches the button.
  TForm1& OpenWithoutMonitor() {
    FormServices s = Services();
    // Refuses the monitor's thread by its worker name, as if it could not be made, while any other
    // worker gets a real one.
    s.spawn = [](std::thread& into, std::function<void()> body, std::string_view worker) {
      return worker != "ThreadChekTSD" && SpawnWorker(into, std::move(body), worker);
    };
    form = std::make_unique<TForm1>(s);
    form->show();
    return *form;
  }
  static QStringList Entries(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
  }
  // The event is sent straight to the widget, so the result does not depend on where the real
  // pointer is.
  static void Enter(QWidget* w) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &event);
  }
  static void Leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
  }
};

TEST_F(HandlersTest, MakerChoiceRebuildsTheModelListAndDisablesInstall) {
  TForm1& f = OpenWithoutMonitor();
  Pick(f.ComboBoxBrend, U("Норд-Скан"));
  EXPECT_EQ(Entries(f.ComboBoxModel), QStringList({U("НС-300"), U("НС-500"), "DT-970"}));
  // The placeholder is only the text of the edit field; as the entries above show, it is not an
  // item of the list.
  EXPECT_EQ(f.ComboBoxModel->currentText(), U("Выберите модель терминала"));
  // Enables the button first, so that finding it disabled after the next maker choice proves
  // something.
  Pick(f.ComboBoxModel, U("НС-500"));
  EXPECT_TRUE(f.ButtonInstall->isEnabled());
  // Shown by hand: no installation has run, and the maker choice has to hide it.
  f.ProgressBarInstall->show();

  // The same maker again: the list is built from scratch, not appended to.
  Pick(f.ComboBoxBrend, U("Норд-Скан"));
  EXPECT_EQ(Entries(f.ComboBoxModel), QStringList({U("НС-300"), U("НС-500"), "DT-970"}));
  EXPECT_FALSE(f.ButtonInstall->isEnabled());
  EXPECT_TRUE(f.ProgressBarInstall->isHidden());

  // A typed maker that matches nothing leaves an empty list.
  Type(f.ComboBoxBrend, "Nobody");
  EXPECT_EQ(f.ComboBoxModel->count(), 0);
  EXPECT_EQ(f.ComboBoxModel->currentText(), U("Выберите модель терминала"));
}

TEST_F(HandlersTest, ModelChoiceEnablesInstallUnlessThePlaceholderIsBack) {
  TForm1& f = OpenWithoutMonitor();
  Pick(f.ComboBoxBrend, "Vireo");
  // The maker choice left the button disabled, and the placeholder text must not enable it.
  Paste(f.ComboBoxModel, U("Выберите модель терминала"));
  EXPECT_EQ(f.ComboBoxModel->currentText(), U("Выберите модель терминала"));
  EXPECT_FALSE(f.ButtonInstall->isEnabled());
  // Text that matches no entry counts as a chosen model too; only the placeholder is told apart.
  Type(f.ComboBoxModel, "typed by hand");
  EXPECT_TRUE(f.ButtonInstall->isEnabled());
  f.ProgressBarInstall->show();
  Paste(f.ComboBoxModel, U("Выберите модель терминала"));
  EXPECT_TRUE(f.ProgressBarInstall->isHidden()) << "hidden whatever the text";
  EXPECT_TRUE(f.ButtonInstall->isEnabled()) << "the placeholder does not disable";
}

TEST_F(HandlersTest, PictureLinksOpenTheSiteAndLightUpUnderThePointer) {
  TForm1& f = OpenWithoutMonitor();
  // `name` is the part of the file name that the up and down pictures of one link share.
  struct Link { ImageControl* image; const char* address; const char* name; };
  const Link links[] = {{f.ImageSupport, "https://orvel.example/support/", "Support"},
                        {f.Image1C, "https://orvel.example/1c/", "1C"},
                        {f.ImageQ, "https://orvel.example/fform/", "Question"}};
  for (const Link& l : links) {
    SCOPED_TRACE(l.name);
    // `opened` collects over the whole test, so it is emptied to see this link's address alone.
    opened.clear();
    QTest::mouseClick(l.image, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{l.address});
    // Entering loads the "down" picture and leaving brings back the "up" one; the file path tells
    // which was loaded last.
    Enter(l.image);
    EXPECT_TRUE(l.image->file().endsWith(QString("Picture/main_buttons_down_500x420_%1.bmp").arg(l.name)));
    Leave(l.image);
    EXPECT_TRUE(l.image->file().endsWith(QString("Picture/main_buttons_up_500x420_%1.bmp").arg(l.name)));
  }
}

TEST_F(HandlersTest, DownloadLinksOpenTheirFiles) {
  // Set before Open, so that the form is built with it.
  withRapi = false;
  TForm1& f = Open();
  QTest::mouseClick(f.DownLoadActiveSync, Qt::LeftButton);
  QTest::mouseClick(f.DownloadWmDC, Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://orvel.example/support/files/activesync.rar",
                                              "https://orvel.example/support/files/windows-mobile-device-center.zip"}));
}

TEST_F(HandlersTest, MissingLinkPictureKeepsThePreviousOneAndIsTraced) {
  TForm1& f = OpenWithoutMonitor();
  // Removed only after the form has opened, so the control already holds its "up" picture and just
  // the hover load fails.
  fs::remove(dir / "Resources/Picture/main_buttons_down_500x420_1C.bmp");
  QString before = f.Image1C->file();
  // The cache key identifies the pixmap's content: an equal key shows that the picture itself was
  // kept, not only its file name.
  qint64 key = f.Image1C->pixmap().cacheKey();
  Enter(f.Image1C);
  EXPECT_EQ(f.Image1C->file(), before);
  EXPECT_EQ(f.Image1C->pixmap().cacheKey(), key);
  EXPECT_TRUE(Traced("main_buttons_down_500x420_1C.bmp"));
}

TEST_F(HandlersTest, BannerHandlersUseTheCurrentRowAndOpenOnlyWebAddresses) {
  // The attributes are named a, b and c here, unlike in the banner tests: the fields count by
  // their order. The second banner's address is a file, not a web page.
  WriteCatalogue(
      "<MenuRes><ComboBoxBrend/><BannerList TimeShow='5'>"
      "<Banner a='Banner\\banner1.bmp' b='Banner\\banner1_hover.bmp' c='https://orvel.example/one'/>"
      "<Banner a='Banner\\banner2.bmp' b='Banner\\banner2_hover.bmp' c='file:///etc/passwd'/>"
      "</BannerList></MenuRes>");
  TForm1& f = OpenWithoutMonitor();
  Enter(f.ImageBanner);
  // Entering does two things: it sets the flag for the rotator's later loads and swaps the current
  // picture at once.
  EXPECT_TRUE(f.Banners.BannerHover.load());
  EXPECT_TRUE(f.ImageBanner->file().endsWith("Banner/banner1_hover.bmp"));
  QTest::mouseClick(f.ImageBanner, Qt::LeftButton);
  Leave(f.ImageBanner);
  EXPECT_FALSE(f.Banners.BannerHover.load());
  EXPECT_TRUE(f.ImageBanner->file().endsWith("Banner/banner1.bmp"));
  // Plays the rotator's part by moving to row 2, since the handlers take the row from this shared
  // number at each click.
  f.Banners.CurrentBanner.store(2);
  QTest::mouseClick(f.ImageBanner, Qt::LeftButton);
  // Still the one address from row 1: the click on row 2 opened nothing and left its address in
  // the trace.
  EXPECT_EQ(opened, std::vector<std::string>{"https://orvel.example/one"});
  EXPECT_TRUE(Traced("file:///etc/passwd"));
}

TEST_F(HandlersTest, OnlyTheTimingRowMeansNoBannerAndIdleHandlers) {
  // The table has row 0 alone while CurrentBanner starts at 1, so each handler meets a row that
  // does not exist and must not index it.
  WriteCatalogue("<MenuRes><ComboBoxBrend/><BannerList TimeShow='1'/></MenuRes>");
  TForm1& f = OpenWithoutMonitor();
  Enter(f.ImageBanner);
  QTest::mouseClick(f.ImageBanner, Qt::LeftButton);
  Leave(f.ImageBanner);
  EXPECT_TRUE(f.ImageBanner->pixmap().isNull());
  EXPECT_FALSE(f.Banners.BannerHover.load());
  EXPECT_TRUE(opened.empty());
  // Without a picture the control still keeps its size.
  EXPECT_EQ(f.ImageBanner->size(), QSize(152, 250));
}

}  // namespace
}  // namespace installer::testing
