// The host data port's speed: how fast host input over a pseudo-terminal is taken in, how long
// after the host's last byte a message starts its transmission, how long a command waits for
// its reply, and what each received byte costs the receive thread on the data-port path as a
// message grows to 1 MB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/recording_console.h"
#include "hostport/bytestream/bit_reverse.h"
#include "hostport/received_data_delivery.h"
#include "hostport/remote_control.h"
#include "hostport/station_ports.h"
#include "modem/modem_core.h"
#include "radio/mmi_interpreter.h"
#include "radio/radio_control.h"

namespace rqvel {
namespace {

using Clock = std::chrono::steady_clock;

// A station folder whose PORTS.DAT maps data port 6 onto a fresh pseudo-terminal.
struct HostLine {
  HostLine() {
    char name[256] = {};
    openpty(&master, &slave, name, nullptr, nullptr);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string pattern = (std::filesystem::temp_directory_path() / "rqvel-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    FILE* f = std::fopen((dir / "PORTS.DAT").c_str(), "w");
    std::fprintf(f, "6 %s\n", name);
    std::fclose(f);
  }
  ~HostLine() {
    close(master);
    close(slave);
    std::filesystem::remove_all(dir);
  }
  void send(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(master, bytes.data() + at, bytes.size() - at);
      if (n > 0) at += static_cast<std::size_t>(n);
      else std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  // Reads and drops what the station writes, so its writes never stall.
  void drainForever(const std::atomic<bool>& stop) {
    char chunk[65536];
    while (!stop) {
      pollfd pfd{master, POLLIN, 0};
      if (poll(&pfd, 1, 20) > 0) (void)!read(master, chunk, sizeof chunk);
    }
  }
  int master = -1;
  int slave = -1;
  std::filesystem::path dir;
};

struct StationParts {
  explicit StationParts(const std::filesystem::path& dir) {
    applySettingsDefaults(settings);
    settings.dataPort = 6;
    settings.dataBaud = 115200;
    ports = std::make_unique<StationPorts>(settings, console, dir, nullptr, std::chrono::milliseconds(0));
    ports->OpenDataPort();
    mmi = std::make_unique<MmiInterpreter>(MmiEnvironment{settings, console, *ports, dir, {}});
    radio = std::make_unique<RadioControl>(settings, *ports, *mmi, dir);
    delivery = std::make_unique<ReceivedDataDelivery>(settings, console, modem, *ports, dir);
  }
  StationSettings settings{};
  RecordingConsole console;
  ModemCore modem;
  std::unique_ptr<StationPorts> ports;
  std::unique_ptr<MmiInterpreter> mmi;
  std::unique_ptr<RadioControl> radio;
  std::unique_ptr<ReceivedDataDelivery> delivery;
};

// The remote control's polling thread on the pseudo-terminal, recording when each message
// reaches the transmitter.
struct PollingStation {
  PollingStation()
      : parts(line.dir),
        queue({.start =
                   [this](const TransmitQueue::Message& m) {
                     std::lock_guard lock(mutex);
                     sent.push_back({Clock::now(), static_cast<int>(m.bytes.size())});
                     return true;
                   },
               .busy = [] { return false; },
               .refusal = {},
               .say = {}}) {
    remote = std::make_unique<RemoteControl>(RemoteControlParts{
        .settings = parts.settings,
        .view = parts.console,
        .modem = parts.modem,
        .ports = *parts.ports,
        .radio = *parts.radio,
        .delivery = *parts.delivery,
        .discardRequest = discard,
        .transmitQueue = queue,
        .runMmiLine = [](std::string_view) {},
        .silenceTransmitter = [] {},
        .flushAudioOutput = [] {},
        .isTransmitting = [] { return false; },
        .exitStation = [] {},
        .stationDir = line.dir,
    });
    poller = std::thread([this] { remote->DataPortPollThread(stop); });
  }
  ~PollingStation() {
    stop = true;
    poller.join();
  }
  // Sends a message and waits for it at the transmitter: the time it arrived there.
  Clock::time_point transmit(const std::string& message) {
    const std::size_t before = count();
    line.send(message);
    while (count() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard lock(mutex);
    return sent.back().at;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return sent.size();
  }

  struct Sent {
    Clock::time_point at;
    int length;
  };
  HostLine line;
  StationParts parts;
  std::atomic<int> discard{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<Sent> sent;
  TransmitQueue queue;
  std::unique_ptr<RemoteControl> remote;
  std::thread poller;
};

// A 32000-byte message written as fast as the pseudo-terminal takes it; the rate is over the
// time the station needed beyond the 150 ms end gap.
void BM_HostInputThroughput(benchmark::State& state) {
  PollingStation station;
  const std::string message(32000, 'T');
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto at = station.transmit(message);
    seconds += std::chrono::duration<double>(at - start).count() - 0.150;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  state.counters["bytes_per_s"] = message.size() * static_cast<double>(state.iterations()) / seconds;
  state.counters["line_rate_115200"] = 11520;
}
BENCHMARK(BM_HostInputThroughput)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// From the host's last byte to the message at the transmitter (EV_TX_START follows at once on
// the transmission thread).
void BM_EndOfMessageLatency(benchmark::State& state) {
  PollingStation station;
  double total = 0, worst = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(station.transmit("A SHORT MESSAGE\r\n") - start).count();
    total += ms;
    worst = std::max(worst, ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  state.counters["latency_mean_ms"] = total / static_cast<double>(state.iterations());
  state.counters["latency_max_ms"] = worst;
}
BENCHMARK(BM_EndOfMessageLatency)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// From the host's command to the whole reply at the host's end of the line: the burst gap that
// lets a write arrive whole, the poll, the queue and its writer.
void BM_CommandReplyLatency(benchmark::State& state) {
  PollingStation station;
  const std::string command = "<<CMD:VER?>>\r\n";
  double total = 0, worst = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    station.line.send(command);
    std::string reply;
    while (reply.find("\r\n") == std::string::npos) {
      pollfd pfd{station.line.master, POLLIN, 0};
      if (poll(&pfd, 1, 1000) <= 0) break;
      char chunk[256];
      const ssize_t n = read(station.line.master, chunk, sizeof chunk);
      if (n > 0) reply.append(chunk, static_cast<std::size_t>(n));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    total += ms;
    worst = std::max(worst, ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  state.counters["latency_mean_ms"] = total / static_cast<double>(state.iterations());
  state.counters["latency_max_ms"] = worst;
}
BENCHMARK(BM_CommandReplyLatency)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

int64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// One received SYNC_EOM message of state.range(0) bytes on the data-port path, written to a
// host that reads everything; receive-thread CPU time per byte over the first and last 64 kB.
void BM_DataPortDeliveryPerByte(benchmark::State& state) {
  HostLine line;
  StationParts parts(line.dir);
  parts.settings.framingMode = SYNC_EOM;
  parts.delivery->setFramingMode(SYNC_EOM);
  std::atomic<bool> stop{false};
  std::thread host([&] { line.drainForever(stop); });
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  std::vector<uint8_t> raw(size);
  uint32_t seed = 12345;
  for (auto& b : raw) {
    seed = seed * 1664525u + 1013904223u;
    b = reverseBits(static_cast<uint8_t>(seed >> 24));
  }
  constexpr std::size_t kWindow = 65536;
  double firstNs = 0, lastNs = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < size; at += kWindow) {
      const int64_t begin = threadCpuNs();
      for (std::size_t i = at; i < std::min(size, at + kWindow); ++i) parts.delivery->OnDecodedByte(raw[i]);
      const double ns = static_cast<double>(threadCpuNs() - begin);
      if (at == 0) firstNs += ns;
      if (at + kWindow >= size) lastNs += ns;
    }
  }
  stop = true;
  host.join();
  const double n = static_cast<double>(state.iterations()) * kWindow;
  state.counters["first_64k_ns_per_byte"] = firstNs / n;
  state.counters["last_64k_ns_per_byte"] = lastNs / n;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DataPortDeliveryPerByte)->Arg(1 << 16)->Arg(1 << 20)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rqvel
