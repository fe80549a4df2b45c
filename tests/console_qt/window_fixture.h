// A shown, active console window for each test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "console/qt/console_window.h"

namespace rqvel {

// Builds a new window for each test and waits until it is exposed and active, which focus checks
// rely on. Tests reach it through window() and its parts through widget(). TearDown retires the
// window before destroying it, also when the test has already retired it.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<ConsoleWindow>();
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QApplication::setActiveWindow(window_.get());
  }
  void TearDown() override {
    window_->retire();
    window_.reset();
  }

  template <typename T = QWidget>
  T* widget(ControlId id) const {
    // Gives null when the control is not a T, so a wrong type never yields a usable pointer.
    return qobject_cast<T*>(window_->control(int(id)));
  }
  template <typename T = QWidget>
  T* widget(PaneId id) const {
    return qobject_cast<T*>(window_->control(int(id)));
  }
  template <typename T = QWidget>
  T* widget(int id) const {
    return qobject_cast<T*>(window_->control(id));
  }

  ConsoleWindow& window() { return *window_; }

  std::unique_ptr<ConsoleWindow> window_;
};

}  // namespace rqvel
