// StationPorts: the data port (host application) and the CAT port (radio), each a
// SerialPort instance with its open flag, opened and closed with the stored settings.
// A port that fails to open is reported (box and an event line with the system's reason)
// and the station runs on without it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/station_console.h"
#include "common/station_settings.h"
#include "host_output_queue.h"
#include "serial_port.h"
#include "tcp_host_port.h"

namespace rqvel {

using SerialPortFactory = std::function<std::unique_ptr<SerialPort>()>;

// The factory used when none is given: TermiosSerialPort instances.
std::unique_ptr<SerialPort> makeTermiosSerialPort();

class StationPorts {
 public:
  // Creates the CAT port instance, then the data port instance. `openSettle` is the pause
  // after configuring a freshly opened port, giving attached equipment time to settle.
  StationPorts(StationSettings& settings, StationConsole& console, std::filesystem::path stationDir,
               SerialPortFactory factory = {}, std::chrono::milliseconds openSettle = std::chrono::milliseconds(200));
  ~StationPorts();
  StationPorts(const StationPorts&) = delete;
  StationPorts& operator=(const StationPorts&) = delete;

  // From now on the data port is the TCP host port at `endpoint` ("[ADDRESS:]PORT"), opened
  // and closed by OpenDataPort and CloseDataPort whatever the stored port number says. Beyond
  // this machine it lets in the peers of `allow` only.
  void useHostTcp(std::string endpoint, HostAllowList allow = {}, TcpKeepalive keepalive = {});
  // Whether the host is a program on another machine (on the TCP host port), which may not
  // name files outside the station folder.
  bool hostIsRemote() const;
  bool hostTcpActive() const { return !hostTcp_.empty(); }

  void OpenDataPort();
  void OpenCatPort();
  void CloseDataPort();
  // Runs the closing hook in every case, then takes the port down if it is open.
  void CloseCatPort();

  // A port whose device went away (a USB adapter unplugged, the far end of a pseudo-terminal
  // closed) is closed with an event line and reopened with its stored settings every
  // `retryEvery` until the device is back. The station calls this a few times a second. True
  // when the CAT port came back, so the caller can make sure the radio is not left keyed.
  bool watchPorts(std::chrono::milliseconds retryEvery = std::chrono::seconds(5));
  // Whether a port is closed because its device went away, and is being retried.
  bool catPortLost() const { return catLost_.lost; }
  bool dataPortLost() const { return dataLost_.lost; }

  // opened: called after a successful OpenCatPort; closing: called first by CloseCatPort.
  void setCatPortHooks(std::function<void()> opened, std::function<void()> closing);

  // The open flags kept by the adapter.
  bool isCatPortOpen() const { return catOpenFlag_ == 1; }
  bool isDataPortOpen() const { return dataOpenFlag_ == 1; }
  // Whether the port instance itself is open ("PortOpen").
  bool catPortOpen() const { return cat_ && cat_->isOpen(); }
  bool dataPortOpen() const { return data_ && data_->isOpen(); }

  // A host program is attached to the station: a data port is configured, or the TCP host
  // port is in use. Received data then goes to the host, not to the receive pane.
  bool hostPortConfigured() const { return settings_.dataPort != 0 || hostTcpActive(); }

  // Host input waiting on the data port, and taking it.
  int dataBytesWaiting();
  std::vector<uint8_t> readData();
  void discardDataInput();

  // Writes go out only while the port is open; otherwise they are skipped silently.
  bool writeCat(std::string_view bytes);
  // While set, each CAT write is offered to `diversion` first; a result means it took the
  // bytes (a radio reached by other means than this port), none that they go to the port.
  void setCatDiversion(std::function<std::optional<bool>(std::string_view)> diversion);
  // Data-port bytes are queued for the host and written by a thread of their own: a host that
  // does not read holds up no caller (see HostOutputQueue). False when they cannot go anywhere.
  bool writeData(std::string_view bytes);
  // Why writeData refuses bytes now, for the event line that reports the loss.
  std::string dataPortAbsence() const;
  HostOutputQueue& dataOutput() { return dataOutput_; }
  void setCatDtr(bool on);
  void setCatRts(bool on);
  // DTR of the data port tells the host that the modem is busy transmitting.
  void setDataPortDtr(bool on);

  SerialPort* catSerial() { return cat_.get(); }
  SerialPort* dataSerial() { return data_.get(); }
  // Device paths the port numbers resolve to, for display beside the numbers.
  std::string catDevice() const;
  std::string dataDevice() const;

 private:
  struct LostPort {
    std::atomic<bool> lost{false};
    std::chrono::steady_clock::time_point lastTry{};
  };
  bool openPort(SerialPort& port, int number, const char* failText, const char* caption);
  void dropLostPort(SerialPort& port, std::atomic<int>& openFlag, LostPort& state, const std::string& name,
                    const std::string& reason, std::chrono::milliseconds retryEvery);
  bool retryLostPort(LostPort& state, bool cat, std::chrono::milliseconds retryEvery);
  void openHostTcp();
  void settle();

  StationSettings& settings_;
  StationConsole& console_;
  std::filesystem::path stationDir_;
  std::chrono::milliseconds openSettle_;
  std::unique_ptr<SerialPort> cat_;
  std::unique_ptr<SerialPort> data_;
  std::atomic<int> catOpenFlag_{0};
  std::atomic<int> dataOpenFlag_{0};
  LostPort catLost_;
  LostPort dataLost_;
  // A retry must not show the failure box over and over: it reports on the event pane only.
  bool quietOpen_ = false;
  std::function<void()> catOpenedHook_;
  std::function<void()> catClosingHook_;
  std::function<std::optional<bool>(std::string_view)> catDiversion_;
  std::string hostTcp_;
  bool hostTcpAllowGiven_ = false;
  HostOutputQueue dataOutput_;
};

}  // namespace rqvel
