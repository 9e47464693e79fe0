// Start-up of TForm1: the design, the fixed order and its four end states.

#include <QFontInfo>
#include <QFontMetrics>

#include <optional>

#include "window_fixture.h"

namespace installer::testing {
namespace {

using StartupTest = WindowFixture;

// Opens the window with the fixture's seams set for one kind of start and reads the end state from
// its controls and pointers. A good start leaves the library, the monitor and the rotator in
// place; a bad catalogue stops before all three; a missing library costs the monitor and the lists
// but not the rotator; a monitor that cannot start leaves the library and the lists. RapiModule,
// ChekTSDThread and BannerShowThread tell how far start-up came. Two tests look at the layout
// instead: places, captions and fonts.
TEST_F(StartupTest, EveryControlAtItsPlaceWithItsInitialState) {
  TForm1& f = Open();
  EXPECT_EQ(f.windowTitle(), U("Установка Orvel на терминал сбора данных."));
  EXPECT_EQ(f.size(), QSize(634, 522));
  EXPECT_EQ(f.minimumSize(), f.maximumSize());
  EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(f.font().pixelSize(), 14);

  struct Place { const char* name; QRect rect; };
  // Each rectangle is x, y, width and height in the parent's coordinates: ImageSupport covers x 34
  // to 139, and stick starts at 148. The names are looked up as Qt object names, so they must
  // match letter for letter.
  const Place places[] = {
      {"ImageSupport", {34, 111, 106, 28}}, {"Image1C", {174, 111, 131, 28}}, {"ImageQ", {338, 111, 137, 28}},
      {"ImageChekTSD", {322, 272, 64, 64}}, {"Logo", {17, 9, 191, 56}}, {"LogoText", {274, 24, 240, 41}},
      {"Logo2", {133, 489, 144, 24}}, {"Logo2Text", {301, 496, 239, 17}}, {"stick", {148, 111, 18, 38}},
      {"stick2", {313, 111, 18, 38}}, {"stick3", {236, 16, 18, 49}}, {"Phone", {483, 111, 129, 28}},
      {"ComboBoxBrend", {18, 167, 296, 25}}, {"ComboBoxModel", {18, 220, 296, 25}},
      {"StaticTextInfo", {18, 272, 296, 84}}, {"ButtonInstall", {18, 377, 296, 43}},
      {"ProgressBarInstall", {18, 439, 296, 33}}, {"DownloadCaptition", {328, 224, 80, 25}},
      {"DownLoadActiveSync", {328, 255, 84, 25}}, {"DownloadWmDC", {328, 286, 54, 25}}};
  for (const Place& p : places) {
    auto* w = f.findChild<QWidget*>(p.name);
    ASSERT_NE(w, nullptr) << p.name;
    EXPECT_EQ(w->geometry(), p.rect) << p.name;
  }
  // Every design picture came from our own files.
  for (ImageControl* image : {f.ImageSupport, f.Image1C, f.ImageQ, f.ImageChekTSD, f.Logo, f.LogoText, f.Logo2,
                              f.Logo2Text, f.stick, f.stick2, f.stick3, f.Phone})
    EXPECT_FALSE(image->pixmap().isNull()) << image->objectName().toStdString();
  EXPECT_EQ(f.ImageSupport->cursor().shape(), Qt::PointingHandCursor);

  // The progress label fills the hidden bar and shows with it.
  EXPECT_EQ(f.LabelTextForProgerss->parentWidget(), f.ProgressBarInstall);
  // rect() starts at 0, 0, as a child's geometry does when it fills its parent: here 0, 0, 296,
  // 33.
  EXPECT_EQ(f.LabelTextForProgerss->geometry(), f.ProgressBarInstall->rect());
  EXPECT_EQ(f.LabelTextForProgerss->text(), "LabelTextForProgressBar");
  EXPECT_FALSE(f.ProgressBarInstall->isVisible());
  EXPECT_EQ(f.ProgressBarInstall->minimum(), 0);
  EXPECT_EQ(f.ProgressBarInstall->maximum(), 100);

  EXPECT_EQ(f.ComboBoxBrend->currentText(), U("Выберите производителя терминала"));
  EXPECT_EQ(f.ComboBoxModel->currentText(), U("Выберите модель терминала"));
  EXPECT_EQ(f.ButtonInstall->text(), U("УСТАНОВИТЬ"));
  EXPECT_EQ(f.DownloadCaptition->text(), U("Скачать:"));
  EXPECT_TRUE(f.DownloadCaptition->font().bold() && f.DownloadCaptition->font().underline());
  EXPECT_EQ(f.DownLoadActiveSync->font().pixelSize(), 17);
}

// The window asks for Tahoma and gets it; every caption then fits its control whole.
TEST_F(StartupTest, CaptionsFitTheirControls) {
  TForm1& f = Open();
  for (QLabel* label : {f.DownloadCaptition, f.DownLoadActiveSync, f.DownloadWmDC}) {
    SCOPED_TRACE(label->objectName().toStdString());
    // QFontInfo tells the face Qt really found, while QFont only repeats the one asked for, so a
    // substitute is caught here.
    QFontInfo face(label->font());
    EXPECT_EQ(face.family(), "Tahoma");
    EXPECT_EQ(face.bold(), label->font().bold());
    // A framed label indents its text by half an "x" unless told otherwise.
    QFontMetrics metrics(label->font());
    // With an x 8 pixels wide, a framed label with automatic indent loses 4; one without a frame
    // loses none.
    int indent = label->indent() >= 0 ? label->indent() : label->frameWidth() > 0 ? metrics.horizontalAdvance('x') / 2 : 0;
    EXPECT_LE(indent + metrics.horizontalAdvance(label->text()) + label->margin() * 2, label->contentsRect().width())
        << label->text().toStdString();
  }
  // An edited list shows its end; its first letter must be in view as well.
  for (QComboBox* list : {f.ComboBoxBrend, f.ComboBoxModel}) {
    SCOPED_TRACE(list->objectName().toStdString());
    QLineEdit* edit = list->lineEdit();
    EXPECT_EQ(QFontInfo(edit->font()).family(), "Tahoma");
    edit->end(false);
    int cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    // The cursor stands after the last letter, so taking off the text's width gives the x of the
    // first one. A cursor at 250 with a text 240 wide gives 10, in view; a text 260 wide gives
    // -10, its start scrolled out.
    int start = cursor - QFontMetrics(edit->font()).horizontalAdvance(edit->text());
    EXPECT_GE(start, 0) << edit->text().toStdString();
  }
}

TEST_F(StartupTest, NormalStartRunsMonitorAndRotatorWithListsReady) {
  TForm1& f = Open();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_NE(f.ChekTSDThread, nullptr);
  EXPECT_NE(f.BannerShowThread, nullptr);
  EXPECT_NE(f.RapiModule, nullptr);
  EXPECT_EQ(f.ExeDir, dir.path());
  QStringList makers;
  for (int i = 0; i < f.ComboBoxBrend->count(); ++i) makers << f.ComboBoxBrend->itemText(i);
  EXPECT_EQ(makers, QStringList({"Kestrel Data", U("Норд-Скан"), "Vireo"}));
  EXPECT_EQ(f.ModelTable.size(), 8u);
  // The stepped pause has granted no second, so the rotator cannot have moved past its first
  // pause.
  EXPECT_EQ(f.Banners.CurrentBanner.load(), 1);
  EXPECT_FALSE(f.Banners.BannerHover.load());
  EXPECT_TRUE(f.ComboBoxBrend->isEnabled() && f.ComboBoxModel->isEnabled());
  EXPECT_FALSE(f.ButtonInstall->isEnabled());
  EXPECT_FALSE(f.DownloadCaptition->isVisible() || f.DownLoadActiveSync->isVisible() || f.DownloadWmDC->isVisible());
  EXPECT_TRUE(f.ImageChekTSD->isVisible());
}

// Catalogue failures: the standard error box titled with the program's name, the reader's text
// and what is wrong with which path; nothing after it, and the program ends (catalogueFailed).
TEST_F(StartupTest, CatalogueFailureShowsTheReadersTextAndThePathAndStopsStartUp) {
  const std::string missing = "Файл MenuRes.xml отсутствует в ресурсах приложения, работа невозможна.";
  const fs::path path = dir / "Resources/MenuRes.xml";
  const std::string quoted = "'" + path.string() + "'";
  // An unset xml writes no file, while an empty string writes an empty one; the two give different
  // texts. folder puts a directory at the file's path, and makers is how many entries the list
  // still holds after the failure.
  struct Case { std::optional<std::string> xml; bool folder; std::string text; int makers; };
  // In the last case the makers A and B are read before the missing BannerList is noticed, so two
  // entries stay though start-up fails. XML cut off halfway leaves none.
  const Case cases[] = {
      {std::nullopt, false, missing + "\ncannot read " + quoted + ": No such file or directory", 0},
      {"", false, missing + "\n" + quoted + " is empty", 0},
      {std::nullopt, true, missing + "\n" + quoted + " is a folder, not a file", 0},
      {"<MenuRes><ComboBoxBrend><Item name='A'>", false,
       missing + "\n" + quoted + " is not well-formed XML (or its entities expand too far)", 0},
      {"<MenuRes><ComboBoxBrend><Item name='A'><ComboBoxModel name='M' DistrPatch='Kestrel'/></Item>"
       "<Item name='B'/></ComboBoxBrend></MenuRes>",
       false, "Файл MenuRes.xml, не валидный.\n" + quoted + " has no BannerList under MenuRes", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The recorder outlives each window, so without this the count of one box below would include
    // the earlier cases' boxes.
    boxes.boxes.clear();
    // Clears the fixture's good catalogue first, then the previous case's file or folder;
    // remove_all takes either and does not mind a missing path.
    fs::remove_all(path);
    if (c.xml) WriteCatalogue(*c.xml);
    if (c.folder) fs::create_directories(path);
    TForm1& f = Open();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "OrvelInstaller");
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(boxes.boxes[0].owner, static_cast<void*>(&f));
    EXPECT_TRUE(f.catalogueFailed());
    EXPECT_EQ(f.ComboBoxBrend->count(), c.makers);
    EXPECT_EQ(f.ComboBoxBrend->currentText(), U("Выберите производителя терминала"));
    EXPECT_EQ(f.BannerShowThread, nullptr);
    EXPECT_EQ(f.ChekTSDThread, nullptr);
    EXPECT_EQ(f.RapiModule, nullptr);
    EXPECT_FALSE(f.ButtonInstall->isEnabled());
    EXPECT_FALSE(f.DownLoadActiveSync->isVisible());
  }
}

TEST_F(StartupTest, MissingRemoteApiLibraryTellsTheUserAndOffersDownloads) {
  // Read by the loadRapi seam when the window asks for the library, so it must be set before Open.
  withRapi = false;
  TForm1& f = Open();
  EXPECT_EQ(f.StaticTextInfo->text(), U("Ошибка. На ПК не Установлен ActiveSync или Windows Mobile Device Center. "
                                        "Установите их после чего перезапустите инсталлятор."));
  EXPECT_TRUE(f.StaticTextInfo->styleSheet().contains("red"));
  EXPECT_FALSE(f.ImageChekTSD->isVisible());
  EXPECT_FALSE(f.ComboBoxBrend->isEnabled());
  EXPECT_FALSE(f.ComboBoxModel->isEnabled());
  EXPECT_TRUE(f.DownloadCaptition->isVisible() && f.DownLoadActiveSync->isVisible() && f.DownloadWmDC->isVisible());
  EXPECT_EQ(f.ChekTSDThread, nullptr);
  EXPECT_NE(f.BannerShowThread, nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartupTest, MonitorThatCannotStartLeavesTheListsUsable) {
  FormServices s = Services();
  // Refuses the monitor alone, by its worker name; the && then skips SpawnWorker and leaves the
  // thread object unstarted. Other workers start as usual.
  s.spawn = [](std::thread& into, std::function<void()> body, std::string_view worker) {
    return worker != "ThreadChekTSD" && SpawnWorker(into, std::move(body), worker);
  };
  // Open() would build its own services without this spawn, so the form is made here, and it is
  // never shown.
  form = std::make_unique<TForm1>(s);
  TForm1& f = *form;
  EXPECT_EQ(f.ChekTSDThread, nullptr);
  EXPECT_NE(f.RapiModule, nullptr);
  EXPECT_TRUE(f.StaticTextInfo->text().startsWith(U("Ошибка. На ПК не Установлен ActiveSync")));
  EXPECT_TRUE(f.StaticTextInfo->styleSheet().contains("red"));
  // isVisible is false for a child of a window not shown, so the control's own hidden flag is read
  // instead.
  EXPECT_FALSE(f.DownloadWmDC->isHidden());
  EXPECT_FALSE(f.ImageChekTSD->isHidden());
  EXPECT_TRUE(f.ComboBoxBrend->isEnabled() && f.ComboBoxModel->isEnabled());
}

}  // namespace
}  // namespace installer::testing
