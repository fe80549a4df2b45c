// TransmitQueue: the messages waiting for the station's one transmitter, whoever gave them (the
// host, the operator's Send commands and command box, dropped files): a message that finds
// the transmitter busy waits for it instead of being lost, and each starts when the one
// before has ended, in the order given.
//
//   TransmitQueue queue({.start = ..., .busy = ..., .refusal = ..., .say = ...});
//   queue.submit({.framing = SYNC_EOM, .bytes = ...}, "Typed message");
//   every few milliseconds (the data-port polling thread): queue.startNext();
//   the kill: queue.clear();
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "modem/modem_types.h"

namespace rqvel {

class TransmitQueue {
 public:
  struct Message {
    FramingMode framing = SYNC_EOM;
    // The host's TRANS mode: sent as it is, on the thread that starts it, until it has ended.
    bool transparent = false;
    std::vector<uint8_t> bytes;
    // Runs when the message was not sent after all, so that its giver can finish what it
    // began (a host's status and DTR line, its error reply): `why` is the station's reason
    // when it refused any transmission now, empty when the transmitter refused this one.
    std::function<void(std::string_view why)> notStarted;
  };

  struct Parts {
    // Starts the transmission; true when one started.
    std::function<bool(const Message&)> start;
    // Whether a transmission is running.
    std::function<bool()> busy;
    // Why no transmission may start now (the radio cannot be keyed, no sound to play it on);
    // empty when one may. Empty function: always.
    std::function<std::string()> refusal;
    // An event line (with its own line end).
    std::function<void(std::string_view)> say;
  };

  // Most messages waiting behind the one on the air.
  static constexpr std::size_t kLimit = 8;

  enum class Outcome { Started, Waiting, Refused };

  explicit TransmitQueue(Parts parts) : parts_(std::move(parts)) {}
  TransmitQueue(const TransmitQueue&) = delete;
  TransmitQueue& operator=(const TransmitQueue&) = delete;

  // Starts the message at once when nothing waits and the transmitter is idle; otherwise it
  // waits. With kLimit waiting it is refused with the event line "<giver> refused: 8 messages
  // already wait for the transmitter". Refused also when the transmitter refused it.
  Outcome submit(Message message, std::string_view giver);
  // Starts the first waiting message if the transmitter is idle. Any thread, as often as
  // wanted.
  void startNext();
  // The kill: every waiting message is dropped.
  void clear();
  std::size_t waiting() const;
  bool transmitterBusy() const { return parts_.busy(); }

 private:
  bool busyLocked() const { return starting_ || parts_.busy(); }
  bool run(const Message& message);

  Parts parts_;
  mutable std::mutex mutex_;
  std::deque<Message> waiting_;
  // Set while a message is being started outside the lock, so that no other starts beside it.
  bool starting_ = false;
};

}  // namespace rqvel
