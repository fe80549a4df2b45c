#include "station_window_binding.h"

#include <QCoreApplication>
#include <QStringList>

#include "console/operator_console.h"
#include "audio/spectrum_analyser.h"
#include "console_window.h"
#include "station/station.h"

namespace rqvel {
namespace {

std::string latin1(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

StationWindowBinding::StationWindowBinding(ConsoleWindow& window, Station& station)
    : window_(window), station_(station) {
  station.setWaitHook([&window] { window.servePendingCalls(); });
  OperatorConsole* console = &station.console();
  connect(&window, &ConsoleWindow::buttonPressed, this, [this, console](ControlId id) {
    if (id == ControlId::Exit) end(true, 0);
    else console->onButtonPressed(id);
  });
  connect(&window, &ConsoleWindow::checkBoxClicked, this, [console](ControlId id) { console->onCheckBoxClicked(id); });
  connect(&window, &ConsoleWindow::selectorChosen, this,
          [console](ControlId id, const QString& text) { console->onSelectorChosen(id, latin1(text)); });
  connect(&window, &ConsoleWindow::editLeft, this,
          [console](ControlId id, const QString& text) { console->onEditLeft(id, latin1(text)); });
  connect(&window, &ConsoleWindow::commandEntered, this, [console](const QString& text) { console->onCommandEnter(latin1(text)); });
  connect(&window, &ConsoleWindow::filesDropped, this, [console](const QStringList& paths) {
    std::vector<std::filesystem::path> files;
    for (const QString& path : paths) files.emplace_back(path.toStdString());
    console->onFilesDropped(files);
  });
  connect(&window, &ConsoleWindow::textLimitExceeded, this, [console](PaneId pane) { console->onTextLimitExceeded(pane); });
  connect(&window, &ConsoleWindow::rulerRightClicked, this, [console] { console->onRulerRightClick(); });
  connect(&window, &ConsoleWindow::rulerDoubleClicked, this, [console] { console->onRulerDoubleClick(); });
  connect(&window, &ConsoleWindow::transmitPaneDoubleClicked, this, [console] { console->onTransmitPaneDoubleClick(); });
  connect(&window, &ConsoleWindow::commandBoxDoubleClicked, this, [console] { console->onCommandBoxDoubleClick(); });
  connect(&window, &ConsoleWindow::displayRefreshDue, this, [this, console] {
    if (ended_) return;
    console->refreshDisplay();
    showSpectrum();
  });
  connect(&window, &ConsoleWindow::closeRequested, this, [this] { end(false, 0); });
  connect(&window, &ConsoleWindow::fatalExitRequested, this, [this](int status) { end(false, status); });
}

void StationWindowBinding::showSpectrum() {
  const std::vector<SpectrumRow> rows = station_.spectrum().rowsAfter(spectrumSeen_);
  if (!rows.empty()) spectrumSeen_ = rows.back().sequence;
  const OperatorConsole::WaterfallMarks marks = station_.console().waterfallMarks();
  std::optional<double> error;
  if (marks.frequencyErrorHz) error = *marks.frequencyErrorHz;
  window_.showSpectrum(rows, marks.carrierHz, error);
}

void StationWindowBinding::end(bool exit, int status) {
  if (ended_) return;
  // Set before the station ends: the wait hook serves the window during that time, and a second
  // request arriving then must not end the station again.
  ended_ = true;
  // Threads still updating the window are served while the station waits for them.
  if (exit) station_.exit();
  else station_.closeFromTitleBar();
  QCoreApplication::exit(status);
}

}  // namespace rqvel
