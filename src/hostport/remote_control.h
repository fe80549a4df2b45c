// RemoteControl: the host's side of the station. The data-port polling thread collects what
// the host sends (on the serial data port or the TCP host port), tells message bytes from
// "<<CMD:" commands, transmits messages after the host has paused for the end gap, carries
// out commands with their replies, and holds the kill shared by the "Kill" button and
// "<<CMD:KILLTX>>". What begins with "<<CMD:" is a command until it is whole, whatever the
// pauses inside it (neither a serial line nor TCP keeps the host's write boundaries).
//
//   RemoteControl remote(parts);
//   audio.setCompanionThread([&](const std::atomic<bool>& stop) { remote.DataPortPollThread(stop); });
//   kill button: remote.KillTransmit();
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_view.h"
#include "common/station_settings.h"
#include "common/transmit_queue.h"
#include "modem/modem_types.h"
#include "remote_commands.h"

namespace rqvel {

class ModemCore;
class RadioControl;
class ReceivedDataDelivery;
class StationPorts;

struct RemoteTimings {
  using Clock = std::chrono::steady_clock;
  // Host silence that ends a message.
  std::chrono::milliseconds endGap{150};
  // Host silence that ends a command still unfinished: it is answered with an error.
  std::chrono::milliseconds commandTimeout{2000};
  // The pause before a file named by SEND FILE is opened.
  std::chrono::milliseconds sendFileWait{500};
  // How often the host input is looked at.
  std::chrono::milliseconds poll{1};
  // The polling thread's waits and clock. Empty: real sleeps and the steady clock; a fuzz
  // target passes a simulated clock so that no input costs real time.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<Clock::time_point()> now;
};

// The station's parts the remote control drives; all outlive it.
struct RemoteControlParts {
  StationSettings& settings;
  ConsoleView& view;
  ModemCore& modem;
  StationPorts& ports;
  RadioControl& radio;
  ReceivedDataDelivery& delivery;
  // Raised by the transmit "Clear" while host input is being collected: that input is dropped.
  std::atomic<int>& discardRequest;
  // Where host messages wait for the transmitter, with the operator's: a transparent (TRANS)
  // message is run by the thread that starts it until it has ended.
  TransmitQueue& transmitQueue;
  // One MMI command line from the host.
  std::function<void(std::string_view line)> runMmiLine;
  // The kill's audio side: the transmitter drains unheard and the audio layer's transmitting
  // flag drops; then the queued sound output is flushed.
  std::function<void()> silenceTransmitter;
  std::function<void()> flushAudioOutput;
  // The audio layer's transmitting flag.
  std::function<bool()> isTransmitting;
  // EXIT MDM: audio stopped, ports closed, the program asked to end. Must not wait for the
  // polling thread, which calls it.
  std::function<void()> exitStation;
  // Relative SEND FILE paths start here.
  std::filesystem::path stationDir;
  RemoteTimings timings{};
};

class RemoteControl {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RemoteControl(RemoteControlParts parts);
  RemoteControl(const RemoteControl&) = delete;
  RemoteControl& operator=(const RemoteControl&) = delete;

  // The polling thread's body: ProcessDataPort about every millisecond until `stop`.
  void DataPortPollThread(const std::atomic<bool>& stop);
  // One look at the host input: collects what has arrived and, once the message or command
  // is complete, processes it. Returns at once when the port is closed or nothing waits.
  void ProcessDataPort();
  // Stops the transmission and empties the queue of host messages behind it, then reopens the
  // CAT port it closed. Shows "WAIT: Transmit Buffer Emptying" without waiting for the
  // operator, so the polling thread is never held by it. False, with an event line, when it is
  // refused: nothing to stop while a reception runs.
  bool KillTransmit();

  // Most bytes one message may hold: this many or more are refused.
  static constexpr std::size_t kHostBufferLimit = 33000;
  std::size_t pendingTransmissions() const { return parts_.transmitQueue.waiting(); }
  // Host inputs (messages and commands) carried out so far.
  std::size_t inputsProcessed() const { return processed_.load(); }

 private:
  void pause(std::chrono::milliseconds duration) const;
  Clock::time_point now() const;
  // Collecting
  enum class Collected { Nothing, MaybeCommand, Command, Data };
  std::vector<uint8_t> readChunk();
  std::chrono::milliseconds burstGap() const;
  std::chrono::milliseconds quietLimit() const;
  bool collect(const std::vector<uint8_t>& chunk);
  void classify();
  void dropCommandLineEnd(std::vector<uint8_t>& chunk);
  void expectLineEnd(std::string_view command);
  void refuseOverflow();
  bool discardRequested();
  void endOfInput();
  void raiseDtr();
  void lowerDtr();
  void finishCommand();
  void reply(std::string_view text);
  void errorReply(std::string_view text);
  // Processing
  void process(const std::string& input);
  void execute(const RemoteCommand& command, const std::string& input);
  void setDataRate(int mode);
  void setFraming(int framing);
  void setCarrier(int hz);
  void setFlag(int32_t& field, ControlId box, int value);
  void query(const RemoteCommand& command, std::string_view value);
  void runMmi(const std::string& input);
  void sendFile(const std::string& input);
  void transmitMessage(const std::string& bytes);
  void transmitOrQueue(TransmitQueue::Message message);

  RemoteControlParts parts_;
  StationSettings& settings_;
  ConsoleView& view_;

  // Only the polling thread touches these.
  std::string input_;  // every byte since collecting began
  Collected collected_ = Collected::Nothing;
  Clock::time_point lastInput_{};
  int chunks_ = 0;
  // After a command without its line end: the line end may still come, and is the command's.
  std::string_view lineEndDue_;
  Clock::time_point lineEndBy_{};
  // After a refused message its rest is dropped until the host pauses for the end gap.
  bool overflowDraining_ = false;
  Clock::time_point lastDropped_{};

  std::atomic<std::size_t> processed_{0};
};

}  // namespace rqvel
