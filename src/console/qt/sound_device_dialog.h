// "PC Sound Device Setup": shows a SoundDeviceSetup and hands every choice to it; the audio
// backend (sound cards, loopback, WAV files) is chosen here too.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace rqvel {

class SoundDeviceSetup;

class SoundDeviceDialog : public QDialog {
  Q_OBJECT
 public:
  // baseX, baseY: the dialog unit of the main window's font.
  SoundDeviceDialog(SoundDeviceSetup& setup, int baseX, int baseY, QWidget* parent = nullptr);

  // False when the stored level cannot be shown; the program must then end with status 1.
  bool levelReadable() const { return levelReadable_; }

  QComboBox* inputList() const { return inputList_; }
  QComboBox* outputList() const { return outputList_; }
  QComboBox* backendList() const { return backend_; }
  QLineEdit* backendOptions() const { return options_; }
  QLineEdit* levelEdit() const { return level_; }
  QCheckBox* byNumberBox() const { return byNumber_; }

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showLists();
  void showSources();
  void commitLevel();
  bool chooseBackend();

  SoundDeviceSetup& setup_;
  QComboBox* inputList_;
  QComboBox* outputList_;
  QCheckBox* lineIn_;
  QCheckBox* micIn_;
  QCheckBox* byNumber_;
  QLineEdit* level_;
  QComboBox* backend_;
  QLineEdit* options_;
  bool levelReadable_ = true;
};

}  // namespace rqvel
