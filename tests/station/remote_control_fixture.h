// The remote control over real station parts, driven by a scripted host: the data port is a
// pseudo-terminal (data port 6), the polling thread runs as in the station, and transmissions
// are recorded instead of sent. The host writes to the far end and reads the replies there.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostport/received_data_delivery.h"
#include "hostport/remote_control.h"
#include "hostport/tcp_host_port.h"
#include "modem/modem_core.h"
#include "radio/radio_fixture.h"

namespace rqvel::test {

struct RecordedTransmission {
  FramingMode framing;
  bool transparent;
  std::string bytes;
  std::chrono::steady_clock::time_point at;
};

class RemoteControlFixture : public RadioFixture {
 protected:
  using Clock = std::chrono::steady_clock;

  RemoteControlFixture() {
    applySettingsDefaults(settings);
    settings.catPort = 0;
    settings.dataPort = 6;
    settings.dataBaud = 115200;
    delivery = std::make_unique<ReceivedDataDelivery>(settings, console, modem, *ports, dir.path());
    remote = std::make_unique<RemoteControl>(RemoteControlParts{
        .settings = settings,
        .view = console,
        .modem = modem,
        .ports = *ports,
        .radio = *radio,
        .delivery = *delivery,
        .discardRequest = discardRequest,
        .transmitQueue = transmitQueue,
        .runMmiLine = [this](std::string_view line) { mmi->ExecuteHostMmiLine(line); },
        .silenceTransmitter = [this] { ++silenced; },
        .flushAudioOutput = [this] { ++flushed; },
        .isTransmitting = [] { return false; },
        .exitStation = [this] { ++exits; },
        .stationDir = dir.path(),
        .timings = {.endGap = std::chrono::milliseconds(150),
                    .commandTimeout = std::chrono::milliseconds(2000),
                    .sendFileWait = std::chrono::milliseconds(0),
                    .poll = std::chrono::milliseconds(1),
                    .sleep = {},
                    .now = {}},
    });
  }

  ~RemoteControlFixture() override {
    console.holdBoxes(false);
    stopPolling();
    if (tcpHost >= 0) close(tcpHost);
  }

  // Opens the data port and starts the polling thread.
  void startPolling() {
    ports->OpenDataPort();
    ASSERT_TRUE(ports->isDataPortOpen());
    dataPty.drain(20, 5);
    data->clearTrace();
    poller = std::thread([this] { remote->DataPortPollThread(stopFlag); });
  }
  // The host as a program on the TCP host port instead: it connects, then the polling starts.
  void startPollingOnTcp() {
    settings.dataPort = 0;
    data = nullptr;  // the recording port goes with the serial data port
    ports->useHostTcp("127.0.0.1:0");
    ports->OpenDataPort();
    ASSERT_TRUE(ports->isDataPortOpen());
    tcpHost = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(static_cast<TcpHostPort*>(ports->dataSerial())->boundPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(tcpHost, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    for (int i = 0; i < 1000 && !ports->dataSerial()->takesOutput(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    poller = std::thread([this] { remote->DataPortPollThread(stopFlag); });
  }
  void stopPolling() {
    stopFlag = true;
    if (poller.joinable()) poller.join();
  }

  // What the station answered: waits up to `firstMs` for the first byte.
  std::string hostReads(int firstMs = 1000) { return tcpHost >= 0 ? tcpDrain(firstMs, 60) : dataPty.drain(firstMs, 60); }
  void hostSends(const std::string& bytes) {
    if (tcpHost >= 0) (void)!send(tcpHost, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    else dataPty.sendToStation(bytes);
  }

  // How long a wait for the station may take before it counts as never: generous, since a
  // passing wait returns at once and a machine loaded by parallel builds polls late.
  static constexpr std::chrono::milliseconds kPatience{10000};

  // Waits until the event pane holds `text`; false when it did not come within the time.
  bool waitForEvent(const std::string& text, std::chrono::milliseconds limit = kPatience) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (console.paneText(PaneId::Event).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Sends input and waits until the station has carried it out.
  void hostCommands(const std::string& command) {
    const std::size_t before = remote->inputsProcessed();
    hostSends(command);
    const auto end = Clock::now() + kPatience;
    while (remote->inputsProcessed() == before && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(remote->inputsProcessed(), before) << command;
  }

  std::vector<RecordedTransmission> transmissions() {
    std::lock_guard lock(sentMutex);
    return sent;
  }

  // Waits for the n-th transmission; false when it did not come.
  bool waitForPending(std::size_t n, std::chrono::milliseconds limit = kPatience) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (remote->pendingTransmissions() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  bool waitForTransmissions(std::size_t n, std::chrono::milliseconds limit = kPatience) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (transmissions().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  ModemCore modem;
  int tcpHost = -1;  // the host's socket, when it is a TCP host program
  std::unique_ptr<ReceivedDataDelivery> delivery;
  std::atomic<bool> transmitterBusy{false};
  // What the station's transmit check answers (empty: a transmission may start).
  std::mutex refusalMutex;
  std::string refusal;
  TransmitQueue transmitQueue{{
      .start =
          [this](const TransmitQueue::Message& m) {
            return record(m.transparent ? SYNC_EOM : m.framing, m.transparent, m.bytes.data(),
                          static_cast<int>(m.bytes.size()));
          },
      .busy = [this] { return transmitterBusy.load(); },
      .refusal =
          [this] {
            std::lock_guard lock(refusalMutex);
            return refusal;
          },
      .say = [this](std::string_view line) { console.appendEventLine(line); },
  }};
  std::unique_ptr<RemoteControl> remote;
  std::atomic<int> discardRequest{0};
  std::atomic<int> silenced{0};
  std::atomic<int> flushed{0};
  std::atomic<int> exits{0};
  std::atomic<bool> refuseTransmissions{false};
  // A started transmission keeps the transmitter busy until the test says it has ended.
  std::atomic<bool> busyWhileSending{false};

 private:
  std::string tcpDrain(int firstMs, int quietMs) {
    std::string bytes;
    for (int timeout = firstMs;; timeout = quietMs) {
      pollfd pfd{tcpHost, POLLIN, 0};
      if (poll(&pfd, 1, timeout) <= 0) break;
      char chunk[4096];
      const ssize_t got = recv(tcpHost, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
  }
  bool record(FramingMode framing, bool transparent, const uint8_t* data, int length) {
    if (refuseTransmissions) return false;
    if (busyWhileSending) transmitterBusy = true;
    std::lock_guard lock(sentMutex);
    sent.push_back({framing, transparent, std::string(reinterpret_cast<const char*>(data), length), Clock::now()});
    return true;
  }

  std::mutex sentMutex;
  std::vector<RecordedTransmission> sent;
  std::atomic<bool> stopFlag{false};
  std::thread poller;
};

}  // namespace rqvel::test
