// Host messages to the transmitter, one after another, and the kill.
#include <chrono>
#include <thread>

#include "modem/modem_core.h"
#include "radio/radio_control.h"
#include "remote_control.h"
#include "station_ports.h"

namespace rqvel {

// A message that finds the transmitter busy waits for it instead of being lost.
void RemoteControl::transmitOrQueue(Transmission transmission) {
  {
    std::lock_guard lock(pendingMutex_);
    if (!pending_.empty() || parts_.transmitterBusy()) {
      if (pending_.size() < kPendingLimit) {
        pending_.push_back(std::move(transmission));
        return;
      }
      view_.appendEventLine("Host message refused: " + std::to_string(kPendingLimit) +
                            " messages already wait for the transmitter\r\n");
      transmission.bytes.clear();
    }
  }
  if (transmission.bytes.empty() || !start(transmission)) finishCommand();
}

bool RemoteControl::queueMessage(FramingMode framing, std::vector<uint8_t> bytes) {
  Transmission message{.transparent = false, .framing = framing, .bytes = std::move(bytes)};
  {
    std::lock_guard lock(pendingMutex_);
    if (!pending_.empty() || parts_.transmitterBusy()) {
      if (pending_.size() >= kPendingLimit) return false;
      pending_.push_back(std::move(message));
      return true;
    }
  }
  return start(message);
}

bool RemoteControl::start(const Transmission& transmission) {
  const int length = static_cast<int>(transmission.bytes.size());
  if (!transmission.transparent) return parts_.startTransmit(transmission.framing, transmission.bytes.data(), length);
  // Transparent mode transmits on this thread; host input waits meanwhile.
  parts_.transmitTransparent(transmission.bytes.data(), length);
  return true;
}

void RemoteControl::startPending() {
  Transmission next;
  {
    std::lock_guard lock(pendingMutex_);
    if (pending_.empty() || parts_.transmitterBusy()) return;
    next = std::move(pending_.front());
    pending_.pop_front();
  }
  if (!start(next)) finishCommand();
}

void RemoteControl::KillTransmit() {
  if (parts_.modem.isReceiving()) return;
  {
    std::lock_guard lock(pendingMutex_);
    pending_.clear();
  }
  parts_.radio.RadioPttOff();
  if (settings_.dtrRtsPtt == 1 && parts_.ports.isCatPortOpen()) {
    parts_.ports.setCatRts(false);
    parts_.ports.setCatDtr(false);
  }
  if (parts_.ports.hostPortConfigured()) {
    lowerDtr();
    view_.appendEventLine("Message Killed by user.\r\n");
  }
  parts_.silenceTransmitter();
  parts_.ports.CloseCatPort();
  parts_.flushAudioOutput();
  // Nobody may be there to close a box (a headless station, a host at night): the notice
  // does not wait, and the transmitter has already stopped playing.
  view_.showNotice("WAIT: Transmit Buffer Emptying", "KILL Transmit", MessageBoxKind::Warning);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (parts_.isTransmitting() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  view_.showTransmitState(0);
}

}  // namespace rqvel
