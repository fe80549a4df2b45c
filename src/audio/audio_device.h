// One sound device pair behind a small interface, so the same audio thread code runs on a real
// sound card, on WAV files and on the loopback channel. Both directions run at 48000 samples/s,
// 16-bit mono, in 9600-sample blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio_block.h"

namespace rqvel {

// Why a device did not open; each has its fixed message (see openFailureMessage).
enum class DeviceError {
  None,
  BadDeviceId,
  Allocated,
  NoDriver,
  NoMemory,
  InvalidParam,
  BadFormat,
  Sync,
  Other,  // any other failure: the message carries the backend's own text
};

struct OpenResult {
  DeviceError error = DeviceError::None;
  std::string text;  // the backend's description, used for DeviceError::Other
  bool ok() const { return error == DeviceError::None; }
};

struct DeviceEntry {
  int index = 0;
  std::string name;
  std::string system{};  // the sound system that offers it ("ALSA", "JACK Audio Connection Kit"); may be empty
};

class AudioDevice {
 public:
  // Called from the device's own thread when an input block has been filled.
  using InputHandler = std::function<void(AudioBlock* block)>;
  static constexpr int kDefaultDevice = -1;

  virtual ~AudioDevice() = default;

  // Devices that take 48000 Hz mono 16-bit in that direction, in index order.
  virtual std::vector<DeviceEntry> inputDevices() = 0;
  virtual std::vector<DeviceEntry> outputDevices() = 0;

  // --- input ---
  virtual OpenResult openInput(int index, InputHandler handler) = 0;
  // Hands an empty block to the device; it comes back full through the handler, in order.
  virtual void addInputBlock(AudioBlock* block) = 0;
  virtual void startInput() = 0;
  // Stops recording and forgets every block not yet returned; no handler call after it returns.
  virtual void stopInput() = 0;
  virtual void closeInput() = 0;

  // --- output ---
  virtual OpenResult openOutput(int index) = 0;
  // Queues a block for playing; the device copies the samples before returning.
  virtual void writeOutput(const AudioBlock& block) = 0;
  // Discards everything queued and not yet played.
  virtual void resetOutput() = 0;
  // While paused, queued samples wait and the device plays silence.
  virtual void pauseOutput() = 0;
  virtual void restartOutput() = 0;
  virtual void closeOutput() = 0;
  // Of the samples written since openOutput, how many have been played out of the device,
  // through its own latency (or discarded by resetOutput): a sample counted here is on the
  // air, so the radio may be unkeyed after it. -1 when the device cannot tell.
  virtual int64_t outputSamplesDone() const { return -1; }

  // Whether the station hears its own transmission (duplex on). Only a device that carries
  // other stations too needs to know: it leaves the station's own part out otherwise.
  virtual void setDuplex(bool) {}

  // No sound card keeps time: the device runs as fast as the audio thread answers it (loopback
  // or files run flat out), so it can outrun the transmitter, which a sound card never does.
  virtual bool outrunsRealTime() const { return false; }
};

// "Unable to Open Soundcard Input BADDEVICEID" and the rest; empty for DeviceError::None.
std::string openFailureMessage(bool input, const OpenResult& result);

}  // namespace rqvel
