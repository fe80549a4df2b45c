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
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console_view.h"
#include "constellation_display.h"
#include "modem/modem_types.h"
#include "station_settings.h"

namespace rqvel {

class AudioEngine;
class AudioDevice;
class ModemCore;
class MmiInterpreter;
class RadioControl;
class ReceivedDataDelivery;
class StationPorts;
class TransmitLauncher;
struct AudioSettings;

// The station's parts the console drives; all outlive the console.
struct OperatorConsoleParts {
  StationSettings& settings;
  ConsoleView& view;
  ModemCore& modem;
  TransmitLauncher& transmitter;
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
  // Raised by the transmit "Clear" while host input is being buffered: the remote-control
  // processor then discards that input at the end of buffering.
  std::atomic<int>& discardRequest;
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

  // --- modem events, on the thread that runs the modem ---
  void onModemEvent(unsigned code, const float* payload);

  // --- start-up pieces the station runs in its order ---
  void applyStartupFont();
  void applyReceiveOptions();
  void showSettingsInControls();
  void applyControlModeAtStart();
  void applyDisplayOptionsAtStart();
  void applyCompactLayoutAtStart();
  void showReceivePaneControlsAtStart();

  // Where the keyboard focus goes after every handler.
  void restoreFocus();
  bool transmitterActive() const { return transmitterActive_.load() != 0; }

 private:
  // Transmit commands
  void send();
  void sendHighlighted();
  void sendFile();
  void sendFileBytes(const std::filesystem::path& path, const std::string& bytes);
  void clearTransmitPane();
  void resend();
  void repeat();
  void startTransmit(const std::string& bytes);
  void sendNextDroppedFile();
  // Receive pane commands
  void clearReceivePane();
  void copyAll();
  void grabLast();
  void manualReset();
  void toggleHexView();
  void toggleDisplayOnEom();
  // Configure group
  void switchControlMode(std::string_view dataPortText);
  void showControlMode();
  void toggleConfigure();
  void setCompact(bool compact);
  void stepTxMode(ControlId button);
  void applySquelch();
  void chooseRuler();
  void applyPaneFont();
  void reopenCatPort();
  void toggleSetting(int32_t& field, ControlId box);
  // Modem events
  void onTxStart();
  void onTxDone();
  void onText(const float* payload);
  void onProbeFails(float count);
  void refreshState();

  bool remote() const { return settings_.remoteControlActive == 1; }

  StationSettings& settings_;
  ConsoleView& view_;
  OperatorConsoleParts parts_;
  ConstellationDisplay display_;
  std::atomic<int> transmitterActive_{0};
  std::mutex commandMutex_;
  std::string rememberedCommand_;
  std::deque<std::pair<std::filesystem::path, std::string>> pendingDroppedFiles_;
};

}  // namespace rqvel
