// Station: the whole modem terminal behind one window (or none): settings, ports, radio, MMI,
// the modem with its audio, received-data delivery, the host protocol and the operator
// console's logic, brought up and taken down in their fixed order.
//
//   RecordingConsole view;                // or the Qt window, or the headless console
//   Station station({.stationDir = dir, .audioSpec = "loopback"}, view);
//   station.start();                      // the start-up sequence
//   ... station.console().onCommandEnter("CQ CQ") ...
//   station.exit();                       // EXIT: audio, CAT port (SHUTDOWN.DAT), data port
//   station.destroy();                    // settings and window placement saved
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/console_fan_out.h"
#include "common/console_view.h"
#include "common/station_events.h"
#include "common/station_settings.h"
#include "common/transmit_queue.h"
#include "common/station_state.h"

namespace rqvel {

class AudioDevice;
class AudioEngine;
class AudioTap;
class AudioRecorder;
class HamlibRadio;
class ModemAudioClient;
class ModemCore;
class MmiInterpreter;
class OperatorConsole;
class RadioControl;
class ReceivedDataDelivery;
class RemoteControl;
class SpectrumAnalyser;
class SpectrumRows;
class StationPorts;
class TransmitLauncher;
class StationWatch;
class StationWeb;
class WebServer;
class TransmitWatchdog;
struct AudioSettings;
struct TransmitConditions;
enum class RadioAction;

struct StationOptions {
  StationOptions() = default;
  StationOptions(std::filesystem::path dir, std::string audio)
      : stationDir(std::move(dir)), audioSpec(std::move(audio)) {}

  std::filesystem::path stationDir = ".";
  // The audio backend (see audio/audio_backend.h): "portaudio[:in=NAME,out=NAME]",
  // "loopback[:...]", "file:...". Devices named here are used for this run only: the
  // settings keep their own choice.
  std::string audioSpec = "portaudio";
  // "[ADDRESS:]PORT": serve the host protocol on this TCP port instead of the serial data
  // port (which must then be 0). Empty: no TCP host port.
  std::string hostTcp;
  // "CIDR[,CIDR]": the peers beyond this machine the TCP host port lets in. Empty: none.
  std::string hostTcpAllow;
  // "DIR[,hours=N]": record what is heard and sent (see audio/audio_recorder.h). Empty: no
  // recording.
  std::string record;
  // "[ADDRESS:]PORT": serve the web API and page on this TCP port (127.0.0.1 unless an address is
  // given; beyond loopback every request needs the station's token). Empty: none.
  std::string web;
  // The longest a raw PTT-on command (MMI RADCMD or HEXRADCMD with the radio model's own PTT-on
  // bytes) keeps the radio keyed before the watchdog releases it.
  std::chrono::seconds rawKeyLimit{120};
  // Made instead of the backend audioSpec names, when set (a test's device that fails on cue).
  std::function<std::unique_ptr<AudioDevice>()> makeAudioDevice;
  // Sees the audio beside the recorder (a service manager's watchdog: nothing comes while the
  // sound input is stalled). Must outlive the station.
  AudioTap* audioTap = nullptr;
};

class Station {
 public:
  Station(StationOptions options, ConsoleView& view);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // The start-up sequence, from the settings to the control mode. False when the audio backend
  // named in the options cannot be made (the reason is in a box); the rest still starts.
  bool start();
  // EXIT: audio and polling stopped, the CAT port closed through its closing hook (which runs
  // "SHUTDOWN.DAT"), the data port closed. Safe to call more than once.
  void exit();
  // Closing the window from its title bar: no SHUTDOWN.DAT, but the radio is unkeyed and the
  // audio stopped all the same.
  void closeFromTitleBar();
  // After exit or a title-bar close: settings and window placement saved. A settings file that
  // cannot be written is said in a box, or, with `nobodyToAsk` (the station was ended by a
  // signal: a logout, a service manager), on standard error, since no box may hold up that end.
  void destroy(bool nobodyToAsk = false);
  // Whatever state the station is in, the radio's PTT is released (CAT PTT off when CAT keying
  // is in use, and both CAT lines dropped). Every exit path runs it.
  void releaseRadio();
  // Why a transmission may not start now (the PTT path down, no sound device); empty when it
  // may. Every transmit path asks before it starts one.
  std::string transmitRefusal() const;

  // Called over and over while the station waits for its threads to end (stopping the audio,
  // a transmission draining): a window serves its pending updates here, since an ending
  // thread may be waiting for one. Set before start().
  void setWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }

  OperatorConsole& console();
  ModemCore& modem();
  StationSettings& settings() { return settings_; }
  StationPorts& ports();
  RemoteControl& remote();
  // Every message for the transmitter waits here: the host's, the operator's, any other view's.
  TransmitQueue& transmitQueue() { return *transmitQueue_; }
  const std::filesystem::path& stationDir() const { return options_.stationDir; }
  // The receive audio's spectrum rows for the waterfall views; readable from any thread.
  const SpectrumRows& spectrum() const;
  bool audioRunning() const;
  // Everything the station shows, for any number of listeners beside its view.
  StationEvents& events() { return events_; }
  // The port the web API listens on, 0 when it does not.
  int webPort() const;
  // The state those events have shown, in one place.
  const StationState& state() const { return state_; }

 private:
  bool startQueued(const TransmitQueue::Message& message);
  friend class StationWeb;
  bool bringUpPortsModemAndAudio();
  bool endedDuringStart();
  void startWeb();
  void stopWeb();
  // The transmit mode, framing and carrier of the record put in force (after the web API
  // changed the record).
  void applySettingsInForce();
  bool startAudioBackend();
  int audioDuplex() const;
  void copyAudioSettingsIn();
  void copyAudioSettingsOut();
  void setTransmitting(int on);
  void runSoundDeviceSetup();
  void armPttSafety();
  TransmitConditions transmitConditions() const;
  bool soundCardFreeForAlarm() const;
  void onWatchdogExpiry(std::chrono::milliseconds allowed);
  void onSoundInputFailure(const std::string& line);
  void abandonTransmission();
  void abandonIfUnkeyed();
  void onRawCat(std::string_view bytes);
  std::string modelPttBytes(RadioAction action) const;
  void watchMissingSound(std::chrono::steady_clock::time_point now);
  void watchOnce();
  void stopWatch();
  void silenceTransmitter();
  bool hostPortsConflict();
  void exitByHost();
  void waitForExit();
  void waitForTransmitter();
  void stopAudioAndTransmitter();
  bool startTransmission(FramingMode framing, const uint8_t* data, int length);
  void transmitTransparent(const uint8_t* data, int length);
  void announceTransmission();
  void onModemEvent(unsigned code, const float* payload);
  void reportPtt(bool keyed);

  StationOptions options_;
  StationEvents events_;
  StationState state_;
  StationSubscription stateSubscription_{events_, state_};
  // Every part speaks to the view through the fan-out, so that the event stream sees it all.
  ConsoleFanOut fanOut_;
  ConsoleView& view_;
  StationSettings settings_{};
  std::atomic<int> discardRequest_{0};
  std::atomic<bool> killDiscarding_{false};
  // The number of the transmission on the air (0 before the first); -1 PTT not yet reported.
  std::atomic<uint64_t> transmissionNumber_{0};
  std::atomic<int> pttReported_{-1};
  // The message handed to the transmitter, published when its transmission starts.
  std::mutex sendingMutex_;
  std::optional<MessageSending> sending_;
  std::function<void()> waitHook_;
  std::function<void(const std::atomic<bool>&)> pollBody_;
  std::unique_ptr<AudioSettings> audioSettings_;
  std::unique_ptr<ModemCore> modem_;
  // Outlives the audio that feeds it and the console that reads it.
  std::unique_ptr<SpectrumAnalyser> spectrum_;
  std::unique_ptr<TransmitLauncher> transmitter_;
  std::unique_ptr<TransmitQueue> transmitQueue_;
  std::unique_ptr<StationPorts> ports_;
  std::unique_ptr<MmiInterpreter> mmi_;
  std::unique_ptr<HamlibRadio> hamlib_;
  std::unique_ptr<RadioControl> radio_;
  std::unique_ptr<ReceivedDataDelivery> delivery_;
  std::unique_ptr<RemoteControl> remote_;
  std::unique_ptr<OperatorConsole> console_;
  std::unique_ptr<AudioRecorder> recorder_;  // outlives the engine it taps
  std::unique_ptr<AudioDevice> audioDevice_;
  std::unique_ptr<ModemAudioClient> audioClient_;
  std::unique_ptr<AudioEngine> audio_;
  std::unique_ptr<TransmitWatchdog> watchdog_;
  std::unique_ptr<StationWatch> watch_;
  std::chrono::steady_clock::time_point nextAudioRetry_{};
  std::atomic<bool> soundMissingAnnounced_{false};
  // The radio was keyed by a raw MMI command and the watchdog holds it to a limit.
  std::atomic<bool> rawKeyed_{false};
  // Set by the first exit path; a second one (the host's EXIT MDM racing a signal or the
  // window) waits until the first has finished.
  std::atomic<bool> exitStarted_{false};
  std::atomic<bool> exitFinished_{false};
  bool destroyed_ = false;
  // Last, so that it is the first to go: its threads call into everything above.
  std::unique_ptr<StationWeb> webStation_;
  std::unique_ptr<WebServer> web_;
};

}  // namespace rqvel
