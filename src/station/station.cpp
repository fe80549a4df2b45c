#include "station.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "audio/audio_backend.h"
#include "audio/audio_engine.h"
#include "audio/audio_recorder.h"
#include "audio/sound_device_setup.h"
#include "audio/spectrum_analyser.h"
#include "console/operator_console.h"
#include "console/version_file.h"
#include "hostport/received_data_delivery.h"
#include "hostport/remote_control.h"
#include "hostport/station_ports.h"
#include "modem/modem_core.h"
#include "modem/tx/transmit_launcher.h"
#include "radio/mmi_interpreter.h"
#include "ptt_safety.h"
#include "station_watch.h"
#include "transmit_refusal.h"
#include "transmit_watchdog.h"
#include "radio/radio_commands.h"
#include "radio/radio_control.h"
#include "radio/hamlib_radio.h"
#include "radio/radio_models.h"
#include "hostport/remote_commands.h"
#include "hostport/tcp_host_port.h"
#include "station_web.h"
#include "web/web_server.h"
#include "web/web_token.h"

namespace rqvel {
namespace {

void copyText(std::string& to, const char* from, std::size_t size) { to.assign(from, strnlen(from, size)); }

void copyText(char* to, std::size_t size, const std::string& from) {
  std::memset(to, 0, size);
  std::memcpy(to, from.data(), std::min(from.size(), size - 1));
}

bool isLoopback(const std::string& spec) { return spec.rfind("loopback", 0) == 0; }

// How often the caretaker looks, and how often it tries to bring back a lost device.
constexpr std::chrono::milliseconds kWatchInterval{250};
constexpr std::chrono::seconds kDeviceRetry{5};
// The longest a sound device may hold the end of a transmission before the radio is unkeyed
// anyway: its queue runs 0.4 s ahead, plus the card's own latency.
constexpr std::chrono::milliseconds kPlayOutLimit{2000};

// "/srv/hf/" (from "--station .", or a name typed with its slash) as "/srv/hf", so that the
// folder has a name to show.
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& dir) {
  if (dir.has_filename() || dir == dir.root_path()) return dir;
  return dir.parent_path();
}

}  // namespace

Station::Station(StationOptions options, ConsoleView& view)
    : options_(std::move(options)),
      fanOut_(view, events_),
      view_(fanOut_),
      audioSettings_(std::make_unique<AudioSettings>()) {
  // Boxes name files by their full path, wherever the station was started from.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(options_.stationDir, ec);
  if (!ec) options_.stationDir = withoutTrailingSeparator(absolute.lexically_normal());
  modem_ = std::make_unique<ModemCore>();
  spectrum_ = std::make_unique<SpectrumAnalyser>();
  transmitter_ = std::make_unique<TransmitLauncher>(*modem_);
  transmitQueue_ = std::make_unique<TransmitQueue>(TransmitQueue::Parts{
      .start = [this](const TransmitQueue::Message& m) { return startQueued(m); },
      .busy = [this] { return transmitter_->running() || modem_->isTransmitBusy(); },
      .refusal = [this] { return transmitRefusal(); },
      .say = [this](std::string_view line) { view_.appendEventLine(line); },
  });
  ports_ = std::make_unique<StationPorts>(settings_, view_, options_.stationDir);
  mmi_ = std::make_unique<MmiInterpreter>(
      MmiEnvironment{settings_, view_, *ports_, options_.stationDir, {}, [this](std::string_view bytes) { onRawCat(bytes); }});
  hamlib_ = std::make_unique<HamlibRadio>(options_.stationDir, view_);
  radio_ = std::make_unique<RadioControl>(settings_, *ports_, *mmi_, options_.stationDir);
  radio_->setHamlibRadio(hamlib_.get());
  radio_->setKeyListener([this](bool keyed) { reportPtt(keyed); });
  delivery_ = std::make_unique<ReceivedDataDelivery>(settings_, view_, *modem_, *ports_, options_.stationDir);
  delivery_->setAlarmPlayer([this] { view_.soundEomAlarm(soundCardFreeForAlarm()); });
  delivery_->setStationEvents(&events_);
  watchdog_ = std::make_unique<TransmitWatchdog>([this](std::chrono::milliseconds allowed) { onWatchdogExpiry(allowed); });
  remote_ = std::make_unique<RemoteControl>(RemoteControlParts{
      .settings = settings_,
      .view = view_,
      .modem = *modem_,
      .ports = *ports_,
      .radio = *radio_,
      .delivery = *delivery_,
      .discardRequest = discardRequest_,
      .transmitQueue = *transmitQueue_,
      .runMmiLine = [this](std::string_view line) { mmi_->ExecuteHostMmiLine(line); },
      .silenceTransmitter = [this] { silenceTransmitter(); },
      .flushAudioOutput =
          [this] {
            if (audio_) audio_->flushAudioOutput();
          },
      .isTransmitting = [this] { return audio_ && audio_->isTransmitting(); },
      .exitStation = [this] { exitByHost(); },
      .stationDir = options_.stationDir,
  });
  pollBody_ = [this](const std::atomic<bool>& stop) { remote_->DataPortPollThread(stop); };
  console_ = std::make_unique<OperatorConsole>(OperatorConsoleParts{
      .settings = settings_,
      .view = view_,
      .modem = *modem_,
      .transmitQueue = *transmitQueue_,
      .ports = *ports_,
      .radio = *radio_,
      .mmi = *mmi_,
      .delivery = *delivery_,
      .stationDir = options_.stationDir,
      .killTransmit = [this] { remote_->KillTransmit(); },
      .setTransmitting = [this](int on) { setTransmitting(on); },
      .soundDeviceSetup = [this] { runSoundDeviceSetup(); },
      .clock = {},
      .discardRequest = discardRequest_,
      .events = &events_,
  });
}

Station::~Station() {
  exit();
  destroy();
}

// A transparent (TRANS) message is sent as it is, on the thread that starts it, until it ends.
bool Station::startQueued(const TransmitQueue::Message& message) {
  const int length = static_cast<int>(message.bytes.size());
  if (!message.transparent) return startTransmission(message.framing, message.bytes.data(), length);
  transmitTransparent(message.bytes.data(), length);
  return true;
}

OperatorConsole& Station::console() { return *console_; }
ModemCore& Station::modem() { return *modem_; }
StationPorts& Station::ports() { return *ports_; }
RemoteControl& Station::remote() { return *remote_; }
bool Station::audioRunning() const { return audio_ && audio_->running(); }
const SpectrumRows& Station::spectrum() const { return spectrum_->rows(); }

bool Station::start() {
  ptt_safety::install();
  // A file grown past its size limit then fails to write (the recorder stops) instead of
  // ending the station.
  signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> notes;
  loadSettings(options_.stationDir, settings_, &notes);
  for (const std::string& note : notes) view_.appendEventLine(note + "\r\n");
  console_->applyStartupFont();
  mmi_->runCommandFile(options_.stationDir / "CONFIG.DAT");
  // Each step may wait in a box; an end asked for meanwhile (a signal to the window) has already
  // run, so nothing more is started and what the step opened after it is taken down again.
  if (endedDuringStart()) return false;
  console_->applyReceiveOptions();
  const bool audioMade = bringUpPortsModemAndAudio();
  if (endedDuringStart()) return false;
  mmi_->runCommandFile(options_.stationDir / "STARTUP.DAT");
  if (endedDuringStart()) return false;
  if (audio_) audio_->setDuplex(audioDuplex());
  console_->showStartupState();
  writeVersionFile(options_.stationDir);
  console_->finishStartup();
  watch_ = std::make_unique<StationWatch>(kWatchInterval, [this] { watchOnce(); });
  startWeb();
  return audioMade;
}

bool Station::endedDuringStart() {
  if (!exitStarted_) return false;
  waitForExit();
  releaseRadio();
  stopAudioAndTransmitter();
  hamlib_->close();
  ports_->CloseDataPort();
  return true;
}

// A web API that cannot start is said in a box; the station runs on without it.
void Station::startWeb() {
  if (options_.web.empty()) return;
  std::string error;
  const auto endpoint = parseHostEndpoint(options_.web, &error);
  if (!endpoint) {
    view_.messageBox("--web " + options_.web + ": " + error, "Web API", MessageBoxKind::Warning);
    return;
  }
  WebServerOptions web{.address = endpoint->address, .port = endpoint->port, .token = {}};
  if (!isLoopbackAddress(endpoint->address)) {
    const auto token = loadOrMakeWebToken(options_.stationDir, error);
    if (!token) {
      view_.messageBox("The web API stays off: " + error, "Web API", MessageBoxKind::Warning);
      return;
    }
    web.token = *token;
  }
  webStation_ = std::make_unique<StationWeb>(*this, RQVEL_VERSION);
  web_ = std::make_unique<WebServer>(*webStation_, web);
  if (!web_->start(error)) {
    view_.messageBox("The web API stays off: " + error, "Web API", MessageBoxKind::Warning);
    web_.reset();
    return;
  }
  const bool v6 = endpoint->address.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + endpoint->address + "]" : endpoint->address;
  view_.appendEventLine("Web API on http://" + host + ":" + std::to_string(web_->port()) + "/" +
                        (web.token.empty() ? "" : " (every request needs the station's token: rqvel config --web-token)") +
                        "\r\n");
}

void Station::stopWeb() {
  if (web_) web_->stop();
}

int Station::webPort() const { return web_ ? web_->port() : 0; }

void Station::applySettingsInForce() {
  modem_->setTxMode(static_cast<DataRateMode>(settings_.dataRateMode));
  view_.setStatusField(StatusFieldId::TxMode, modem_->getTxModeName());
  delivery_->setFramingMode(static_cast<FramingMode>(settings_.framingMode));
  view_.setControlText(ControlId::FramingSelector, framingReplyName(settings_.framingMode));
  modem_->setCarrierFrequency(settings_.carrierHz);
  view_.setControlText(ControlId::CarrierSelector, std::to_string(settings_.carrierHz));
}

bool Station::bringUpPortsModemAndAudio() {
  radio_->installCatPortHooks([this] { return audio_ && audio_->isTransmitting(); });
  if (!options_.hostTcp.empty() && !hostPortsConflict()) {
    // The command line has checked the list; an unreadable one here lets nobody in from outside.
    const auto allow = options_.hostTcpAllow.empty() ? HostAllowList() : HostAllowList::parse(options_.hostTcpAllow);
    ports_->useHostTcp(options_.hostTcp, allow.value_or(HostAllowList()));
  }
  ports_->OpenCatPort();
  radio_->openHamlibIfUsed();
  ports_->OpenDataPort();
  modem_->setOutputBlockSize(kSamplesPerStep);
  modem_->setByteSink([this](int b) { delivery_->OnDecodedByte(b); });
  modem_->setEventSink([this](unsigned code, const float* payload) { onModemEvent(code, payload); });
  modem_->setTxMode(settings_.dataRateMode);
  modem_->setTxEnable(true);
  modem_->setRxEnable(true);

  return startAudioBackend();
}

void Station::onModemEvent(unsigned code, const float* payload) {
  // Armed before the radio is keyed, disarmed once it is unkeyed.
  if (code == EV_TX_START) {
    announceTransmission();
    rawKeyed_ = false;
    armPttSafety();
    const double planned = modem_->transmitter().plannedSteps() * 0.2;
    watchdog_->arm(TransmitWatchdog::allowance(planned));
  }
  // The radio stays keyed until the last sample has left the sound device, not only the
  // queue; a killed or abandoned transmission has been unkeyed already.
  if (code == EV_TX_DONE && audio_ && !killDiscarding_) audio_->waitUntilTransmitPlayed(kPlayOutLimit);
  // Read before the console's handler, whose end of transmission clears it.
  const bool killed = code == EV_TX_DONE && killDiscarding_.load();
  console_->onModemEvent(code, payload);
  if (code == EV_TX_START) abandonIfUnkeyed();
  if (code == EV_TX_DONE) {
    watchdog_->disarm();
    ptt_safety::disarm();
    events_.publish(MessageSent{transmissionNumber_.load(), killed});
  }
}

// The one way a message reaches the transmitter, for the operator and the host alike. The
// message is announced by the transmission's own start, so that it comes before the keying.
bool Station::startTransmission(FramingMode framing, const uint8_t* data, int length) {
  std::lock_guard lock(sendingMutex_);
  sending_ = MessageSending{transmissionNumber_.load() + 1,
                            std::string(reinterpret_cast<const char*>(data), data ? static_cast<std::size_t>(length) : 0),
                            modem_->txMode(), framing};
  if (!transmitter_->startTransmit(framing, data, length)) {
    sending_.reset();
    return false;
  }
  ++transmissionNumber_;
  return true;
}

// TRANS: the transmission runs on this thread, its start included.
void Station::transmitTransparent(const uint8_t* data, int length) {
  {
    std::lock_guard lock(sendingMutex_);
    sending_ = MessageSending{++transmissionNumber_, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)),
                              modem_->txMode(), SYNC_EOM};
  }
  modem_->transmitSyncEom(data, length);
}

void Station::announceTransmission() {
  std::optional<MessageSending> message;
  {
    std::lock_guard lock(sendingMutex_);
    message.swap(sending_);
  }
  if (message) events_.publish(*message);
}

void Station::reportPtt(bool keyed) {
  if (pttReported_.exchange(keyed ? 1 : 0) != (keyed ? 1 : 0)) events_.publish(PttChanged{keyed});
}

// Makes the audio backend the options name and starts it; without one, transmissions drain at
// once instead of keying the radio for ever.
bool Station::startAudioBackend() {
  std::string error;
  audioDevice_ = options_.makeAudioDevice ? options_.makeAudioDevice() : makeAudioDevice(options_.audioSpec, error);
  if (!audioDevice_) {
    view_.messageBox("Audio \"" + options_.audioSpec + "\": " + error, "Audio", MessageBoxKind::Warning);
    modem_->discardTxOutput(true);
    return false;
  }
  copyAudioSettingsIn();
  if (!audioClient_) audioClient_ = std::make_unique<ModemAudioClient>(*modem_, spectrum_.get());
  audio_ = std::make_unique<AudioEngine>(*audioDevice_, *audioClient_, *audioSettings_);
  audio_->setWarningCallback([this](const std::string& text) { view_.messageBox(text, "", MessageBoxKind::Warning); });
  audio_->setEventLineCallback([this](const std::string& text) { view_.appendEventLine(text); });
  audio_->setInputFailureCallback([this](const std::string& line) { onSoundInputFailure(line); });
  if (!options_.record.empty() && !recorder_) {
    std::string error;
    if (const auto record = parseRecordSpec(options_.record, error))
      recorder_ = std::make_unique<AudioRecorder>(*record, [this](const std::string& line) { view_.appendEventLine(line); });
    else view_.appendEventLine("--record " + options_.record + ": " + error + "\r\n");
  }
  if (recorder_) audio_->addTap(*recorder_);
  if (options_.audioTap) audio_->addTap(*options_.audioTap);
  if (waitHook_) audio_->setStopWaitHook(waitHook_);
  if (pollBody_) audio_->setCompanionThread(pollBody_);
  audio_->startAudio();
  return true;
}

// One station serves one host: a stored data port keeps the TCP host port closed.
bool Station::hostPortsConflict() {
  if (settings_.dataPort == 0) return false;
  view_.messageBox("DATA PORT " + std::to_string(settings_.dataPort) +
                       " and the TCP host port cannot both be active: the TCP host port stays closed "
                       "(set DATA PORT to 0 to use it)",
                   "TCP Host Port", MessageBoxKind::Warning);
  return true;
}

// The loopback has no far station: the receiver listens to the station's own transmissions.
int Station::audioDuplex() const { return isLoopback(options_.audioSpec) ? 1 : settings_.duplex; }

void Station::copyAudioSettingsIn() {
  AudioSettings& a = *audioSettings_;
  a.audioDeviceByNumber = settings_.audioDeviceByNumber;
  a.inputDeviceId = settings_.inputDeviceId;
  a.outputDeviceId = settings_.outputDeviceId;
  copyText(a.inputDeviceName, settings_.inputDeviceName, sizeof settings_.inputDeviceName);
  copyText(a.outputDeviceName, settings_.outputDeviceName, sizeof settings_.outputDeviceName);
  a.inputSource = settings_.inputSource;
  a.txLevelPercent = settings_.txLevelPercent;
  a.duplex = audioDuplex();
  std::string error;
  if (const auto named = portAudioDeviceNames(options_.audioSpec, error)) {
    a.audioDeviceByNumber = 0;
    a.inputDeviceName = named->input;
    a.outputDeviceName = named->output;
  }
}

void Station::copyAudioSettingsOut() {
  if (!audio_) return;
  const AudioSettings& a = *audioSettings_;
  std::string error;
  if (!portAudioDeviceNames(options_.audioSpec, error)) {
    settings_.audioDeviceByNumber = a.audioDeviceByNumber;
    settings_.inputDeviceId = a.inputDeviceId;
    settings_.outputDeviceId = a.outputDeviceId;
    copyText(settings_.inputDeviceName, sizeof settings_.inputDeviceName, a.inputDeviceName);
    copyText(settings_.outputDeviceName, sizeof settings_.outputDeviceName, a.outputDeviceName);
  }
  settings_.inputSource = a.inputSource;
  settings_.txLevelPercent = a.txLevelPercent;
}

void Station::setTransmitting(int on) {
  if (audio_) audio_->setTransmitting(on);
  // A kill discards the rest of the transmission; the next one plays again.
  if (on == 0 && killDiscarding_.exchange(false)) modem_->discardTxOutput(audio_ == nullptr);
}

// The dialog chooses the devices and may choose another backend ("loopback:...", "file:...");
// on OK the audio restarts with them.
void Station::runSoundDeviceSetup() {
  std::vector<DeviceEntry> inputs, outputs;
  if (audioDevice_) {
    inputs = audioDevice_->inputDevices();
    outputs = audioDevice_->outputDevices();
  }
  SoundDeviceSetup setup(*audioSettings_, std::move(inputs), std::move(outputs));
  setup.setAudioSpec(options_.audioSpec);
  setup.initialise();
  if (!view_.runSoundDeviceSetup(setup)) return;
  setup.accept();
  if (audio_) audio_->stopAudio();
  if (setup.audioSpec() != options_.audioSpec || !audio_) {
    audio_.reset();
    audioDevice_.reset();
    options_.audioSpec = setup.audioSpec();
    modem_->discardTxOutput(false);
    startAudioBackend();
  } else {
    audio_->startAudio();
  }
  copyAudioSettingsOut();
}

// The kill's audio side: the transmitter drains its remaining blocks unheard, so a radio keyed
// by the audio itself (VOX) stops too.
void Station::silenceTransmitter() {
  if (modem_->isTransmitBusy()) {
    killDiscarding_ = true;
    modem_->discardTxOutput(true);
  }
  if (audio_) audio_->setTransmitting(0);
  // The CAT port closes next: its descriptor must not be written by a crash handler after.
  ptt_safety::disarm();
}

// The transmission outlived any length it could have on the air (a sound card that stopped
// taking samples, a thread that hung): the radio is released and the transmission abandoned.
void Station::onWatchdogExpiry(std::chrono::milliseconds allowed) {
  releaseRadio();
  if (rawKeyed_.exchange(false)) {
    ptt_safety::disarm();
    view_.appendEventLine("Transmit watchdog: the radio keyed by a raw command has been held " +
                          std::to_string(allowed.count() / 1000) + " s; radio released\r\n");
    return;
  }
  if (settings_.dataPort != 0) ports_->setDataPortDtr(false);
  char line[160];
  std::snprintf(line, sizeof line,
                "Transmit watchdog: PTT held past %.1f s, longer than this transmission can last; radio "
                "released, transmission abandoned\r\n",
                static_cast<double>(allowed.count()) / 1000.0);
  view_.appendEventLine(line);
  abandonTransmission();
}

// The rest of the transmission drains unheard; the next one plays again.
void Station::abandonTransmission() {
  killDiscarding_ = true;
  modem_->discardTxOutput(true);
  if (audio_) audio_->setTransmitting(0);
}

// A raw command (RADCMD, HEXRADCMD) that is the radio model's own PTT-on keys the radio outside
// any transmission: the watchdog then holds it to a limit, as it does a transmission, until the
// model's PTT-off comes. Other raw bytes the station cannot read as keying are left alone.
void Station::onRawCat(std::string_view bytes) {
  const std::string on = modelPttBytes(RadioAction::PttOn);
  const std::string off = modelPttBytes(RadioAction::PttOff);
  if (!off.empty() && bytes.find(off) != std::string_view::npos && rawKeyed_.exchange(false)) {
    watchdog_->disarm();
    ptt_safety::disarm();
    view_.appendEventLine("Radio unkeyed by a raw command\r\n");
    return;
  }
  if (on.empty() || bytes.find(on) == std::string_view::npos) return;
  if (transmitter_->running() || modem_->isTransmitBusy() || rawKeyed_.exchange(true)) return;
  armPttSafety();
  watchdog_->arm(options_.rawKeyLimit);
  view_.appendEventLine("Radio keyed by a raw command: released after " + std::to_string(options_.rawKeyLimit.count()) +
                        " s unless its PTT-off is sent first\r\n");
}

std::string Station::modelPttBytes(RadioAction action) const {
  std::string bytes;
  for (const RadioStep& step : radioSteps(settings_.radioModel, action))
    if (step.kind == RadioStep::Bytes) bytes += step.text;
  return bytes;
}

// Keying failed (the Hamlib link went down between the check and the key): a message played
// with nobody keying the radio is lost, so it is not played at all.
void Station::abandonIfUnkeyed() {
  const std::string down = pttPathDown(transmitConditions());
  if (down.empty()) return;
  view_.appendEventLine("Transmission abandoned: " + down + "\r\n");
  releaseRadio();
  if (settings_.dataPort != 0) ports_->setDataPortDtr(false);
  abandonTransmission();
}

// The alarm tones go to the system's default output; when the modem plays there itself, they
// would be transmitted.
bool Station::soundCardFreeForAlarm() const {
  if (options_.audioSpec.rfind("portaudio", 0) != 0) return true;
  const std::string& name = audioSettings_->outputDeviceName;
  const bool byNumber = audioSettings_->audioDeviceByNumber == 1;
  const bool modemOnDefault = byNumber ? audioSettings_->outputDeviceId == AudioDevice::kDefaultDevice
                                       : (name.empty() || name == "Default Device" || name == " Default Device");
  return !modemOnDefault;
}

// On the audio engine's thread: the sound card stopped, so nothing clocks the transmission out
// and a keyed radio would only carry silence until the watchdog ran out.
void Station::onSoundInputFailure(const std::string& line) {
  releaseRadio();
  view_.appendEventLine(line);
  if (transmitter_->running() || modem_->isTransmitBusy()) {
    if (settings_.dataPort != 0) ports_->setDataPortDtr(false);
    abandonTransmission();
  }
}

// The caretaker's look: lost serial devices are closed and retried; a CAT port that came back
// gets the radio released unless a transmission is on; a failed sound input is reopened.
void Station::watchOnce() {
  const bool transmitting = audio_ && audio_->isTransmitting();
  if (ports_->watchPorts(kDeviceRetry) && !transmitting) releaseRadio();
  hamlib_->watch(kDeviceRetry, transmitting);
  // Without the audio there is no polling thread to start what waits.
  if (!audioRunning()) transmitQueue_->startNext();
  if (!audio_) return;
  const auto now = std::chrono::steady_clock::now();
  if (audio_->inputFailed()) {
    if (now < nextAudioRetry_) return;
    nextAudioRetry_ = now + kDeviceRetry;
    audio_->restartAudio();
    return;
  }
  watchMissingSound(now);
}

// A card that was missing at start (a USB interface still coming up at boot) or taken by
// another program is tried again until it opens; meanwhile every transmission is refused.
void Station::watchMissingSound(std::chrono::steady_clock::time_point now) {
  if (!audio_->devicesMissing()) {
    if (soundMissingAnnounced_.exchange(false)) view_.appendEventLine("Sound devices open\r\n");
    return;
  }
  if (!soundMissingAnnounced_.exchange(true)) {
    view_.appendEventLine(std::string("Sound ") + (audio_->inputOpened() ? "output" : audio_->outputOpened() ? "input" : "input and output") +
                          " not open: trying again every " + std::to_string(kDeviceRetry.count()) +
                          " s; transmissions are refused meanwhile\r\n");
    nextAudioRetry_ = now + kDeviceRetry;
    return;
  }
  if (now < nextAudioRetry_) return;
  nextAudioRetry_ = now + kDeviceRetry;
  audio_->retryMissingDevices();
}

void Station::stopWatch() {
  if (watch_) watch_->stop(waitHook_);
}

TransmitConditions Station::transmitConditions() const {
  TransmitConditions c;
  c.pttMethod = settings_.pttMethod;
  c.radioModel = settings_.radioModel;
  c.catPort = settings_.catPort;
  c.catPortOpen = ports_->isCatPortOpen() && ports_->catPortOpen();
  if (c.catPort != 0) c.catDevice = ports_->catDevice();
  c.hamlibOpen = hamlib_->isOpen();
  c.hamlibCanKey = hamlib_->canKey();
  c.hamlibDescription = hamlib_->description();
  c.audioMade = audio_ != nullptr;
  c.soundInputOpen = audio_ && audio_->inputOpened();
  c.soundOutputOpen = audio_ && audio_->outputOpened();
  return c;
}

std::string Station::transmitRefusal() const { return rqvel::transmitRefusal(transmitConditions()); }

void Station::releaseRadio() {
  if (radio_) radio_->ReleaseRadio();
}

void Station::armPttSafety() {
  std::string pttOff;
  if (settings_.pttMethod == kPttCatOnly || settings_.pttMethod == kPttCatAndRs232)
    pttOff = modelPttBytes(RadioAction::PttOff);
  SerialPort* cat = ports_->catSerial();
  ptt_safety::arm(cat && ports_->isCatPortOpen() ? cat->fileDescriptor() : -1, pttOff,
                  radio_->usesHamlib() ? hamlib_->crashRelease() : PttRelease{});
}

void Station::waitForTransmitter() {
  while (transmitter_->running()) {
    if (waitHook_) waitHook_();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  transmitter_->wait();
}

void Station::stopAudioAndTransmitter() {
  if (audio_) audio_->stopAudio();
  // With the audio gone nobody plays the blocks: a running transmission drains and ends.
  modem_->discardTxOutput(true);
  waitForTransmitter();
}

void Station::exit() {
  if (exitStarted_.exchange(true)) {
    waitForExit();
    return;
  }
  // The radio first: whatever is still running, it must not stay keyed while the rest ends.
  releaseRadio();
  stopWeb();
  stopWatch();
  stopAudioAndTransmitter();
  ptt_safety::disarm();
  ports_->CloseCatPort();
  hamlib_->close();
  ports_->CloseDataPort();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  exitFinished_ = true;
}

// The host's EXIT MDM, on the polling thread: everything EXIT does, then the program ends.
void Station::exitByHost() {
  exit();
  view_.requestClose();
}

// Serves the window while another thread's exit finishes: that exit may be waiting for it.
void Station::waitForExit() {
  while (!exitFinished_) {
    if (waitHook_) waitHook_();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Station::closeFromTitleBar() {
  if (exitStarted_.exchange(true)) {
    waitForExit();
    return;
  }
  releaseRadio();
  stopWeb();
  stopWatch();
  stopAudioAndTransmitter();
  exitFinished_ = true;
}

void Station::destroy(bool nobodyToAsk) {
  if (destroyed_) return;
  destroyed_ = true;
  copyAudioSettingsOut();
  std::string why;
  if (!saveSettings(options_.stationDir, settings_, &why)) {
    const std::string note = unwrittenSettingsNote(why, "the settings of this run are lost");
    if (nobodyToAsk) std::fprintf(stderr, "rqvel: Save Settings: %s\n", note.c_str());
    else view_.messageBox(note, "Save Settings", MessageBoxKind::Warning);
  }
  view_.saveWindowPlacement();
}

}  // namespace rqvel
