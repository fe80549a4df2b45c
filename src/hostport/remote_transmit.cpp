// Host messages to the transmitter, one after another, and the kill.
#include <chrono>
#include <thread>

#include "modem/modem_core.h"
#include "radio/radio_control.h"
#include "remote_control.h"
#include "station_ports.h"

namespace rqvel {

// A message that finds the transmitter busy waits for it instead of being lost; one that is
// not sent after all ends the host's command as a sent one would.
void RemoteControl::transmitOrQueue(TransmitQueue::Message message) {
  message.notStarted = [this] { finishCommand(); };
  parts_.transmitQueue.submit(std::move(message), "Host message");
}

void RemoteControl::KillTransmit() {
  if (parts_.modem.isReceiving()) return;
  parts_.transmitQueue.clear();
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
