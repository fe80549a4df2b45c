// What the "PC Sound Device Setup" dialog does, without the widgets: the two device lists in the
// number or the name style, the choices written into the settings as they are made, the input
// source, the transmit level (30..90 %) and, on OK, the device numbers. The dialog window shows
// this state and, after accept(), stops and restarts the audio.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio_device.h"
#include "audio_settings.h"

namespace rqvel {

class SoundDeviceSetup {
 public:
  static constexpr int kMaxListedDevices = 50;
  static constexpr double kMinLevel = 30.0;
  static constexpr double kMaxLevel = 90.0;

  // inputs and outputs: the devices that take 48000 Hz mono 16-bit, in device number order.
  SoundDeviceSetup(AudioSettings& settings, std::vector<DeviceEntry> inputs, std::vector<DeviceEntry> outputs);

  // Rebuilds both lists in the style the settings ask for and selects the stored choices.
  void initialise();

  bool byNumberChecked() const { return settings_.audioDeviceByNumber == 1; }
  const std::vector<std::string>& inputItems() const { return input_.items; }
  const std::vector<std::string>& outputItems() const { return output_.items; }
  int inputSelection() const { return input_.selection; }  // -1: nothing selected
  int outputSelection() const { return output_.selection; }

  // A list selection: the item's text as listed becomes the device name at once.
  void selectInput(int item);
  void selectOutput(int item);
  // "By Number/By Name": flips the style and rebuilds the lists.
  void toggleByNumber();
  // "Line In" (0) or "Mic In" (1).
  void setInputSource(int source);
  bool lineInChecked() const { return settings_.inputSource != 1; }
  bool micInChecked() const { return settings_.inputSource == 1; }

  // The stored level as whole digits ("75"); empty when it does not fit in 7 characters, which
  // only a damaged settings file can cause (the console then shows "Get %MOD level failed").
  std::optional<std::string> levelText() const;
  // The level edit losing focus: a number in 30..90 becomes the level; anything else is refused
  // and the stored level is shown again. Returns the text the edit should show.
  std::optional<std::string> commitLevelText(const std::string& text);

  // OK, in the number mode: the selected items' device numbers (-1 for the default) are stored.
  // The caller then runs stopAudio and startAudio.
  void accept();

  // The audio backend as --audio names it ("portaudio", "loopback:snr=20", "file:in=x.wav").
  const std::string& audioSpec() const { return audioSpec_; }
  void setAudioSpec(std::string spec) { audioSpec_ = std::move(spec); }
  // The operator chose another backend: its devices fill the lists. False, with the reason in
  // error and nothing changed, when the text names no backend or a wrong option.
  bool chooseAudioSpec(const std::string& spec, std::string& error);

 private:
  struct DeviceList {
    std::vector<std::string> items;
    std::vector<int> numbers;  // number mode: the device number of item k
    int selection = -1;
  };
  void build(DeviceList& list, const std::vector<DeviceEntry>& devices, int storedId, const std::string& storedName) const;
  std::string defaultItem() const;

  AudioSettings& settings_;
  std::vector<DeviceEntry> inputs_, outputs_;
  DeviceList input_, output_;
  std::string audioSpec_ = "portaudio";
};

}  // namespace rqvel
