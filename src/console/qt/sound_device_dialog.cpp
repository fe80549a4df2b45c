#include "sound_device_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "audio/sound_device_setup.h"
#include "window_layout.h"

namespace rqvel {
namespace {

QStringList toItems(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list << QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size()));
  return list;
}

constexpr const char* kBackends[] = {"portaudio", "loopback", "ether", "file"};

}  // namespace

SoundDeviceDialog::SoundDeviceDialog(SoundDeviceSetup& setup, int baseX, int baseY, QWidget* parent)
    : QDialog(parent), setup_(setup) {
  setWindowTitle("PC Sound Device Setup");
  auto place = [&](QWidget* w, Rect dlu) {
    const Rect r = dialogUnitsToPixels(dlu, baseX, baseY);
    w->setGeometry(r.x, r.y, r.w, r.h);
  };
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  place(ok, {263, 7, 50, 14});
  auto* cancel = new QPushButton("Cancel", this);
  place(cancel, {263, 24, 50, 14});
  place(new QLabel("Input Device", this), {28, 20, 120, 9});
  inputList_ = new QComboBox(this);
  place(inputList_, {28, 31, 186, 13});
  lineIn_ = new QCheckBox("Line In", this);
  place(lineIn_, {29, 56, 60, 10});
  micIn_ = new QCheckBox("Mic In", this);
  place(micIn_, {29, 68, 60, 10});
  place(new QLabel("Output Device", this), {30, 84, 120, 9});
  outputList_ = new QComboBox(this);
  place(outputList_, {30, 95, 184, 13});
  byNumber_ = new QCheckBox("By Number/By Name", this);
  place(byNumber_, {222, 78, 92, 10});
  place(new QLabel("MOD: 30..90%", this), {222, 100, 60, 9});
  level_ = new QLineEdit(this);
  place(level_, {222, 111, 24, 13});
  place(new QLabel("Audio", this), {28, 120, 40, 9});
  backend_ = new QComboBox(this);
  for (const char* name : kBackends) backend_->addItem(name);
  place(backend_, {28, 131, 60, 13});
  options_ = new QLineEdit(this);
  options_->setPlaceholderText("options, e.g. snr=20,channel=poor; lab,snr=20 (ether); in=rx.wav,out=tx.wav");
  place(options_, {92, 131, 222, 13});
  const Rect size = dialogUnitsToPixels({0, 0, 320, 158}, baseX, baseY);
  setFixedSize(size.w, size.h);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(inputList_, &QComboBox::activated, this, [this](int item) { setup_.selectInput(item); });
  connect(outputList_, &QComboBox::activated, this, [this](int item) { setup_.selectOutput(item); });
  connect(lineIn_, &QCheckBox::clicked, this, [this] {
    setup_.setInputSource(0);
    showSources();
  });
  connect(micIn_, &QCheckBox::clicked, this, [this] {
    setup_.setInputSource(1);
    showSources();
  });
  connect(byNumber_, &QCheckBox::clicked, this, [this] {
    setup_.toggleByNumber();
    showLists();
  });
  connect(backend_, &QComboBox::activated, this, [this] { chooseBackend(); });
  connect(options_, &QLineEdit::editingFinished, this, [this] { chooseBackend(); });
  level_->installEventFilter(this);

  const std::string& spec = setup_.audioSpec();
  const auto colon = spec.find(':');
  backend_->setCurrentIndex(backend_->findText(QString::fromStdString(spec.substr(0, colon))));
  options_->setText(colon == std::string::npos ? QString() : QString::fromStdString(spec.substr(colon + 1)));

  showLists();
  showSources();
  if (auto text = setup_.levelText()) level_->setText(QString::fromStdString(*text));
  else levelReadable_ = false;
}

void SoundDeviceDialog::showLists() {
  byNumber_->setChecked(setup_.byNumberChecked());
  // addItems() appends, so the old entries must go first; the selection is set last because
  // clearing drops it.
  inputList_->clear();
  inputList_->addItems(toItems(setup_.inputItems()));
  inputList_->setCurrentIndex(setup_.inputSelection());
  outputList_->clear();
  outputList_->addItems(toItems(setup_.outputItems()));
  outputList_->setCurrentIndex(setup_.outputSelection());
}

void SoundDeviceDialog::showSources() {
  lineIn_->setChecked(setup_.lineInChecked());
  micIn_->setChecked(setup_.micInChecked());
}

// Hands the typed level to setup_ and shows the text it gives back in place of what was typed. If
// no text comes back, the level is marked unreadable, which levelReadable() reports.
void SoundDeviceDialog::commitLevel() {
  if (auto text = setup_.commitLevelText(level_->text().toStdString())) {
    level_->setText(QString::fromStdString(*text));
    return;
  }
  levelReadable_ = false;
}

// Runs when either widget is used and again on OK, so an unchanged spec returns early instead of
// being chosen twice. A refused spec shows the error and leaves the typed text in place to be
// corrected.
bool SoundDeviceDialog::chooseBackend() {
  std::string spec = backend_->currentText().toStdString();
  const std::string options = options_->text().trimmed().toStdString();
  if (!options.empty()) spec += ":" + options;
  if (spec == setup_.audioSpec()) return true;
  std::string error;
  if (!setup_.chooseAudioSpec(spec, error)) {
    QMessageBox::warning(this, "PC Sound Device Setup", QString::fromStdString(error));
    return false;
  }
  showLists();
  return true;
}

bool SoundDeviceDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == level_ && event->type() == QEvent::FocusOut) commitLevel();
  return QDialog::eventFilter(watched, event);
}

void SoundDeviceDialog::accept() {
  // A level typed and confirmed with Enter never lost the focus: it counts all the same.
  commitLevel();
  if (!chooseBackend()) return;
  QDialog::accept();
}

}  // namespace rqvel
