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

bool RemoteControl::start(const Transmission& transmission) {
  // Sent unkeyed or keyed into silence, the message would be lost while the host thinks it went.
  if (const std::string why = parts_.transmitRefusal ? parts_.transmitRefusal() : ""; !why.empty()) {
    view_.appendEventLine("Transmit refused: " + why + "\r\n");
    reply(std::string(kTransmitRefusedReply) + why + "\r\n");
    return false;
  }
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

bool RemoteControl::KillTransmit() {
  bool queued = false;
  {
    std::lock_guard lock(pendingMutex_);
    queued = !pending_.empty();
  }
  // The station's own transmission is killed whatever the receiver hears (on loopback audio
  // or with duplex on it hears the transmission itself); only a kill with nothing to stop is
  // left alone while a reception runs.
  const bool ownTransmission = parts_.transmitterBusy() || parts_.isTransmitting() || queued;
  if (parts_.modem.isReceiving() && !ownTransmission) {
    view_.appendEventLine("Kill refused: nothing is being transmitted, and a reception is under way\r\n");
    return false;
  }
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
  const bool catWasOpen = parts_.ports.isCatPortOpen();
  parts_.ports.CloseCatPort();
  parts_.flushAudioOutput();
  // Nobody may be there to close a box (a headless station, a host at night): the notice
  // does not wait, and the transmitter has already stopped playing.
  view_.showNotice("WAIT: Transmit Buffer Emptying", "KILL Transmit", MessageBoxKind::Warning);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (parts_.isTransmitting() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Left closed, the port would key nothing any more: the next message would go out unkeyed
  // and the radio stay in its data mode. Reopened through its normal path, the radio is taken
  // under control again and unkeyed.
  if (catWasOpen) {
    parts_.ports.OpenCatPort();
    view_.appendEventLine(parts_.ports.isCatPortOpen() ? "Radio CAT Port reopened after the kill\r\n"
                                                       : "Radio CAT Port could not be reopened after the kill\r\n");
  }
  view_.showTransmitState(0);
  return true;
}

}  // namespace rqvel
