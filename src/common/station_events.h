// StationEvents: what the station shows, as one stream that any number of listeners follow (a
// web client, a test, a recorder of state). The station's one ConsoleView (the window or the
// headless console) still answers the console's questions; ConsoleFanOut publishes each thing
// shown to it here as well, and the receive path, the radio and the transmit entry publish what
// no view call carries (messages, PTT, constellation points).
//
//   class Watcher : public StationListener { void onStationEvent(const StationEvent& e) override; };
//   Watcher watcher;
//   StationSubscription subscription(station.events(), watcher);  // until it goes out of scope
//
// Events are delivered on the thread that published them (audio, transmit, polling or window
// thread), in the order that thread published them. A listener must return quickly and must not
// subscribe, unsubscribe or publish from inside onStationEvent: copy what it needs and hand it on.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "modem/modem_types.h"
#include "station_console.h"

namespace rqvel {

// Text put into a pane: appended at its end, replacing its whole text, or inserted at a position.
struct PaneChanged {
  enum class How { Append, Replace, Insert };
  PaneId pane;
  How how;
  std::size_t position = 0;  // for Insert
  std::string text;
};

struct StatusFieldChanged {
  StatusFieldId field;
  std::string text;
};

// The transmit state the STATUS field and the transmit controls show.
struct TransmitStateChanged {
  bool on;
};

// The station keyed or released the radio.
struct PttChanged {
  bool keyed;
};

// A message box or notice, shown (or, without a window, turned into an event line).
struct NoticeShown {
  std::string text;
  std::string caption;
  MessageBoxKind kind;
};

// The receiver's symbol decisions taken by one display refresh (about every 100 ms), oldest
// first, on the unit circle's scale.
struct ConstellationPoints {
  std::vector<Complex> points;
  std::string rxModeName;
};

// The receiver entered its data state: a message is coming.
struct MessageStarted {};

enum class ReceivedEnd { Complete, Damaged, CutShort };

struct ReceivedMessage {
  std::string bytes;
  std::string rxMode;  // the RX MODE field at its end ("2400 BPS SHORT")
  FramingMode framing;
  ReceivedEnd end;
  std::string peakSnr;  // the PEAK SNR field at its end
};

// A message from another program, waiting for the transmitter behind the host's messages; `id`
// is the one StationState gave it (StationState::reserveMessageId).
struct MessageQueued {
  uint64_t id = 0;
  std::string bytes;
  int dataRateMode = 0;
  FramingMode framing = SYNC_EOM;
};

// A message handed to the transmitter (from the operator, the host or another program). `number`
// counts the station's transmissions; MessageSent repeats it when the transmission has ended.
struct MessageSending {
  uint64_t number = 0;
  std::string bytes;
  int dataRateMode = 0;
  FramingMode framing = SYNC_EOM;
};
struct MessageSent {
  uint64_t number = 0;
  bool killed = false;
};

using StationEvent = std::variant<PaneChanged, StatusFieldChanged, TransmitStateChanged, PttChanged, NoticeShown,
                                  ConstellationPoints, MessageStarted, ReceivedMessage, MessageQueued, MessageSending,
                                  MessageSent>;

class StationListener {
 public:
  virtual ~StationListener() = default;
  virtual void onStationEvent(const StationEvent& event) = 0;
};

class StationEvents {
 public:
  void subscribe(StationListener& listener);
  // Once it returns the listener is called no more, and may be destroyed.
  void unsubscribe(StationListener& listener);
  void publish(const StationEvent& event);
  // Whether anyone listens: costly events (constellation points) are made only then.
  bool hasListeners() const;

 private:
  mutable std::mutex mutex_;
  std::vector<StationListener*> listeners_;
};

// A listener's subscription for as long as this object lives.
class StationSubscription {
 public:
  StationSubscription(StationEvents& events, StationListener& listener) : events_(events), listener_(listener) {
    events_.subscribe(listener_);
  }
  ~StationSubscription() { events_.unsubscribe(listener_); }
  StationSubscription(const StationSubscription&) = delete;
  StationSubscription& operator=(const StationSubscription&) = delete;

 private:
  StationEvents& events_;
  StationListener& listener_;
};

}  // namespace rqvel
