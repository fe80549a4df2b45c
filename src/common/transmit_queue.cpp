#include "transmit_queue.h"

namespace rqvel {

TransmitQueue::Outcome TransmitQueue::submit(Message message, std::string_view giver) {
  bool startNow = false;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty() && !busyLocked()) {
      starting_ = startNow = true;
    } else if (waiting_.size() < kLimit) {
      waiting_.push_back(std::move(message));
      return Outcome::Waiting;
    }
  }
  if (!startNow) {
    if (parts_.say)
      parts_.say(std::string(giver) + " refused: " + std::to_string(kLimit) +
                 " messages already wait for the transmitter\r\n");
    if (message.notStarted) message.notStarted("");
    return Outcome::Refused;
  }
  return run(message) ? Outcome::Started : Outcome::Refused;
}

void TransmitQueue::startNext() {
  Message next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty() || busyLocked()) return;
    next = std::move(waiting_.front());
    waiting_.pop_front();
    starting_ = true;
  }
  run(next);
}

// Called with starting_ set; a transparent message runs here to its end, and the
// transmitter's own busy flag keeps the others waiting meanwhile.
bool TransmitQueue::run(const Message& message) {
  // Sent unkeyed or keyed into silence, the message would be lost while its giver thinks it went.
  const std::string why = parts_.refusal ? parts_.refusal() : std::string();
  if (!why.empty() && parts_.say) parts_.say("Transmit refused: " + why + "\r\n");
  const bool started = why.empty() && !message.bytes.empty() && parts_.start(message);
  {
    std::lock_guard lock(mutex_);
    starting_ = false;
  }
  if (!started && message.notStarted) message.notStarted(why);
  return started;
}

void TransmitQueue::clear() {
  std::lock_guard lock(mutex_);
  waiting_.clear();
}

std::size_t TransmitQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace rqvel
