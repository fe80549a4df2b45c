// The sound device dialog over its setup (choices stored as made, the backend choice, OK and
// Cancel), and the window placement kept per station folder.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "audio/sound_device_setup.h"
#include "console/qt/sound_device_dialog.h"
#include "window_fixture.h"

namespace rqvel {
namespace {

// The ids skip 1, so a mix-up of device id and list position shows: id 2 is Card C, the second
// device.
const std::vector<DeviceEntry> kInputs{{0, "Card A"}, {2, "Card C"}};
const std::vector<DeviceEntry> kOutputs{{0, "Card A"}};

TEST(ConsoleQtSoundDialogTest, ShowsTheListsAndHandsEveryChoiceToTheSetup) {
  AudioSettings settings;
  settings.inputDeviceId = 2;
  settings.txLevelPercent = 75.0;
  SoundDeviceSetup setup(settings, kInputs, kOutputs);
  setup.setAudioSpec("portaudio");
  SoundDeviceDialog dialog(setup, 6, 13);
  EXPECT_EQ(dialog.windowTitle(), "PC Sound Device Setup");
  EXPECT_EQ(dialog.inputList()->count(), 3);
  EXPECT_EQ(dialog.inputList()->currentText(), " Card C");
  EXPECT_EQ(dialog.levelEdit()->text(), "75");
  EXPECT_EQ(dialog.backendList()->currentText(), "portaudio");

  emit dialog.inputList()->activated(0);
  EXPECT_EQ(settings.inputDeviceName, " Card A");
  dialog.levelEdit()->setText("95");  // refused: the stored level comes back
  dialog.accept();
  EXPECT_EQ(dialog.levelEdit()->text(), "75");
  dialog.levelEdit()->setText("50abc");  // read as 50, and the box says so
  dialog.accept();
  EXPECT_EQ(settings.txLevelPercent, 50.0);
  EXPECT_EQ(dialog.levelEdit()->text(), "50");

  dialog.byNumberBox()->click();
  EXPECT_EQ(settings.audioDeviceByNumber, 0);
  EXPECT_EQ(dialog.inputList()->itemText(0), "Card A");

  dialog.backendList()->setCurrentText("loopback");
  dialog.backendOptions()->setText("snr=20");
  emit dialog.backendList()->activated(1);
  EXPECT_EQ(setup.audioSpec(), "loopback:snr=20");
  EXPECT_EQ(dialog.inputList()->itemText(0), "Loopback");

  // The ether beside the loopback: its name first among the options.
  dialog.backendList()->setCurrentText("ether");
  dialog.backendOptions()->setText("lab,snr=20");
  emit dialog.backendList()->activated(2);
  EXPECT_EQ(setup.audioSpec(), "ether:lab,snr=20");
  EXPECT_EQ(dialog.inputList()->itemText(0), "Ether lab");
}

TEST(ConsoleQtSoundDialogTest, AWrongBackendOptionKeepsTheDialogOpen) {
  AudioSettings settings;
  SoundDeviceSetup setup(settings, kInputs, kOutputs);
  setup.setAudioSpec("portaudio");
  SoundDeviceDialog dialog(setup, 6, 13);
  dialog.backendList()->setCurrentText("loopback");
  dialog.backendOptions()->setText("snr=loud");
  // The warning box is closed as soon as it shows.
  QTimer::singleShot(0, [] {
    // accept() waits inside the warning box, so this has to be scheduled beforehand and runs from
    // the box's own event loop.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w)) box->accept();
  });
  dialog.accept();
  // Rejected is also a dialog's initial result, so this says that accept() did not go through.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(setup.audioSpec(), "portaudio");
}

using ConsoleQtPlacementTest = WindowTest;

TEST_F(ConsoleQtPlacementTest, PlacementIsKeptPerStationFolder) {
  ConsoleWindow first("/tmp/rqvel-placement-a");
  first.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
  // Moves the size away from the default; otherwise the second window would match without
  // restoring anything.
  first.resize(first.width() + 77, first.height() + 33);
  const QSize saved = first.size();
  first.saveWindowPlacement();
  first.retire();

  ConsoleWindow again("/tmp/rqvel-placement-a");
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  again.restoreWindowPlacement();
  EXPECT_EQ(again.size(), saved);

  ConsoleWindow other("/tmp/rqvel-placement-b");
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  const QSize before = other.size();
  other.restoreWindowPlacement();  // nothing stored for this folder
  EXPECT_EQ(other.size(), before);
  // clear() removes every key in this settings store, not just those of the two folders.
  QSettings("rqvel", "rqvel").clear();
}

}  // namespace
}  // namespace rqvel
