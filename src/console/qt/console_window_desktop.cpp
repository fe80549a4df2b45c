// ConsoleWindow: message boxes, file and font dialogs, the sound device dialog, the clipboard,
// the desktop's viewer and on-screen keyboard, the alarm, the placement and closing.
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDialog>
#include <QMenu>
#include <QMetaMethod>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QUrl>
#include <cstdio>

#include "alarm_tones.h"
#include "console_window.h"
#include "pane_fonts.h"
#include "sound_device_dialog.h"

namespace rqvel {
namespace {

// Each byte becomes one character, and the length is passed because a string_view need not end in
// a null.
QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

QMessageBox::Icon iconOf(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::Information: return QMessageBox::Information;
    case MessageBoxKind::Warning: return QMessageBox::Warning;
    case MessageBoxKind::Error: return QMessageBox::Critical;
    case MessageBoxKind::Plain: break;
  }
  return QMessageBox::NoIcon;
}

// "MMI Macro files (*.MAC) ||" with the default name "*.MAC": the description and the pattern in
// both cases, since Linux file names are case-sensitive and such files are often lower case.
QString nameFilterOf(const OpenFileRequest& request) {
  // For the example above this gives "MMI Macro files (*.MAC) (*.MAC *.mac)": the bars go, the
  // trimmed description keeps its own bracket, and the second pattern is added only when its lower
  // case differs from the first.
  QString description = latin1(request.filter);
  description.remove('|');
  description = description.trimmed();
  const QString pattern = latin1(request.defaultName);
  QStringList patterns{pattern};
  if (pattern.toLower() != pattern) patterns << pattern.toLower();
  return QString("%1 (%2)").arg(description, patterns.join(' '));
}

// The placement is kept per station folder; a group name must not contain '/'.
QString placementGroup(const std::filesystem::path& stationDir) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(stationDir, error);
  // If no absolute path can be had, the folder is used as given. Normalising makes "/a/./b" and
  // "/a/b" share one group, and the encoding then turns each '/' into %2F, so "/a/b" becomes
  // "%2Fa%2Fb".
  const std::string path = (error ? stationDir : absolute).lexically_normal().string();
  return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(path)));
}

}  // namespace

void ConsoleWindow::messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) {
  if (unattended_) {
    std::fprintf(stderr, "rqvel: %.*s%s%.*s\n", static_cast<int>(caption.size()), caption.data(),
                 caption.empty() ? "" : ": ", static_cast<int>(text.size()), text.data());
    return;
  }
  auto show = [&] {
    QMessageBox box(iconOf(kind), latin1(caption), latin1(text), QMessageBox::Ok, exists_ ? this : nullptr);
    box.exec();
  };
  // A box needs no window, so one shown while the window is gone (start-up, shutdown) still shows.
  if (QThread::currentThread() == thread() && !exists_) {
    show();
    return;
  }
  onWindowThread(show);
}

// The same box, but nobody waits for it: the caller (the kill on the polling thread) goes on.
void ConsoleWindow::showNotice(std::string_view text, std::string_view caption, MessageBoxKind kind) {
  if (!exists_) return;
  // The lambda runs after this call has returned, when the caller's text may be gone, so it
  // carries its own copies.
  const QString title = latin1(caption), body = latin1(text);
  const QMessageBox::Icon icon = iconOf(kind);
  QMetaObject::invokeMethod(
      this,
      [this, title, body, icon] {
        // Checked again because the window may have been retired while the call was queued.
        if (!exists_) return;
        auto* box = new QMessageBox(icon, title, body, QMessageBox::Ok, this);
        // Nobody keeps the pointer; closing the box frees it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
      },
      Qt::QueuedConnection);
}

MessageBoxAnswer ConsoleWindow::askYesNoCancel(std::string_view text, std::string_view caption) {
  MessageBoxAnswer answer = MessageBoxAnswer::Cancel;
  if (unattended_) return answer;
  onWindowThread([&] {
    const auto button = QMessageBox::question(this, latin1(caption), latin1(text),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    answer = button == QMessageBox::Yes ? MessageBoxAnswer::Yes
             : button == QMessageBox::No ? MessageBoxAnswer::No
                                         : MessageBoxAnswer::Cancel;
  });
  return answer;
}

std::optional<std::filesystem::path> ConsoleWindow::chooseFileToOpen(const OpenFileRequest& request) {
  std::optional<std::filesystem::path> chosen;
  onWindowThread([&] {
    QFileDialog dialog(this, windowTitle(), QString::fromStdString(request.startFolder.string()), nameFilterOf(request));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(latin1(request.defaultExtension));
    // ReadOnly limits the dialog itself: no renaming, deleting or new folders from within it.
    dialog.setOption(QFileDialog::ReadOnly, true);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = std::filesystem::path(dialog.selectedFiles().front().toStdString());
  });
  return chosen;
}

std::optional<StoredLogFont> ConsoleWindow::chooseFont(const StoredLogFont& initial) {
  std::optional<StoredLogFont> chosen;
  onWindowThread([&] {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, fontFromStored(initial), this);
    if (ok) chosen = storedFromFont(font);
  });
  return chosen;
}

void ConsoleWindow::setClipboardText(std::string_view text) {
  onWindowThread([&] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (text.empty()) clipboard->clear();
    else clipboard->setText(latin1(text));
  });
}

bool ConsoleWindow::openInTextViewer(const std::filesystem::path& file) {
  bool started = false;
  // True means the desktop took the request; the viewer itself may still fail to open the file.
  onWindowThread([&] { started = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string()))); });
  return started;
}

void ConsoleWindow::launchOnScreenKeyboard() {
  onWindowThread([&] { QProcess::startDetached("onboard", {}); });
}

void ConsoleWindow::soundEomAlarm(bool soundCardFree) {
  if (exists_) alarm_->sound(soundCardFree);
}

bool ConsoleWindow::runSoundDeviceSetup(SoundDeviceSetup& setup) {
  bool accepted = false;
  onWindowThread([&] {
    SoundDeviceDialog dialog(setup, baseX_, baseY_, this);
    // An unreadable level ends more than the dialog: the lambda leaves before exec, the caller
    // gets false as after a cancel, and the signal asks for the program to end with status 1.
    if (!dialog.levelReadable()) {
      QMessageBox::warning(this, "Get %MOD level failed with error code", "Get %MOD level failed");
      emit fatalExitRequested(1);
      return;
    }
    accepted = dialog.exec() == QDialog::Accepted;
  });
  return accepted;
}

void ConsoleWindow::requestClose() {
  // Never waits: the caller may be a thread the closing station stops and waits for.
  if (!exists_) return;
  // close() leads to closeEvent, so a requested close and the title bar's take the same path.
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
  // While the window is alive and someone listens, the close is turned down and handed on as
  // closeRequested. To really close it, retire the window first; otherwise each further close()
  // only emits the signal again. With no listener it closes at once.
  if (exists_ && isSignalConnected(QMetaMethod::fromSignal(&ConsoleWindow::closeRequested))) {
    event->ignore();
    emit closeRequested();
    return;
  }
  event->accept();
}

void ConsoleWindow::restoreWindowPlacement() {
  onWindowThread([&] {
    QSettings settings("rqvel", "rqvel");
    settings.beginGroup(placementGroup(stationDir_));
    const QByteArray placement = settings.value("WP").toByteArray();
    // Nothing is stored on a station folder's first run, and the window then keeps its present
    // geometry.
    if (!placement.isEmpty()) restoreGeometry(placement);
  });
}

void ConsoleWindow::saveWindowPlacement() {
  // Does nothing once the window is retired, so save before retire(). Group and key must match
  // those in restoreWindowPlacement.
  onWindowThread([&] {
    QSettings settings("rqvel", "rqvel");
    settings.beginGroup(placementGroup(stationDir_));
    settings.setValue("WP", saveGeometry());
  });
}

void ConsoleWindow::loadWaterfallChoice() {
  QSettings settings("rqvel", "rqvel");
  settings.beginGroup(placementGroup(stationDir_));
  setWaterfallShown(settings.value("waterfall", true).toBool());
}

void ConsoleWindow::saveWaterfallChoice() const {
  QSettings settings("rqvel", "rqvel");
  settings.beginGroup(placementGroup(stationDir_));
  settings.setValue("waterfall", waterfallShown());
}

void ConsoleWindow::showAboutBox() {
  // Runs directly, not through onWindowThread, so it must be called on the window's thread.
  QMessageBox box(QMessageBox::NoIcon, "About RQ-VEL", "RQ-VEL v2.00 B1.0.0.0.", QMessageBox::Ok, this);
  box.exec();
}

void ConsoleWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addActions(actions());
  menu.exec(event->globalPos());
}

}  // namespace rqvel
