// OperatorConsole: what the main window's controls do, without the window. A view (the Qt
// window, the headless console, a test's recording console) calls these handlers on its
// user-interface thread and shows what they decide through ConsoleView. Modem events reach it
// through onModemEvent on the audio and transmit threads.
//
// Handlers are grouped by the kind of control: a button press, a check box click, a selector
// choice, an edit left (or Enter pressed in it), so that a window can wire every control of
// one kind to one handler with its id.
#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_view.h"
#include "common/station_events.h"
#include "constellation_display.h"
#include "common/log_entries.h"
#include "modem/modem_types.h"
#include "common/station_settings.h"
#include "common/traffic_log.h"
#include "common/transmit_queue.h"

namespace rqvel {

class AudioEngine;
class AudioDevice;
class ModemCore;
class MmiInterpreter;
class RadioControl;
class ReceivedDataDelivery;
class StationPorts;
struct AudioSettings;

// The station's parts the console drives; all outlive the console.
struct OperatorConsoleParts {
  StationSettings& settings;
  ConsoleView& view;
  ModemCore& modem;
  // Where every message sent from the console waits for the transmitter, with the host's; the
  // kill empties it.
  TransmitQueue& transmitQueue;
  StationPorts& ports;
  RadioControl& radio;
  MmiInterpreter& mmi;
  ReceivedDataDelivery& delivery;
  std::filesystem::path stationDir;
  // The kill shared with the host's KILLTX.
  std::function<void()> killTransmit;
  // The audio layer's "transmitting" flag (read by the audio thread and by the kill).
  std::function<void(int)> setTransmitting;
  // "PCSDM": the sound device setup dialog, then a restart of the audio on OK.
  std::function<void()> soundDeviceSetup;
  // UTC time for the time groups and the logs; the system clock when empty.
  WallClock clock;
  // How long the log buttons wait for the text viewer to come up.
  std::chrono::milliseconds viewerSettle{666};
  // Raised by the transmit "Clear" while host input is being buffered: the remote-control
  // processor then discards that input at the end of buffering.
  std::atomic<int>& discardRequest;
  // Where each display refresh publishes the points it took (none: not published).
  StationEvents* events = nullptr;
};

class OperatorConsole {
 public:
  explicit OperatorConsole(OperatorConsoleParts parts);
  OperatorConsole(const OperatorConsole&) = delete;
  OperatorConsole& operator=(const OperatorConsole&) = delete;

  // --- the window's controls ---
  void onButtonPressed(ControlId button);
  void onCheckBoxClicked(ControlId box);
  void onSelectorChosen(ControlId selector, std::string_view text);
  // An edit left, or Enter pressed in it ("DATA PORT", "CAT PORT", "BER THRESHOLD").
  void onEditLeft(ControlId edit, std::string_view text);

  // Enter in the command box.
  void onCommandEnter(std::string_view text);
  // A line typed at a station without a window: Enter in the command box, and since the box
  // is then the operator's only Send, a message sent from it is logged as Send logs it.
  void onTypedLine(std::string_view text);
  // Files dragged onto the window, in drop order.
  void onFilesDropped(const std::vector<std::filesystem::path>& files);
  // Typing or pasting past a pane's limit (transmit pane, Send HL buffer, command box).
  void onTextLimitExceeded(PaneId pane);
  // The ruler and pane mouse rules.
  void onRulerRightClick();
  void onRulerDoubleClick();
  void onTransmitPaneDoubleClick();
  void onCommandBoxDoubleClick();

  // --- the display timer (every 100 ms) ---
  void refreshDisplay();
  const ConstellationDisplay& display() const { return display_; }

  // --- the waterfall's marks, read by a view on any thread ---
  struct WaterfallMarks {
    int carrierHz = 1800;
    // The frequency error measured on the preamble and then on the data, from the sync until
    // the receiver is idle again.
    std::optional<float> frequencyErrorHz;
  };
  WaterfallMarks waterfallMarks() const;

  // --- modem events, on the thread that runs the modem ---
  void onModemEvent(unsigned code, const float* payload);

  // --- start-up pieces the station runs in its order ---
  // The pane font from the settings.
  void applyStartupFont();
  // Squelch, PMAG and AGC from the settings.
  void applyReceiveOptions();
  // Every control filled from the settings, the display set up, and the control mode chosen.
  void showStartupState();
  // Ruler, user font, display options, focus, window placement, compact layout and the
  // receive-pane controls: the steps after the version file.
  void finishStartup();

  // Where the keyboard focus goes after every handler.
  void restoreFocus();
  bool transmitterActive() const { return transmitterActive_.load() != 0; }

 private:
  static std::optional<int> parseNumber(std::string_view text);
  std::time_t now() const;
  const char* rxModeName() const;
  const char* txModeName() const;
  bool remote() const { return settings_.remoteControlActive == 1; }
  void toggleSetting(int32_t& field, ControlId box);

  // Transmit commands
  void send();
  void sendHighlighted();
  void sendFile();
  void sendFileBytes(const std::filesystem::path& path, const std::string& bytes);
  void enterCommand(std::string_view line, bool logAsSent);
  void clearTransmitPane();
  void fillTransmitPane(std::string text);
  void resend();
  void repeat();
  // `giver` names the message in the line that refuses it when too many wait.
  TransmitQueue::Outcome startTransmit(const std::string& bytes, std::string_view giver);
  std::string insertHeader() const;
  std::string addTrailer() const;
  void logSent(SentKind kind, const std::string& text, const std::string& filePath = {});
  // Receive pane commands
  void clearReceivePane();
  void copyAll();
  void grabLast();
  void manualReset();
  void toggleHexView();
  void toggleDisplayOnEom();
  void viewLog(TrafficLogKind kind);
  // Configure group
  void chooseFraming(std::string_view text);
  void chooseCarrier(std::string_view text);
  void chooseRadioModel(std::string_view text);
  void chooseCatFraming(std::string_view text);
  void leaveCatPortEdit(std::string_view text);
  void showPortDevices();
  void leaveBerThresholdEdit(std::string_view text);
  void reopenCatPort();
  void toggleAgcOff();
  void toggleAgc2();
  void applySquelch();
  void stepTxMode(ControlId button);
  void applyPaneFont();
  void chooseRuler();
  void toggleFontSize();
  void toggleUserFont();
  void chooseUserFont();
  void onScreenKeyboard();
  void runMacro();
  void showLocalLayout(bool local);
  void switchControlMode(std::string_view dataPortText);
  void setCompact(bool compact);
  void applyControlModeAtStart(bool dataPortOpen);
  // Constellation display
  void resizeDisplay(bool small);
  void chooseDisplayRings(ControlId chosen);
  void toggleSmallDisplay();
  // Modem events
  void onTxStart();
  void onTxDone();
  void onText(const float* payload);
  void onProbeFails(float count);
  void showSnr(float value);
  void refreshState();

  StationSettings& settings_;
  ConsoleView& view_;
  OperatorConsoleParts parts_;
  ConstellationDisplay display_;
  int displayWidth_ = 120;
  int displayHeight_ = 115;
  std::atomic<int> transmitterActive_{0};
  std::atomic<float> frequencyError_{0.0f};
  std::atomic<bool> receiverInSync_{false};
  bool upperCase_ = false;
  bool agc2Checked_ = false;
  std::mutex commandMutex_;
  std::string rememberedCommand_;
};

}  // namespace rqvel
