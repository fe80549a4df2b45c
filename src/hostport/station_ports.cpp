#include "station_ports.h"

#include <thread>

#include "port_map.h"
#include "port_settings_text.h"
#include "tcp_host_port.h"
#include "termios_serial_port.h"

namespace rqvel {

namespace {

// Holds a long host message while the polling thread is held up.
constexpr std::size_t kDataPortInBufferSize = 32578;
// The last replies and received bytes get this long to reach the host when its port closes.
constexpr std::chrono::milliseconds kDataCloseDrain{500};

}  // namespace

std::unique_ptr<SerialPort> makeTermiosSerialPort() { return std::make_unique<TermiosSerialPort>(); }

StationPorts::StationPorts(StationSettings& settings, StationConsole& console, std::filesystem::path stationDir,
                           SerialPortFactory factory, std::chrono::milliseconds openSettle)
    : settings_(settings),
      console_(console),
      stationDir_(std::move(stationDir)),
      openSettle_(openSettle),
      dataOutput_([this](const std::string& line) { console_.appendEventLine(line); }) {
  if (!factory) factory = makeTermiosSerialPort;
  cat_ = factory();
  data_ = factory();
}

StationPorts::~StationPorts() {
  dataOutput_.stop(std::chrono::milliseconds(0));
  if (data_) data_->close();
  if (cat_) cat_->close();
}

void StationPorts::settle() {
  if (openSettle_.count() > 0) std::this_thread::sleep_for(openSettle_);
}

bool StationPorts::openPort(SerialPort& port, int number, const char* failText, const char* caption) {
  const std::string device = resolvePortDevice(stationDir_, number);
  std::string reason;
  if (port.open(device, &reason)) return true;
  // A retry of a lost port comes through with this set, so a failed attempt leaves neither event
  // line nor box.
  if (quietOpen_) return false;
  // The box alone does not say why; the event line carries the system's reason.
  console_.appendEventLine(std::string(failText) + ": " + reason + "\r\n");
  console_.messageBox(failText, caption, MessageBoxKind::Warning);
  return false;
}

void StationPorts::useHostTcp(std::string endpoint, HostAllowList allow, TcpKeepalive keepalive) {
  dataOutput_.stop(std::chrono::milliseconds(0));
  if (data_) data_->close();
  hostTcp_ = std::move(endpoint);
  hostTcpAllowGiven_ = !allow.empty();
  data_ = std::make_unique<TcpHostPort>([this](const std::string& line) { console_.appendEventLine(line); },
                                        std::move(allow), keepalive);
}

bool StationPorts::hostIsRemote() const {
  return hostTcpActive() && static_cast<const TcpHostPort*>(data_.get())->clientIsRemote();
}

void StationPorts::openHostTcp() {
  dataOpenFlag_ = 1;
  data_->setInBufferSize(kDataPortInBufferSize);
  std::string reason;
  if (!data_->open(hostTcp_, &reason)) {
    dataOpenFlag_ = 0;
    console_.appendEventLine("TCP Host Port Failed to Open: " + reason + "\r\n");
    console_.messageBox("TCP Host Port Failed to Open", "TCP Host Port", MessageBoxKind::Warning);
    return;
  }
  const auto* tcp = static_cast<TcpHostPort*>(data_.get());
  auto endpoint = parseHostEndpoint(hostTcp_);
  endpoint->port = tcp->boundPort();
  console_.appendEventLine("TCP Host Port listening on " + endpoint->text() + "\r\n");
  if (tcp->reachableBeyondLoopback() && !hostTcpAllowGiven_)
    console_.appendEventLine("Warning: TCP Host Port " + endpoint->text() +
                             " can be reached from other machines, but no --host-tcp-allow was given: only host "
                             "programs on this machine are let in\r\n");
  dataOutput_.start(*data_);
}

void StationPorts::OpenDataPort() {
  dataLost_.lost = false;
  if (hostTcpActive()) {
    openHostTcp();
    return;
  }
  if (settings_.dataPort == 0 || settings_.dataBaud == 0 || !data_) {
    dataOpenFlag_ = 0;
    return;
  }
  dataOpenFlag_ = 1;
  data_->setInBufferSize(kDataPortInBufferSize);
  if (!openPort(*data_, settings_.dataPort, "Data Port Failed to Open", "DataPort")) {
    dataOpenFlag_ = 0;
    return;
  }
  const std::string text =
      formatPortSettings(settings_.dataBaud, settings_.dataParity, settings_.dataDataBits, settings_.dataStopBits);
  if (!data_->setSettings(text)) console_.appendEventLine("Data Port settings " + text + " not accepted\r\n");
  data_->setHandshaking(settings_.dataPortRtsCts == 1 ? Handshake::RtsCts : Handshake::None);
  data_->discardInput();
  data_->discardOutput();
  data_->setDtr(false);
  data_->setRts(false);
  dataOutput_.start(*data_);
  settle();
}

void StationPorts::OpenCatPort() {
  catLost_.lost = false;
  if (settings_.catPort == 0 || settings_.catBaud == 0 || !cat_) {
    catOpenFlag_ = 0;
    return;
  }
  catOpenFlag_ = 1;
  if (!openPort(*cat_, settings_.catPort, "Radio CAT Port Failed to Open", "Radio CAT Port")) {
    catOpenFlag_ = 0;
    return;
  }
  const std::string text =
      formatPortSettings(settings_.catBaud, settings_.catParity, settings_.catDataBits, settings_.catStopBits);
  if (!cat_->setSettings(text)) console_.appendEventLine("Radio CAT Port settings " + text + " not accepted\r\n");
  const int handshake = settings_.catHandshake;
  // Checked before the cast: a stored 3 or -1 is no Handshake value and becomes None.
  cat_->setHandshaking(handshake >= 0 && handshake <= 2 ? static_cast<Handshake>(handshake) : Handshake::None);
  settle();
  // Line power: the line that does not key the radio may feed the interface.
  const bool power = settings_.catLinePower == 1;
  const bool dtrKeys = settings_.dtrRtsPtt == 1;
  // With line power on, dtrRtsPtt at 1 raises RTS and keeps DTR low; at 0 it raises DTR and keeps
  // RTS low. Without line power both are low, so the line taken as the keying one is low in either
  // case.
  cat_->setRts(power && dtrKeys);
  cat_->setDtr(power && !dtrKeys);
  // Also runs when watchPorts brings the port back, with the lines already set.
  if (catOpenedHook_) catOpenedHook_();
}

void StationPorts::CloseDataPort() {
  dataLost_.lost = false;
  if (dataOpenFlag_ != 1) return;
  dataOpenFlag_ = 0;
  dataOutput_.stop(kDataCloseDrain);
  data_->close();
}

void StationPorts::CloseCatPort() {
  catLost_.lost = false;
  // Runs while an open port can still carry commands to the radio. It also runs when the port is
  // down, so the hook must cope with that.
  if (catClosingHook_) catClosingHook_();
  if (catOpenFlag_ != 1) return;
  catOpenFlag_ = 0;
  // Lower both lines first so a keyed radio is released even on hardware that ignores HUPCL.
  cat_->setDtr(false);
  cat_->setRts(false);
  cat_->close();
}

bool StationPorts::watchPorts(std::chrono::milliseconds retryEvery) {
  dataOutput_.tellPending();
  if (dataOpenFlag_ == 1 && data_ && !hostTcpActive()) {
    if (const std::string why = data_->failure(); !why.empty())
      dropLostPort(*data_, dataOpenFlag_, dataLost_, "Data Port " + dataDevice(), why, retryEvery);
  }
  if (catOpenFlag_ == 1 && cat_) {
    if (const std::string why = cat_->failure(); !why.empty())
      dropLostPort(*cat_, catOpenFlag_, catLost_, "Radio CAT Port " + catDevice(), why, retryEvery);
  }
  retryLostPort(dataLost_, false, retryEvery);
  return retryLostPort(catLost_, true, retryEvery);
}

// Closed without the radio's closing commands: nothing can reach the device any more.
void StationPorts::dropLostPort(SerialPort& port, std::atomic<int>& openFlag, LostPort& state, const std::string& name,
                                const std::string& reason, std::chrono::milliseconds retryEvery) {
  openFlag = 0;
  if (&port == data_.get()) dataOutput_.stop(std::chrono::milliseconds(0));
  port.close();
  state.lost = true;
  state.lastTry = std::chrono::steady_clock::now();
  console_.appendEventLine(name + " lost (" + reason + "): port closed, trying to reopen it every " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(retryEvery).count()) +
                           " s\r\n");
}

bool StationPorts::retryLostPort(LostPort& state, bool cat, std::chrono::milliseconds retryEvery) {
  if (!state.lost || std::chrono::steady_clock::now() - state.lastTry < retryEvery) return false;
  // The normal open functions give a returning port its full setup, settle pause included, and the
  // caller waits for it.
  quietOpen_ = true;
  if (cat) OpenCatPort();
  else OpenDataPort();
  quietOpen_ = false;
  const bool back = cat ? catOpenFlag_ == 1 : dataOpenFlag_ == 1;
  if (!back) {
    state.lost = true;  // the open cleared it
    // Taken after the attempt, so a slow open does not use up the next interval.
    state.lastTry = std::chrono::steady_clock::now();
    return false;
  }
  console_.appendEventLine((cat ? "Radio CAT Port " + catDevice() : "Data Port " + dataDevice()) + " reopened\r\n");
  return cat;
}

void StationPorts::setCatPortHooks(std::function<void()> opened, std::function<void()> closing) {
  catOpenedHook_ = std::move(opened);
  catClosingHook_ = std::move(closing);
}

// Asks the port object, not the open flag; a null or closed port counts as having no input.
int StationPorts::dataBytesWaiting() { return dataPortOpen() ? data_->bytesWaiting() : 0; }

std::vector<uint8_t> StationPorts::readData() { return dataPortOpen() ? data_->readAll() : std::vector<uint8_t>{}; }

void StationPorts::discardDataInput() {
  if (dataPortOpen()) data_->discardInput();
}

bool StationPorts::writeCat(std::string_view bytes) {
  // A result from the diversion ends the call with that value, even false. Without one the bytes
  // go on to the port. The diversion is asked even while the port is closed.
  if (catDiversion_)
    if (const std::optional<bool> taken = catDiversion_(bytes)) return *taken;
  return catPortOpen() && cat_->write(bytes);
}

void StationPorts::setCatDiversion(std::function<std::optional<bool>(std::string_view)> diversion) {
  catDiversion_ = std::move(diversion);
}

bool StationPorts::writeData(std::string_view bytes) {
  return dataPortOpen() && data_->takesOutput() && dataOutput_.push(bytes);
}

std::string StationPorts::dataPortAbsence() const {
  if (hostTcpActive() && dataPortOpen()) return "no host program is connected";
  return "the data port is not open";
}

void StationPorts::setCatDtr(bool on) {
  if (catPortOpen()) cat_->setDtr(on);
}

void StationPorts::setCatRts(bool on) {
  if (catPortOpen()) cat_->setRts(on);
}

void StationPorts::setDataPortDtr(bool on) {
  if (dataPortOpen()) data_->setDtr(on);
}

std::string StationPorts::catDevice() const { return resolvePortDevice(stationDir_, settings_.catPort); }

std::string StationPorts::dataDevice() const {
  if (hostTcpActive()) return "tcp " + hostTcp_;
  return resolvePortDevice(stationDir_, settings_.dataPort);
}

}  // namespace rqvel
