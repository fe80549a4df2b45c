// A multi-line pane that holds console text exactly as the console last set it: the bytes are
// kept beside the widget, so a message grabbed or loaded into a pane and sent unchanged goes out
// byte for byte, whatever the widget made of its line ends. Once the operator edits the pane the
// widget's text is the truth again.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <string>
#include <string_view>

namespace rqvel {

class TextPane : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TextPane(QWidget* parent = nullptr);

  // 0: no limit. Typing or pasting past it is undone and reported with limitExceeded.
  void setCharacterLimit(std::size_t limit) { limit_ = limit; }
  void setUpperCaseTyping(bool on) { upperCase_ = on; }
  bool upperCaseTyping() const { return upperCase_; }

  std::string consoleText() const;
  void setConsoleText(std::string_view text);
  // Adds at the end, moves the caret there and scrolls it into view.
  void appendConsoleText(std::string_view text);
  // Adds at a position of the console text (clamped to its end); the caret stays where it was.
  void insertConsoleText(std::size_t position, std::string_view text);
  std::string selectedConsoleText() const;

 signals:
  void limitExceeded();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void onTextChanged();
  void remember();

  mutable std::string bytes_;
  mutable bool bytesValid_ = true;
  bool programmatic_ = false;
  bool upperCase_ = false;
  std::size_t limit_ = 0;
  QString accepted_;  // the text before the operator's last change, for undoing one past the limit
  int acceptedCursor_ = 0;
};

}  // namespace rqvel
