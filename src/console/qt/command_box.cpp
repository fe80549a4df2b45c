/*
 * Keeps the last accepted text so that an edit past the limit is undone whole and reported;
 * setText does not emit textEdited, so restoring cannot re-enter the handler, and setConsoleText
 * has to update accepted_ itself.
 */
#include "command_box.h"

#include "pane_text.h"

namespace rqvel {

CommandBox::CommandBox(QWidget* parent) : QLineEdit(parent) {
  setAcceptDrops(false);
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (text.size() > kLimit) {
      const int cursor = std::min(cursorPosition(), static_cast<int>(accepted_.size()));
      setText(accepted_);
      setCursorPosition(cursor);
      emit limitExceeded();
      return;
    }
    accepted_ = text;
  });
}

std::string CommandBox::consoleText() const { return rqvel::consoleText(text()); }

void CommandBox::setConsoleText(std::string_view text) {
  accepted_ = shownText(text);
  setText(accepted_);
}

}  // namespace rqvel
