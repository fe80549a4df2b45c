#include "portaudio_device.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "sample_convert.h"

namespace rqvel {

namespace {

constexpr unsigned long kFramesPerBuffer = 960;  // 20 ms

}  // namespace

// Call this directly after the failing PortAudio call: for a host error it also fetches the last
// host error's details, which a later call may replace.
OpenResult fromPortAudioError(int err) {
  switch (err) {
    case paNoError: return {};
    case paInvalidDevice: return {DeviceError::BadDeviceId, Pa_GetErrorText(err)};
    case paDeviceUnavailable: return {DeviceError::Allocated, Pa_GetErrorText(err)};
    case paInsufficientMemory: return {DeviceError::NoMemory, Pa_GetErrorText(err)};
    case paNotInitialized:
    case paHostApiNotFound:
    case paInvalidHostApi: return {DeviceError::NoDriver, Pa_GetErrorText(err)};
    case paInvalidChannelCount:
    case paInvalidFlag:
    case paBadIODeviceCombination:
    case paBadStreamPtr: return {DeviceError::InvalidParam, Pa_GetErrorText(err)};
    case paInvalidSampleRate:
    case paSampleFormatNotSupported: return {DeviceError::BadFormat, Pa_GetErrorText(err)};
    case paUnanticipatedHostError: {
      const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
      std::string text = Pa_GetErrorText(err);
      // The host's own text is optional, so it is added after a colon only when present and not
      // empty.
      if (info && info->errorText && *info->errorText) text += std::string(": ") + info->errorText;
      return {DeviceError::Other, text};
    }
    default: return {DeviceError::Other, Pa_GetErrorText(err)};
  }
}

namespace {

PaStreamParameters monoInt16(PaDeviceIndex device, bool input) {
  PaStreamParameters p{};
  p.device = device;
  p.channelCount = 1;
  p.sampleFormat = paInt16;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  // Asks for the device's low-latency default, or 50 ms if PortAudio has no information on the
  // device.
  p.suggestedLatency = info ? (input ? info->defaultLowInputLatency : info->defaultLowOutputLatency) : 0.05;
  return p;
}

// -1 stands for PortAudio's default device; anything else must be a device of that direction.
OpenResult resolveDevice(int index, bool input, PaDeviceIndex& device) {
  if (index == AudioDevice::kDefaultDevice) {
    device = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) return {DeviceError::NoDriver, "no default device"};
    return {};
  }
  // Pa_GetDeviceCount returns a negative code on failure, and then every index is turned down
  // here.
  if (index < 0 || index >= Pa_GetDeviceCount()) return {DeviceError::BadDeviceId, "no such device"};
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  if (!info || (input ? info->maxInputChannels : info->maxOutputChannels) < 1)
    return {DeviceError::BadDeviceId, "no such device"};
  device = index;
  return {};
}

// user is the device object given to Pa_OpenStream. paContinue keeps the stream running until it
// is stopped from outside.
int inputCallback(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* user) {
  static_cast<PortAudioDevice*>(user)->onInput(static_cast<const int16_t*>(in), frames);
  return paContinue;
}

int outputCallback(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
  static_cast<PortAudioDevice*>(user)->onOutput(static_cast<int16_t*>(out), frames);
  return paContinue;
}

// Lists the devices that have a channel in this direction and accept mono int16 at 48000
// samples/s. Each entry keeps its PortAudio index, so the numbers may have gaps, such as 0, 3, 4,
// and can be passed to the open calls as they are.
std::vector<DeviceEntry> listDevices(bool input) {
  std::vector<DeviceEntry> list;
  const int count = Pa_GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || (input ? info->maxInputChannels : info->maxOutputChannels) < 1) continue;
    const PaStreamParameters p = monoInt16(i, input);
    if (Pa_IsFormatSupported(input ? &p : nullptr, input ? nullptr : &p, kSoundCardRate) != paFormatIsSupported)
      continue;
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    list.push_back({i, info->name, api && api->name ? api->name : ""});
  }
  return list;
}

}  // namespace

namespace {

// ALSA prints a line to standard error for every card it probes and cannot open (a server
// without sound, a card in use); PortAudio's own results say what matters.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// JACK says on standard error (and into a service's journal) that no JACK server runs, five
// lines each time PortAudio looks for one. They are held back while PortAudio looks and said
// after all only when it found a server, where they are about that server. JACK is reached
// through the symbol table: a PortAudio built without it needs nothing.
std::mutex jackMessagesMutex;
bool holdingJackMessages = false;
std::string heldJackMessages;

void onJackMessage(const char* text) {
  std::lock_guard lock(jackMessagesMutex);
  if (holdingJackMessages) heldJackMessages.append(text).append("\n");
  else std::fprintf(stderr, "%s\n", text);
}

void holdJackMessages() {
  using MessageFunctionSetter = void (*)(void (*)(const char*));
  std::lock_guard lock(jackMessagesMutex);
  holdingJackMessages = true;
  for (const char* setter : {"jack_set_error_function", "jack_set_info_function"})
    if (auto set = reinterpret_cast<MessageFunctionSetter>(dlsym(RTLD_DEFAULT, setter))) set(onJackMessage);
}

void releaseJackMessages(bool jackFound) {
  std::string held;
  {
    std::lock_guard lock(jackMessagesMutex);
    holdingJackMessages = false;
    held.swap(heldJackMessages);
  }
  if (jackFound) std::fputs(held.c_str(), stderr);
}

bool initialisePortAudio() {
  snd_lib_error_set_handler(quietAlsa);
  holdJackMessages();
  const bool ok = Pa_Initialize() == paNoError;
  releaseJackMessages(ok && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0);
  return ok;
}

}  // namespace

PortAudioDevice::PortAudioDevice() : initialised_(initialisePortAudio()) {}

// Both streams must be closed before Pa_Terminate, which is called only to match a successful
// Pa_Initialize.
PortAudioDevice::~PortAudioDevice() {
  stopInput();
  closeInput();
  closeOutput();
  if (initialised_) Pa_Terminate();
}

std::vector<DeviceEntry> PortAudioDevice::inputDevices() {
  if (!initialised_) return {};
  return listDevices(true);
}

std::vector<DeviceEntry> PortAudioDevice::outputDevices() {
  if (!initialised_) return {};
  return listDevices(false);
}

OpenResult PortAudioDevice::openInput(int index, InputHandler handler) {
  std::lock_guard lock(streamMutex_);
  if (!initialised_) return {DeviceError::NoDriver, "PortAudio did not start"};
  if (inputStream_) return {DeviceError::Allocated, "already open"};
  PaDeviceIndex device = paNoDevice;
  OpenResult r = resolveDevice(index, true, device);
  if (!r.ok()) return r;
  // The handler and an empty filler are in place before the stream exists, so the first callback
  // already finds them.
  handler_ = std::move(handler);
  filler_.clear();
  const PaStreamParameters p = monoInt16(device, true);
  r = fromPortAudioError(
      Pa_OpenStream(&inputStream_, &p, nullptr, kSoundCardRate, kFramesPerBuffer, paClipOff, inputCallback, this));
  // Keeps a failed open from leaving a pointer that later calls would take for an open stream.
  if (!r.ok()) inputStream_ = nullptr;
  inputOpen_ = r.ok();
  return r;
}

void PortAudioDevice::addInputBlock(AudioBlock* block) {
  // Tests the atomic flag rather than locking streamMutex_: stopInput holds that mutex while it
  // waits for the last callback, so a handler that returned a block from within the callback would
  // deadlock.
  if (inputOpen_) filler_.add(block);
}

void PortAudioDevice::startInput() {
  std::lock_guard lock(streamMutex_);
  if (!inputStream_ || inputRunning_) return;
  // A failed start is not reported; inputRunning_ stays false, so a later call tries again.
  if (Pa_StartStream(inputStream_) == paNoError) inputRunning_ = true;
}

void PortAudioDevice::stopInput() {
  std::lock_guard lock(streamMutex_);
  // Pa_StopStream returns after the last callback, so no block comes back after this.
  if (inputStream_ && inputRunning_) Pa_StopStream(inputStream_);
  inputRunning_ = false;
  filler_.clear();
}

void PortAudioDevice::closeInput() {
  // stopInput locks streamMutex_ itself and the mutex is not recursive, so it has to be called
  // before the lock below.
  stopInput();
  std::lock_guard lock(streamMutex_);
  if (inputStream_) Pa_CloseStream(inputStream_);
  inputStream_ = nullptr;
  inputOpen_ = false;
}

void PortAudioDevice::onInput(const int16_t* samples, unsigned long frames) {
  filler_.feed(samples, static_cast<int>(frames), handler_);
}

OpenResult PortAudioDevice::openOutput(int index) {
  std::lock_guard lock(streamMutex_);
  if (!initialised_) return {DeviceError::NoDriver, "PortAudio did not start"};
  if (outputStream_) return {DeviceError::Allocated, "already open"};
  PaDeviceIndex device = paNoDevice;
  OpenResult r = resolveDevice(index, false, device);
  if (!r.ok()) return r;
  output_.restart();
  output_.setPaused(true);
  const PaStreamParameters p = monoInt16(device, false);
  r = fromPortAudioError(
      Pa_OpenStream(&outputStream_, nullptr, &p, kSoundCardRate, kFramesPerBuffer, paClipOff, outputCallback, this));
  if (!r.ok()) {
    outputStream_ = nullptr;
    return r;
  }
  const PaStreamInfo* info = Pa_GetStreamInfo(outputStream_);
  const double latency = info ? info->outputLatency : p.suggestedLatency;
  // A buffer handed to a callback is played from its first sample on, after the latency.
  outputLatencySamples_ = static_cast<int64_t>(latency * kSoundCardRate) + static_cast<int64_t>(kFramesPerBuffer);
  r = fromPortAudioError(Pa_StartStream(outputStream_));
  if (!r.ok()) {
    Pa_CloseStream(outputStream_);
    outputStream_ = nullptr;
  }
  outputOpen_ = r.ok();
  return r;
}

void PortAudioDevice::writeOutput(const AudioBlock& block) {
  if (outputOpen_) output_.write(block.samples.data(), kBlockSamples);
}

// Runs on PortAudio's thread; the queue fills any shortfall with silence, so the whole buffer is
// written even when no block is waiting.
void PortAudioDevice::onOutput(int16_t* samples, unsigned long frames) { output_.read(samples, static_cast<int>(frames)); }

int64_t PortAudioDevice::outputSamplesDone() const {
  const int64_t done = output_.gone() - outputLatencySamples_;
  return done > 0 ? done : 0;
}

void PortAudioDevice::closeOutput() {
  std::lock_guard lock(streamMutex_);
  if (!outputStream_) return;
  // Cleared first so that writeOutput drops new blocks while the stream is being stopped; what is
  // still queued afterwards is discarded.
  outputOpen_ = false;
  Pa_StopStream(outputStream_);
  Pa_CloseStream(outputStream_);
  outputStream_ = nullptr;
  output_.clear();
}

}  // namespace rqvel
