// rqvel: the station program; built a second time with the Qt window as rqvel-window, which
// rqvel hands a run with a window over to.
#include <cstdio>
#include <string>
#include <system_error>

#include "audio/audio_backend.h"
#include "audio/device_names.h"
#include "audio/ether_medium.h"
#include "common/station_settings.h"
#include "config_command.h"
#include "headless_station.h"
#include "station_command_line.h"
#include "station_folder_lock.h"
#include "window_program.h"
#ifdef RQVEL_HAVE_QT
#include "console/qt/qt_station.h"
#endif

namespace {

int listAudioDevices() {
  std::string error;
  const auto device = rqvel::makeAudioDevice("portaudio", error);
  if (!device) {
    std::fprintf(stderr, "rqvel: %s\n", error.c_str());
    return 1;
  }
  const auto list = [](const char* title, const std::vector<rqvel::DeviceEntry>& devices) {
    std::printf("%s (number: name [sound system]):\n", title);
    if (devices.empty()) std::puts("  none that takes 48000 samples/s mono 16-bit");
    for (const rqvel::DeviceEntry& d : devices)
      std::printf("  %d: %s%s%s%s\n", d.index, d.name.c_str(), d.system.empty() ? "" : " [", d.system.c_str(),
                  d.system.empty() ? "" : "]");
  };
  list("Input devices", device->inputDevices());
  list("Output devices", device->outputDevices());
  std::puts("Choose them by name: rqvel config audioDeviceByNumber=0 inputDeviceName=NAME outputDeviceName=NAME,\n"
            "or for one run: rqvel --audio portaudio:in=NAME,out=NAME (a unique part of a name will do).");
  std::puts("\nWithout a sound card (--audio, see rqvel --help): loopback[:OPTIONS] (the station hears itself),\n"
            "ether[:NAME][,OPTIONS] (the stations on this machine that name the same ether hear each other),\n"
            "file:in=IN.wav,out=OUT.wav.");
  const auto ethers = rqvel::ether::listEthers();
  std::puts(ethers.empty() ? "Ethers with stations on them: none" : "Ethers with stations on them:");
  for (const auto& e : ethers)
    std::printf("  ether:%s: %d station%s, %s\n", e.name.c_str(), e.members, e.members == 1 ? "" : "s",
                rqvel::ether::describeSpeed(e.speed).c_str());
  return 0;
}

// The devices "--audio portaudio:in=NAME,out=NAME" names must exist before the station starts.
bool soundDevicesNamedExist(const std::string& spec) {
  std::string error;
  const auto names = rqvel::portAudioDeviceNames(spec, error);
  // A spec that names no PortAudio devices has nothing to look up and passes. Main has already put
  // the same spec through makeAudioDevice, so this function does not report its error text.
  if (!names) return true;
  const auto device = rqvel::makeAudioDevice("portaudio", error);
  const rqvel::DeviceNameMatch in = rqvel::matchDeviceName(device->inputDevices(), names->input, "sound input");
  const rqvel::DeviceNameMatch out = rqvel::matchDeviceName(device->outputDevices(), names->output, "sound output");
  // Both names are matched before anything is reported, so two wrong names give two messages in
  // one run.
  for (const rqvel::DeviceNameMatch* match : {&in, &out})
    if (match->index < 0) std::fprintf(stderr, "rqvel: --audio: %s\n", match->error.c_str());
  return in.index >= 0 && out.index >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  using rqvel::StationCommandLine;
  const StationCommandLine line = rqvel::parseStationCommandLine(argc, argv);
  switch (line.action) {
    case StationCommandLine::Action::Help: std::fputs(rqvel::kStationUsage, stdout); return 0;
    case StationCommandLine::Action::Version: std::puts("rqvel " RQVEL_VERSION); return 0;
    case StationCommandLine::Action::Error:
      std::fprintf(stderr, "rqvel: %s\n(see rqvel --help)\n", line.error.c_str());
      return 2;
    case StationCommandLine::Action::Config: return rqvel::runConfigCommand(line, stdout, stderr);
    case StationCommandLine::Action::ListAudio: return listAudioDevices();
    case StationCommandLine::Action::Run: break;
  }
#ifndef RQVEL_HAVE_QT
  if (!line.headless) return rqvel::runWindowProgram(argv);
#endif
  std::error_code ec;
  if (!std::filesystem::is_directory(line.options.stationDir, ec)) {
    std::fprintf(stderr, "rqvel: the station folder %s does not exist\n", line.options.stationDir.string().c_str());
    return 2;
  }
  // A mistyped backend, option or device name is a bad option, refused before anything starts.
  {
    std::string error;
    if (!rqvel::makeAudioDevice(line.options.audioSpec, error)) {
      std::fprintf(stderr, "rqvel: --audio %s: %s\n", line.options.audioSpec.c_str(), error.c_str());
      return 2;
    }
    if (!soundDevicesNamedExist(line.options.audioSpec)) return 2;
  }
  // One station serves one host: refused before anything starts rather than found out later.
  if (!line.options.hostTcp.empty()) {
    rqvel::StationSettings settings{};
    rqvel::readSettings(line.options.stationDir, settings);
    if (settings.dataPort != 0) {
      std::fprintf(stderr,
                   "rqvel: --host-tcp: the station's data port (dataPort=%d in VEL.DAT) and the TCP host port "
                   "cannot both be active; set it to 0 (rqvel config dataPort=0) or leave out --host-tcp\n",
                   settings.dataPort);
      return 2;
    }
  }
#ifdef RQVEL_HAVE_QT
  if (!line.headless && !rqvel::displayForTheWindow()) return 2;
#endif
  if (const pid_t other = rqvel::lockStationFolder(line.options.stationDir); other != 0) {
    const std::string who = other > 0 ? " (process " + std::to_string(other) + ")" : "";
    std::fprintf(stderr, "rqvel: a station is already running in %s%s; one folder serves one station\n",
                 std::filesystem::absolute(line.options.stationDir, ec).lexically_normal().string().c_str(), who.c_str());
    return 2;
  }
#ifdef RQVEL_HAVE_QT
  if (!line.headless) return rqvel::runQtStation(line.options, argc, argv);
#endif
  return rqvel::runHeadlessStation(line.options);
}
