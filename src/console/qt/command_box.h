// The one-line command box: console text in and out, and a limit whose overrun is reported
// instead of being cut silently.
#pragma once

#include <QLineEdit>
#include <string>
#include <string_view>

namespace rqvel {

class CommandBox : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr int kLimit = 1024;
  explicit CommandBox(QWidget* parent = nullptr);

  std::string consoleText() const;
  void setConsoleText(std::string_view text);

 signals:
  void limitExceeded();

 private:
  QString accepted_;
};

}  // namespace rqvel
