#include "station_command_line.h"

#include <string_view>

#include "audio/audio_recorder.h"
#include "hostport/host_allow_list.h"
#include "hostport/tcp_host_port.h"

namespace rqvel {

const char* const kStationUsage =
    "usage: rqvel [--headless] [--station DIR] [--audio SPEC] [--host-tcp [ADDR:]PORT\n"
    "             [--host-tcp-allow CIDR[,CIDR...]]] [--web [ADDR:]PORT] [--record DIR[,hours=N]]\n"
    "       rqvel config [--station DIR] [--web-token] [FIELD[=VALUE] ...]\n"
    "\n"
    "The MIL-STD-188-110A HF data modem station: the operator's window (or, with --headless,\n"
    "standard input and output), the sound card, the radio's CAT port and the host's data port.\n"
    "\n"
    "  --headless      no window: event lines and received text on standard output; each line of\n"
    "                  standard input is one Enter in the command box (an MMI command when\n"
    "                  \"MMI CLI\" is on, otherwise a message sent at once); SIGINT, SIGTERM or\n"
    "                  SIGHUP ends the station as EXIT does\n"
    "  --station DIR   the station folder: VEL.DAT, CONFIG.DAT, STARTUP.DAT, SHUTDOWN.DAT,\n"
    "                  PORTS.DAT, MACRO/, FILES/, VEL-RADIO/, dalog/, owlog/ (default: the\n"
    "                  current directory)\n"
    "  --audio SPEC    portaudio (default): the sound cards chosen in the settings;\n"
    "                  portaudio:in=NAME,out=NAME: these cards for this run (either alone\n"
    "                  names both; a unique part of a name will do, see --list-devices);\n"
    "                  loopback[:OPTIONS]: what is sent comes back through the built-in HF\n"
    "                  channel simulator, options snr=DB, channel=NAME (good, moderate, poor,\n"
    "                  ...), offset=HZ (or foff=HZ), clock=PPM, delay=MS (a second path),\n"
    "                  seed=N, fast;\n"
    "                  ether[:NAME][,OPTIONS]: every station on this machine that names the\n"
    "                  same ether (default \"default\") hears the others, each through its own\n"
    "                  channel (the loopback's options; snr= against a transmission at the\n"
    "                  default level), its own transmissions only with duplex on; in real time,\n"
    "                  or speed=N (up to N times real time) or fast (as fast as the slowest\n"
    "                  station runs), which every station on it must name alike;\n"
    "                  file:in=IN.wav,out=OUT.wav\n"
    "  --host-tcp [ADDR:]PORT\n"
    "                  serve the host data port's byte stream and \"<<CMD:\" protocol on a TCP\n"
    "                  port (on 127.0.0.1 unless ADDR is given; [ADDR] for IPv6), one host\n"
    "                  program at a time, the station under remote control as with an open\n"
    "                  data port. The data port (dataPort in VEL.DAT) must then be 0. Programs\n"
    "                  on this machine may connect; from other machines only those that\n"
    "                  --host-tcp-allow lets in, and they may send only files inside the\n"
    "                  station folder. A peer that vanishes frees the port within a minute.\n"
    "                  Off by default\n"
    "  --host-tcp-allow CIDR[,CIDR...]\n"
    "                  the networks (192.168.1.0/24, 2001:db8::/32, or single addresses) whose\n"
    "                  host programs the TCP host port lets in besides this machine's own; a\n"
    "                  program from elsewhere is closed at once with an event line\n"
    "  --record DIR[,hours=N]\n"
    "                  record what the station hears, as it arrives, into DIR: WAV files of\n"
    "                  48000 samples/s 16-bit mono, one an hour, named by their UTC start\n"
    "                  (rx-20270103T1400Z.wav), what it sends beside them (tx-...); the last N\n"
    "                  hours (default 24) are kept. rqvel-modem rx DIR decodes them\n"
    "  --web [ADDR:]PORT\n"
    "                  serve the station's web page and its HTTP/WebSocket API on a TCP port,\n"
    "                  on 127.0.0.1 unless ADDR is given. Beyond 127.0.0.1 every request needs\n"
    "                  the station's token (rqvel config --web-token). Off by default. The API:\n"
    "                  API.md in /usr/share/doc/rqvel (docs/ of the sources)\n"
    "  config          show the settings record by field name, or change fields (FIELD=VALUE)\n"
    "                  and write VEL.DAT; rqvel config --help lists the fields\n"
    "  --list-devices  the sound cards PortAudio sees (ALSA, PulseAudio or PipeWire through\n"
    "                  ALSA, JACK) that take 48000 samples/s mono 16-bit, by number and name\n"
    "                  (for rqvel config inputDeviceName=... or --audio portaudio:in=...),\n"
    "                  and the ethers stations are on; --list-audio is the same\n"
    "  --version       the version\n"
    "\n"
    "Exit status: 0 ended by EXIT, a signal or the host; 2 bad usage.\n";

const char* const kConfigUsage =
    "usage: rqvel config [--station DIR] [--web-token] [FIELD[=VALUE] ...]\n"
    "\n"
    "Without FIELD: every field of the station's settings record (VEL.DAT) with its value.\n"
    "FIELD alone shows that field; FIELD=VALUE changes it. Changes are written to VEL.DAT (with\n"
    "its checksum) only when every one is valid; hamlib.NAME fields go to HAMLIB.DAT. Names of\n"
    "modes, framings, radios and PTT methods are taken in any case (600l, sync_eom). A sound\n"
    "device name must find a device (rqvel --list-devices; a unique part of its name will do).\n"
    "A station that is running keeps its own copy and writes it back when it ends: change the\n"
    "settings while it is stopped.\n"
    "\n"
    "--web-token shows the station's web token (made, readable by its owner only, in\n"
    "WEBTOKEN.DAT the first time it is asked for): the secret a browser or program beyond\n"
    "127.0.0.1 gives the web API.\n"
    "\n"
    "Exit status: 0 done, 2 an unknown field, a value out of range, a sound device not found,\n"
    "or VEL.DAT or HAMLIB.DAT not writable.\n";

namespace {

// Starts from a fresh result, so options read before the error are dropped with it.
StationCommandLine failure(std::string message) {
  StationCommandLine line;
  line.action = StationCommandLine::Action::Error;
  line.error = std::move(message);
  return line;
}

StationCommandLine only(StationCommandLine::Action action) {
  StationCommandLine line;
  line.action = action;
  return line;
}

bool takesValue(std::string_view option) {
  return option == "--station" || option == "--audio" || option == "--host-tcp" || option == "--host-tcp-allow" ||
         option == "--web" || option == "--record";
}

}  // namespace

StationCommandLine parseStationCommandLine(int argc, char** argv) {
  StationCommandLine line;
  int i = 1;
  if (argc > 1 && std::string_view(argv[1]) == "config") {
    line.action = StationCommandLine::Action::Config;
    i = 2;
  }
  bool optionsEnded = false;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (isOption && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (isOption) {
      if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        if (!takesValue(arg)) return failure(arg + " takes no value");
      } else if (takesValue(arg)) {
        if (i + 1 >= argc) return failure(arg + " needs a value");
        value = argv[++i];
      }
      if (arg == "--help" || arg == "-h") {
        if (line.action != StationCommandLine::Action::Config) return only(StationCommandLine::Action::Help);
        line.help = true;
        continue;
      }
      if (arg == "--version") return only(StationCommandLine::Action::Version);
      if (arg == "--list-devices" || arg == "--list-audio") return only(StationCommandLine::Action::ListAudio);
      if (arg == "--station") {
        line.options.stationDir = value;
      } else if (arg == "--audio" && line.action == StationCommandLine::Action::Run) {
        line.options.audioSpec = value;
      } else if (arg == "--host-tcp" && line.action == StationCommandLine::Action::Run) {
        std::string why;
        if (!parseHostEndpoint(value, &why)) return failure("--host-tcp " + why);
        line.options.hostTcp = value;
      } else if (arg == "--host-tcp-allow" && line.action == StationCommandLine::Action::Run) {
        std::string why;
        if (!HostAllowList::parse(value, &why)) return failure("--host-tcp-allow " + why);
        line.options.hostTcpAllow = value;
      } else if (arg == "--record" && line.action == StationCommandLine::Action::Run) {
        std::string why;
        if (!parseRecordSpec(value, why)) return failure("--record " + why);
        line.options.record = value;
      } else if (arg == "--web" && line.action == StationCommandLine::Action::Run) {
        std::string why;
        if (!parseHostEndpoint(value, &why)) return failure("--web " + why);
        line.options.web = value;
      } else if (arg == "--web-token" && line.action == StationCommandLine::Action::Config) {
        line.webToken = true;
      } else if (arg == "--headless" && line.action == StationCommandLine::Action::Run) {
        line.headless = true;
      } else {
        return failure("unknown option " + arg);
      }
      continue;
    }
    if (line.action != StationCommandLine::Action::Config)
      return failure("unexpected argument \"" + arg + "\"");
    line.configItems.push_back(arg);
  }
  return line;
}

}  // namespace rqvel
