// ConsoleWindow: the keyboard and mouse rules applied before any control sees an event, and
// files dropped onto the window.
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "command_box.h"
#include "console_window.h"
#include "text_pane.h"

namespace rqvel {
namespace {

bool isEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

constexpr int kNumberEdits[] = {int(ControlId::BerThresholdEdit), int(ControlId::CatPortEdit), int(ControlId::DataPortEdit)};
// Selectors that keep the focus on Tab.
constexpr int kTabHoldingSelectors[] = {int(ControlId::CatBaudSelector),      int(ControlId::CarrierSelector),
                                        int(ControlId::RigSelector),          int(ControlId::DataBaudSelector),
                                        int(ControlId::DisplayScaleSelector), int(ControlId::GainSelector)};

template <size_t N>
bool isAmong(const ConsoleWindow& window, const QObject* watched, const int (&ids)[N]) {
  for (int id : ids)
    if (window.control(id) == watched) return true;
  return false;
}

QStringList localFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

}  // namespace

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
  // A pane's mouse events arrive at its viewport.
  QObject* control = watched;
  if (auto* parentPane = qobject_cast<QPlainTextEdit*>(watched->parent()); parentPane && parentPane->viewport() == watched)
    control = parentPane;
  switch (event->type()) {
    case QEvent::KeyPress: return handleKey(control, static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: return handleMouse(control, event);
    case QEvent::FocusOut: {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // Losing the focus to another window or a popup is not leaving the edit.
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isAmong(*this, control, kNumberEdits)) {
        emit editLeft(ControlId(idOf(control)), static_cast<QLineEdit*>(control)->text());
      }
      return false;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return handleDrop(event);
    default: return false;
  }
}

bool ConsoleWindow::handleKey(QObject* watched, QKeyEvent* key) {
  if (watched == transmitPane_) {
    // Ctrl pressed alone does nothing in the pane; Enter there is a new line, Tab a tab.
    return key->key() == Qt::Key_Control;
  }
  if (isEnter(key) && (watched == receivePane_ || watched == ruler_)) return true;
  if (isEnter(key) && isAmong(*this, watched, kNumberEdits)) {
    transmitPane_->setFocus(Qt::OtherFocusReason);
    return true;
  }
  if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && isAmong(*this, watched, kTabHoldingSelectors)) return true;
  if (isEnter(key) && watched == commandBox_) {
    emit commandEntered(commandBox_->text());
    return true;
  }
  if (isEnter(key)) {
    // Enter moves on like Tab: it never presses a button or ends the program.
    focusNextChild();
    return true;
  }
  return false;
}

bool ConsoleWindow::handleMouse(QObject* watched, QEvent* event) {
  const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
  if (watched == ruler_) {
    if (doubleClick) emit rulerDoubleClicked();
    else if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) emit rulerRightClicked();
    return true;
  }
  if (doubleClick && watched == transmitPane_) {
    emit transmitPaneDoubleClicked();
    return true;
  }
  if (doubleClick && watched == commandBox_) {
    emit commandBoxDoubleClicked();
    return true;
  }
  return false;
}

bool ConsoleWindow::handleDrop(QEvent* event) {
  if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList files = localFiles(drop->mimeData());
    if (files.isEmpty()) return false;
    drop->acceptProposedAction();
    emit filesDropped(files);
    return true;
  }
  auto* drag = static_cast<QDragMoveEvent*>(event);
  if (localFiles(drag->mimeData()).isEmpty()) return false;
  drag->acceptProposedAction();
  return true;
}

void ConsoleWindow::dragEnterEvent(QDragEnterEvent* event) { handleDrop(event); }

void ConsoleWindow::dropEvent(QDropEvent* event) { handleDrop(event); }

}  // namespace rqvel
