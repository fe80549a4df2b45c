// Collecting host input: chunks, the end gap, the size limit and the discard request.
#include "remote_control.h"

#include <algorithm>
#include <thread>

#include "station_ports.h"

namespace rqvel {
namespace {

constexpr int kIdle = 0;
constexpr int kMoreInput = 1;
constexpr int kWaiting = 3;
constexpr int kMarker = 4;

// A chunk ends when the line has been quiet this many character times (at least the floor
// below), so that what a host writes at once is one chunk even on a slow serial line.
constexpr int kBurstGapBits = 40;
constexpr std::chrono::milliseconds kBurstGapFloor{2};
// A long stream is taken in pieces, so the status and the size limit follow it.
constexpr std::size_t kChunkLimit = 4096;

// "<<CMD" is five bytes: a marker may straddle the old text and the new chunk by four.
constexpr std::size_t kMarkerOverlap = 4;

}  // namespace

RemoteControl::RemoteControl(RemoteControlParts parts)
    : parts_(std::move(parts)), settings_(parts_.settings), view_(parts_.view) {}

void RemoteControl::DataPortPollThread(const std::atomic<bool>& stop) {
  while (!stop) {
    ProcessDataPort();
    pause(parts_.timings.poll);
  }
}

void RemoteControl::pause(std::chrono::milliseconds duration) const {
  if (parts_.timings.sleep) parts_.timings.sleep(duration);
  else std::this_thread::sleep_for(duration);
}

RemoteControl::Clock::time_point RemoteControl::now() const {
  return parts_.timings.now ? parts_.timings.now() : Clock::now();
}

void RemoteControl::raiseDtr() {
  if (settings_.dataPort != 0) parts_.ports.setDataPortDtr(true);
}

void RemoteControl::lowerDtr() {
  if (settings_.dataPort != 0) parts_.ports.setDataPortDtr(false);
}

void RemoteControl::reply(std::string_view text) { parts_.ports.writeData(text); }

void RemoteControl::errorReply(std::string_view text) {
  reply(text);
  view_.appendEventLine(text);
  finishCommand();
}

void RemoteControl::finishCommand() {
  view_.showIdleStatus(1);
  lowerDtr();
}

std::chrono::milliseconds RemoteControl::burstGap() const {
  const int baud = settings_.dataPort != 0 ? settings_.dataBaud : 0;
  if (baud <= 0) return kBurstGapFloor;
  return std::max(kBurstGapFloor, std::chrono::milliseconds((kBurstGapBits * 1000 + baud - 1) / baud));
}

std::vector<uint8_t> RemoteControl::readChunk() {
  std::vector<uint8_t> chunk = parts_.ports.readData();
  const auto gap = burstGap();
  while (chunk.size() < kChunkLimit) {
    pause(gap);
    if (parts_.ports.dataBytesWaiting() == 0) break;
    const std::vector<uint8_t> more = parts_.ports.readData();
    chunk.insert(chunk.end(), more.begin(), more.end());
  }
  return chunk;
}

void RemoteControl::ProcessDataPort() {
  parts_.transmitQueue.startNext();
  if (!parts_.ports.dataPortOpen()) return;
  if (parts_.ports.dataBytesWaiting() == 0) {
    if (overflowDraining_ && now() - lastDropped_ >= parts_.timings.endGap) overflowDraining_ = false;
    return;
  }
  const std::vector<uint8_t> chunk = readChunk();
  if (overflowDraining_) {
    lastDropped_ = now();
    return;
  }
  raiseDtr();
  view_.showBufferingStatus(1);
  if (!collect(chunk)) return;
  if (parts_.ports.dataBytesWaiting() != 0 && bufferingState_ == kWaiting) {
    bufferingState_ = kMoreInput;
    raiseDtr();
    view_.showBufferingStatus(0);
    return;
  }
  endOfInput();
}

// Appends the chunk and looks for command markers; false when the chunk was refused.
bool RemoteControl::collect(const std::vector<uint8_t>& chunk) {
  // Tested before the bytes are taken, so the buffer never holds more than the limit.
  if (hostBuffer_.size() + chunk.size() >= kHostBufferLimit) {
    refuseOverflow();
    return false;
  }
  hostBuffer_.insert(hostBuffer_.end(), chunk.begin(), chunk.end());
  if (!view_.mainWindowExists()) return true;
  const std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  if (!boxCleared_) {
    boxCleared_ = true;
    lastSent_.clear();
    view_.setPaneText(PaneId::LastSent, "");
  }
  const std::size_t searchFrom = lastSent_.size() - std::min(lastSent_.size(), kMarkerOverlap);
  lastSent_ += text;
  view_.appendToPane(PaneId::LastSent, text);
  if (!hasBufferingMarker(std::string_view(lastSent_).substr(searchFrom))) {
    if (bufferingState_ == kIdle) view_.appendEventLine("Buffering data...\r\n");
    bufferingState_ = kWaiting;
    pause(parts_.timings.endGap);
    return true;
  }
  bufferingState_ = kMarker;
  lastSent_.assign(text);
  view_.setPaneText(PaneId::LastSent, text);
  return true;
}

// The whole message is refused, and so is the rest of it still on its way: whatever follows
// without a pause of the end gap belongs to the same message.
void RemoteControl::refuseOverflow() {
  parts_.ports.discardDataInput();
  hostBuffer_.clear();
  lastSent_.clear();
  bufferingState_ = kIdle;
  boxCleared_ = false;
  overflowDraining_ = true;
  lastDropped_ = now();
  view_.showIdleStatus(1);
  reply(kBufferErrorReply);
  lowerDtr();
}

bool RemoteControl::discardRequested() {
  if (parts_.discardRequest.exchange(0) == 0) return false;
  hostBuffer_.clear();
  parts_.ports.discardDataInput();
  view_.showIdleStatus(1);
  lowerDtr();
  return true;
}

// The host has paused (or sent a marker): what was collected is processed.
void RemoteControl::endOfInput() {
  bufferingState_ = kIdle;
  boxCleared_ = false;
  if (discardRequested()) return;
  if (!view_.mainWindowExists()) return;
  const std::string input = lastSent_;
  if (hasCommandMarker(input)) {
    hostBuffer_.clear();
    view_.appendEventLine("CMD Request: " + input + "\r\n");
  } else {
    view_.appendEventLine("Buffering data completed.\r\n");
  }
  process(input);
  ++processed_;
}

}  // namespace rqvel
