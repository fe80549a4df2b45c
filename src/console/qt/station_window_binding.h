// Wires a ConsoleWindow to a Station: each operator action goes to the console's handler, the
// display timer to its refresh, and EXIT or a close to the matching end of the station.
#pragma once

#include <QObject>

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
  ConsoleWindow& window_;
  Station& station_;
  bool ended_ = false;
};

}  // namespace rqvel
