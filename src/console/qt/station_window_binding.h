// Wires a ConsoleWindow to a Station: each operator action goes to the console's handler, the
// display timer to its refresh and to the waterfall's new spectrum rows, and EXIT or a close to the matching end of the station.
#pragma once

#include <QObject>
#include <cstdint>

namespace rqvel {

class ConsoleWindow;
class Station;

class StationWindowBinding : public QObject {
  Q_OBJECT
 public:
  // The station must have been made with the window as its view.
  StationWindowBinding(ConsoleWindow& window, Station& station);

  bool ended() const { return ended_; }
  // EXIT (exit true) or a close: the station ends that way and the event loop quits with status.
  void end(bool exit, int status);

 private:
  void showSpectrum();

  ConsoleWindow& window_;
  Station& station_;
  bool ended_ = false;
  uint64_t spectrumSeen_ = 0;
};

}  // namespace rqvel
