// Host messages to the transmitter, one after another, and the kill.
#include <chrono>
#include <thread>

#include "modem/modem_core.h"
#include "radio/radio_control.h"
#include "remote_control.h"
#include "station_ports.h"

namespace rqvel {

// A message that finds the transmitter busy waits for it instead of being lost; one that is
// not sent after all ends the host's command as a sent one would, and a refusal by the
// station is answered.
void RemoteControl::transmitOrQueue(TransmitQueue::Message message) {
  message.notStarted = [this](std::string_view why) {
    if (!why.empty()) reply(std::string(kTransmitRefusedReply) + std::string(why) + "\r\n");
    finishCommand();
  };
  parts_.transmitQueue.submit(std::move(message), "Host message");
}

bool RemoteControl::KillTransmit() {
  TransmitQueue& queue = parts_.transmitQueue;
  // The station's own transmission is killed whatever the receiver hears (on loopback audio
  // or with duplex on it hears the transmission itself); only a kill with nothing to stop is
  // left alone while a reception runs.
  const bool ownTransmission = queue.transmitterBusy() || parts_.isTransmitting() || queue.waiting() > 0;
  if (parts_.modem.isReceiving() && !ownTransmission) {
    view_.appendEventLine("Kill refused: nothing is being transmitted, and a reception is under way\r\n");
    return false;
  }
  queue.clear();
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
