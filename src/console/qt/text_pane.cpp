/*
 * Keeps a pane's console bytes in step with the widget's text. Text set, appended or inserted by
 * the program changes bytes_ and the widget together, with programmatic_ silencing
 * onTextChanged(). An edit by the operator instead marks bytes_ stale, and consoleText() rebuilds
 * them from the widget when next asked. With a limit set, remember() saves each accepted text so
 * that an edit past the limit can be rolled back.
 */
#include "text_pane.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "pane_text.h"

namespace rqvel {

TextPane::TextPane(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  // Files dropped on a pane belong to the window, not to the pane's text.
  setAcceptDrops(false);
  connect(this, &QPlainTextEdit::textChanged, this, &TextPane::onTextChanged);
}

std::string TextPane::consoleText() const {
  if (!bytesValid_) {
    bytes_ = rqvel::consoleText(toPlainText());
    bytesValid_ = true;
  }
  return bytes_;
}

void TextPane::remember() {
  if (limit_ == 0) return;
  accepted_ = toPlainText();
  acceptedCursor_ = textCursor().position();
}

void TextPane::setConsoleText(std::string_view text) {
  programmatic_ = true;
  setPlainText(shownText(text));
  programmatic_ = false;
  bytes_.assign(text);
  bytesValid_ = true;
  remember();
}

void TextPane::appendConsoleText(std::string_view text) {
  // Called for its side effect: bytes_ must include the operator's edits before more text is added
  // to it.
  consoleText();
  programmatic_ = true;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(shownText(text));
  programmatic_ = false;
  bytes_.append(text);
  QTextCursor caret = textCursor();
  caret.movePosition(QTextCursor::End);
  setTextCursor(caret);
  ensureCursorVisible();
  remember();
}

void TextPane::insertConsoleText(std::size_t position, std::string_view text) {
  consoleText();
  position = std::min(position, bytes_.size());
  // CRs exist in bytes_ but not in the widget, so those before the position are taken off. In
  // "AB\r\nCD", position 4 becomes 3, just before the C in both.
  const auto carriageReturns = std::count(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(position), '\r');
  programmatic_ = true;
  QTextCursor cursor(document());
  cursor.setPosition(static_cast<int>(position - static_cast<std::size_t>(carriageReturns)));
  cursor.insertText(shownText(text));
  programmatic_ = false;
  bytes_.insert(position, text);
  remember();
}

// selectedText() separates lines with U+2029, which consoleText() turns into CR LF.
std::string TextPane::selectedConsoleText() const { return rqvel::consoleText(textCursor().selectedText()); }

void TextPane::onTextChanged() {
  if (programmatic_) return;
  bytesValid_ = false;
  if (limit_ != 0 && consoleLength(toPlainText()) > limit_) {
    // The edit is already in the widget at this point, so the last accepted text is put back; the
    // flag keeps setPlainText() from running this handler's work again.
    programmatic_ = true;
    setPlainText(accepted_);
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(acceptedCursor_, static_cast<int>(accepted_.size())));
    setTextCursor(cursor);
    programmatic_ = false;
    emit limitExceeded();
    return;
  }
  remember();
}

void TextPane::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  // Only text that changes in upper case needs a new event; other keys pass through as they came.
  if (upperCase_ && !typed.isEmpty() && typed != typed.toUpper()) {
    QKeyEvent upper(event->type(), event->key(), event->modifiers(), typed.toUpper(), event->isAutoRepeat(),
                    static_cast<ushort>(event->count()));
    QPlainTextEdit::keyPressEvent(&upper);
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TextPane::insertFromMimeData(const QMimeData* source) {
  // Only plain text is pasted: rich text or file lists would bring text the console never sent.
  if (source && source->hasText()) insertPlainText(source->text());
}

}  // namespace rqvel
