// The terminal the window installs onto, among the real ce-terminals a real link manager holds:
// shown by name and model, chosen among several, told when it leaves, fixed by $RAPI_DEVICE.

#include <QFontMetrics>

#include <cstdlib>

#include "window_fixture.h"

namespace installer::testing {
namespace {

class TerminalTest : public WindowFixture {
 protected:
  // A terminal of its own folder, beside the one PlugIn() serves.
  rapi::testing::SpawnedProgram& PlugAnother(const fs::path& folder, const std::string& name, const std::string& model) {
    fs::create_directories(folder / "FlashDisk");
    return rig->Plug(folder, name, {"--model", model});
  }
  // The entry of `list` whose text is `text`, picked by the user.
  static void PickTerminal(QComboBox* list, const QString& text) {
    int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    ASSERT_TRUE(list->isEnabled());
    list->setCurrentIndex(index);
    Q_EMIT list->activated(index);
  }
  static QStringList Entries(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
  }
  // Every line of `label` in its width, none wrapped, and all of them in its height.
  static void ExpectUncut(const QLabel* label) {
    QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split('\n');
    for (const QString& line : lines)
      EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
    EXPECT_LE(lines.size() * metrics.lineSpacing(), label->height());
  }
  bool Connected(TForm1& f) {
    return f.ButtonInstall->isEnabled() && f.StaticTextInfo->text() == U("ТСД подключен.");
  }
  fs::path other = dir / "other-terminal";
};

TEST_F(TerminalTest, OneTerminalIsShownByNameAndModelBesideTheLists) {
  PlugIn({"--model", "K-10 Rugged"});
  TForm1& f = Open();
  EXPECT_EQ(f.ComboBoxTerminal->placeholderText(), U("Нет ТСД"));
  QTRY_VERIFY_WITH_TIMEOUT(f.LabelTerminal->text() == U("Модель:\nK-10 Rugged"), 5000);
  EXPECT_TRUE(f.ComboBoxTerminal->isVisible());
  EXPECT_EQ(Entries(f.ComboBoxTerminal), QStringList{"terminal-1"});
  EXPECT_EQ(f.ComboBoxTerminal->currentText(), "terminal-1");
  EXPECT_TRUE(f.ComboBoxTerminal->isEnabled()) << "a name alone must not look unavailable";
  EXPECT_TRUE(f.ComboBoxTerminal->toolTip().contains("K-10 Rugged"));
  // Inside the window, clear of the banner and the indicator.
  for (QWidget* w : {static_cast<QWidget*>(f.ComboBoxTerminal), static_cast<QWidget*>(f.LabelTerminal)}) {
    EXPECT_TRUE(f.rect().contains(w->geometry())) << w->objectName().toStdString();
    EXPECT_FALSE(w->geometry().intersects(f.ImageBanner->geometry())) << w->objectName().toStdString();
    EXPECT_FALSE(w->geometry().intersects(f.ImageChekTSD->geometry())) << w->objectName().toStdString();
  }
}

// The first listed is shown until the user picks another; the install lands on the one picked
// alone, and a picked terminal that leaves stays chosen rather than the other taking its place.
TEST_F(TerminalTest, TwoTerminalsTheSecondPickedGetsTheInstallAlone) {
  PlugIn({"--model", "K-10"});
  rapi::testing::SpawnedProgram& second = PlugAnother(other, "terminal-b", "V1 Pro");
  TForm1& f = Open();
  QTRY_VERIFY_WITH_TIMEOUT(f.ComboBoxTerminal->count() == 2, 5000);
  EXPECT_EQ(f.ComboBoxTerminal->currentText(), "terminal-1");
  EXPECT_EQ(f.LabelTerminal->text(), U("Модель:\nK-10\nВсего ТСД: 2."));

  ChooseModel("Kestrel Data", "K-10");
  PickTerminal(f.ComboBoxTerminal, "terminal-b");
  EXPECT_FALSE(f.ButtonInstall->isEnabled()) << "not until the picked one has been checked";
  EXPECT_EQ(f.ComboBoxTerminal->currentText(), "terminal-b");
  EXPECT_EQ(f.LabelTerminal->text(), U("Модель:\nV1 Pro\nВсего ТСД: 2."));
  ExpectUncut(f.LabelTerminal);
  QTRY_VERIFY_WITH_TIMEOUT(Connected(f), 10000);
  QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);
  EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
  EXPECT_TRUE(fs::exists(other / "FlashDisk/Orvel/Orvel.exe"));
  EXPECT_FALSE(fs::exists(root / "FlashDisk/Orvel")) << "the other terminal was written";
  EXPECT_TRUE(fs::exists(other / "ce-terminal.processes")) << "the client started there";
  EXPECT_FALSE(fs::exists(root / "ce-terminal.processes"));

  // The list that says it left would also have put the first in its place.
  second.Stop();
  QTRY_VERIFY_WITH_TIMEOUT(f.LabelTerminal->text() == U("ТСД отключён."), 10000);
  EXPECT_EQ(f.ComboBoxTerminal->currentText(), "terminal-b") << "the first took the picked one's place";
  EXPECT_EQ(Entries(f.ComboBoxTerminal), (QStringList{"terminal-1", "terminal-b"}));
  EXPECT_TRUE(f.LabelTerminal->styleSheet().contains("red"));
  ExpectUncut(f.LabelTerminal);
  QTRY_VERIFY_WITH_TIMEOUT(!f.ButtonInstall->isEnabled(), 5000);
  QTRY_VERIFY_WITH_TIMEOUT(f.StaticTextInfo->text() == U("Подключите терминал сбора данных к ПК."), 5000);
}

// Chosen without the user: when it leaves the window says so, and follows the next one plugged.
TEST_F(TerminalTest, ShownTerminalUnpluggedIsToldAndTheNextOneFollowed) {
  PlugIn();
  TForm1& f = Open();
  QTRY_VERIFY_WITH_TIMEOUT(f.LabelTerminal->text() == U("Модель:\nCE-Terminal"), 5000);
  Unplug();
  QTRY_VERIFY_WITH_TIMEOUT(f.LabelTerminal->text() == U("ТСД отключён."), 10000);
  EXPECT_EQ(f.ComboBoxTerminal->currentText(), "terminal-1");
  EXPECT_TRUE(f.LabelTerminal->styleSheet().contains("red"));
  QTRY_VERIFY_WITH_TIMEOUT(f.StaticTextInfo->text() == U("Подключите терминал сбора данных к ПК."), 5000);

  PlugIn({"--model", "K-20"});
  QTRY_VERIFY_WITH_TIMEOUT(f.ComboBoxTerminal->currentText() == "terminal-2", 10000);
  EXPECT_EQ(f.LabelTerminal->text(), U("Модель:\nK-20"));
  EXPECT_FALSE(f.LabelTerminal->styleSheet().contains("red"));
}

// $RAPI_DEVICE names the one terminal; the list cannot change it, and the variable is left as it
// was found.
TEST_F(TerminalTest, TerminalNamedByTheEnvironmentIsTheOnlyOne) {
  PlugIn();
  PlugAnother(other, "terminal-b", "V1 Pro");
  {
    ce::testing::ScopedEnv named(rapi::kRapiDeviceVariable, "Terminal-B");
    TForm1& f = Open();
    QTRY_VERIFY_WITH_TIMEOUT(f.LabelTerminal->text() == U("Модель:\nV1 Pro\nВсего ТСД: 2."), 5000);
    EXPECT_FALSE(f.ComboBoxTerminal->isEnabled());
    ChooseModel("Kestrel Data", "K-10");
    QTRY_VERIFY_WITH_TIMEOUT(Connected(f), 10000);
    QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);
    EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
    EXPECT_TRUE(fs::exists(other / "FlashDisk/Orvel/Orvel.exe"));
    EXPECT_FALSE(fs::exists(root / "FlashDisk/Orvel"));
    form.reset();
    ASSERT_NE(std::getenv(rapi::kRapiDeviceVariable), nullptr);
    EXPECT_STREQ(std::getenv(rapi::kRapiDeviceVariable), "Terminal-B");
  }
  // Without it the window points the Remote API at the one it shows, and unsets it at close.
  ASSERT_EQ(std::getenv(rapi::kRapiDeviceVariable), nullptr);
  TForm1& f = Open();
  QTRY_VERIFY_WITH_TIMEOUT(f.ComboBoxTerminal->count() == 2, 5000);
  form.reset();
  EXPECT_EQ(std::getenv(rapi::kRapiDeviceVariable), nullptr);
}

// Two terminals of one name are told apart by their GUIDs, and the one picked gets the install.
TEST_F(TerminalTest, TerminalsOfOneNameAreToldApartByGuid) {
  const std::string first = "11111111-2222-3333-4444-555555555555", second = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
  rig->Plug(root, "Склад", {"--guid", first, "--model", "K-10"});
  fs::create_directories(other / "FlashDisk");
  rig->Plug(other, "Склад", {"--guid", second, "--model", "K-10"});
  TForm1& f = Open();
  QTRY_VERIFY_WITH_TIMEOUT(f.ComboBoxTerminal->count() == 2, 10000);
  EXPECT_EQ(Entries(f.ComboBoxTerminal),
            (QStringList{U("Склад (") + QString::fromStdString(first) + ")", U("Склад (") + QString::fromStdString(second) + ")"}));
  ChooseModel("Kestrel Data", "K-10");
  PickTerminal(f.ComboBoxTerminal, U("Склад (") + QString::fromStdString(second) + ")");
  QTRY_VERIFY_WITH_TIMEOUT(Connected(f), 10000);
  QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);
  EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
  EXPECT_TRUE(fs::exists(other / "FlashDisk/Orvel/Orvel.exe"));
  EXPECT_FALSE(fs::exists(root / "FlashDisk/Orvel"));
}

// A terminal names itself after another's GUID: that GUID would name two terminals to the link
// manager, so the other one is reached by its GUID in braces, which no name of the first matches.
TEST_F(TerminalTest, ATerminalNamedAfterAnothersGuidDoesNotTakeItsInstall) {
  const std::string first = "11111111-2222-3333-4444-555555555555", second = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
                    third = "99999999-8888-7777-6666-555555555555";
  rig->Plug(root, "Склад", {"--guid", first, "--model", "K-10"});
  fs::create_directories(other / "FlashDisk");
  rig->Plug(other, "Склад", {"--guid", second, "--model", "K-10"});
  const fs::path impostor = dir / "impostor";
  fs::create_directories(impostor / "FlashDisk");
  rig->Plug(impostor, second, {"--guid", third, "--model", "K-10"});
  TForm1& f = Open();
  QTRY_VERIFY_WITH_TIMEOUT(f.ComboBoxTerminal->count() == 3, 10000);
  const QString picked = U("Склад ({") + QString::fromStdString(second) + "})";
  QStringList entries = Entries(f.ComboBoxTerminal), expected{U("Склад (") + QString::fromStdString(first) + ")", picked,
                                                              QString::fromStdString(second + " (" + third + ")")};
  entries.sort();  // the rig waits by name, so the second "Склад" may come after the impostor
  expected.sort();
  EXPECT_EQ(entries, expected);
  ChooseModel("Kestrel Data", "K-10");
  PickTerminal(f.ComboBoxTerminal, picked);
  QTRY_VERIFY_WITH_TIMEOUT(Connected(f), 10000);
  QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);
  EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
  EXPECT_TRUE(fs::exists(other / "FlashDisk/Orvel/Orvel.exe"));
  EXPECT_FALSE(fs::exists(impostor / "FlashDisk/Orvel"));
}

// A terminal's texts reach the labels at any length (a model, a failure naming the terminal):
// each is cut to its label at once, its beginning kept.
TEST_F(TerminalTest, ATextOfAnyLengthIsCutToItsLabel) {
  TForm1& f = Open();
  std::string cause;
  while (cause.size() < 120000) cause += "ab ";
  f.ShowFailureCause({cause, "second"});
  QString shown = f.LabelFailureCause->text().remove(QChar(0x200B));
  const QString more = U("\u2026 (и ещё 1)");
  ASSERT_TRUE(shown.endsWith(more)) << shown.toStdString();
  shown.chop(more.size());
  EXPECT_GT(shown.size(), 3);
  EXPECT_TRUE(QString::fromStdString(cause).startsWith(shown)) << shown.toStdString();
  QFontMetrics metrics(f.LabelFailureCause->font());
  EXPECT_LE(metrics.boundingRect(QRect(0, 0, f.LabelFailureCause->width(), 10000), Qt::TextWordWrap,
                                 f.LabelFailureCause->text()).height(),
            f.LabelFailureCause->height());
}

}  // namespace
}  // namespace installer::testing
