// Collecting host input: chunks, the end gap, the size limit and the discard request.
#include "remote_control.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "station_ports.h"

namespace rqvel {
namespace {

// A chunk ends when the line has been quiet this many character times (at least the floor
// below), so that what a host writes at once is one chunk even on a slow serial line.
constexpr int kBurstGapBits = 40;
constexpr std::chrono::milliseconds kBurstGapFloor{2};
// A long stream is taken in pieces, so the status and the size limit follow it.
constexpr std::size_t kChunkLimit = 4096;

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

// How long the host may pause before what it sent is taken as it stands: the end gap for a
// message, longer for a command, which a pause never cuts.
std::chrono::milliseconds RemoteControl::quietLimit() const {
  return collected_ == Collected::Data ? parts_.timings.endGap : parts_.timings.commandTimeout;
}

void RemoteControl::ProcessDataPort() {
  parts_.transmitQueue.startNext();
  if (!parts_.ports.dataPortOpen()) return;
  if (parts_.ports.dataBytesWaiting() == 0) {
    if (overflowDraining_ && now() - lastDropped_ >= parts_.timings.endGap) overflowDraining_ = false;
    if (!input_.empty() && now() - lastInput_ >= quietLimit()) endOfInput();
    return;
  }
  std::vector<uint8_t> chunk = readChunk();
  if (overflowDraining_) {
    lastDropped_ = now();
    return;
  }
  dropCommandLineEnd(chunk);
  if (chunk.empty()) return;
  raiseDtr();
  view_.showBufferingStatus(chunks_++ % 2 == 0 ? 1 : 0);
  if (!collect(chunk)) return;
  lastInput_ = now();
  // A whole command is carried out at once; a message waits for the end gap.
  if (collected_ == Collected::Command && remoteCommandComplete(input_)) endOfInput();
}

// Appends the chunk; false when the chunk was refused.
bool RemoteControl::collect(const std::vector<uint8_t>& chunk) {
  // Tested before the bytes are taken, so the buffer never holds more than the limit.
  if (input_.size() + chunk.size() >= kHostBufferLimit) {
    refuseOverflow();
    return false;
  }
  const bool first = input_.empty();
  const std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  input_ += text;
  classify();
  if (!view_.mainWindowExists()) return true;
  if (first) view_.setPaneText(PaneId::LastSent, "");
  view_.appendToPane(PaneId::LastSent, text);
  return true;
}

// Until its first bytes have shown whether it can be "<<CMD:", the input is neither.
void RemoteControl::classify() {
  if (collected_ != Collected::Nothing && collected_ != Collected::MaybeCommand) return;
  if (input_.starts_with(kCommandPrefix)) collected_ = Collected::Command;
  else if (beginsLikeCommand(input_)) collected_ = Collected::MaybeCommand;
  else collected_ = Collected::Data;
  if (collected_ == Collected::Data && view_.mainWindowExists()) view_.appendEventLine("Buffering data...\r\n");
}

// A command that came without its line end: a CR LF (or CR, or LF) arriving next, before
// anything else and within the command timeout, belongs to it and is no message.
void RemoteControl::expectLineEnd(std::string_view command) {
  lineEndDue_ = command.ends_with('\n') ? std::string_view() : command.ends_with('\r') ? "\n" : "\r\n";
  lineEndBy_ = now() + parts_.timings.commandTimeout;
}

void RemoteControl::dropCommandLineEnd(std::vector<uint8_t>& chunk) {
  if (lineEndDue_.empty()) return;
  if (!input_.empty() || now() > lineEndBy_) {
    lineEndDue_ = {};
    return;
  }
  std::size_t dropped = 0;
  while (dropped < chunk.size() && !lineEndDue_.empty()) {
    const char c = static_cast<char>(chunk[dropped]);
    if (c == lineEndDue_.front()) lineEndDue_.remove_prefix(1);
    else if (c == '\n') lineEndDue_ = {};  // a bare LF ends the line too
    else break;
    ++dropped;
  }
  if (dropped < chunk.size()) lineEndDue_ = {};
  chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(dropped));
}

// The whole message is refused, and so is the rest of it still on its way: whatever follows
// without a pause of the end gap belongs to the same message.
void RemoteControl::refuseOverflow() {
  parts_.ports.discardDataInput();
  input_.clear();
  collected_ = Collected::Nothing;
  chunks_ = 0;
  overflowDraining_ = true;
  lastDropped_ = now();
  view_.showIdleStatus(1);
  reply(kBufferErrorReply);
  lowerDtr();
}

bool RemoteControl::discardRequested() {
  if (parts_.discardRequest.exchange(0) == 0) return false;
  parts_.ports.discardDataInput();
  view_.showIdleStatus(1);
  lowerDtr();
  return true;
}

// The command is whole, or the host has paused: what was collected is processed.
void RemoteControl::endOfInput() {
  std::string input = std::exchange(input_, {});
  const Collected collected = std::exchange(collected_, Collected::Nothing);
  chunks_ = 0;
  // Commands written one right after the other arrive together; each is carried out. Message
  // bytes right behind a command (TCP hands a host's writes over together) are not sent, and
  // the host is told so rather than losing them without a word.
  std::string notSent;
  if (collected == Collected::Command) {
    const std::size_t length = remoteCommandLength(input);
    std::string_view rest = std::string_view(input).substr(length);
    if (rest.starts_with(kCommandPrefix) || beginsLikeCommand(rest)) {
      input_ = rest;
      input.resize(length);
      classify();
    } else if (const RemoteCommand* command = findRemoteCommand(input); command && command->action != RemoteAction::Error) {
      // A wrong command's reply echoes the whole input instead.
      while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
      notSent = rest;
      input.resize(length);
    }
  }
  if (discardRequested()) return;
  if (!view_.mainWindowExists()) {
    finishCommand();
    return;
  }
  if (collected == Collected::Data && !hasCommandMarker(input)) {
    view_.appendEventLine("Buffering data completed.\r\n");
  } else {
    view_.appendEventLine("CMD Request: " + input + "\r\n");
    if (collected != Collected::Data) expectLineEnd(input);
  }
  // Only the start of "<<CMD:" came, and no more: a command that never came whole.
  if (collected == Collected::MaybeCommand) errorReply(rqvel::errorReply(input));
  else process(input);
  if (!notSent.empty()) errorReply(std::string(kDataAfterCommandReply) + notSent + "\r\n");
  ++processed_;
  if (collected_ == Collected::Command && remoteCommandComplete(input_)) endOfInput();
}

}  // namespace rqvel
