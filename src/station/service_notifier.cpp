#include "service_notifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace rqvel {
namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

ServiceNotifier::ServiceNotifier(StatusText status, std::function<Clock::time_point()> now)
    : status_(std::move(status)), now_(std::move(now)) {
  enabled_ = std::getenv("NOTIFY_SOCKET") != nullptr;
  uint64_t limitUs = 0;
  watchdog_ = sd_watchdog_enabled(0, &limitUs) > 0 && limitUs > 0;
  if (watchdog_) tick_ = std::min<Clock::duration>(tick_, std::chrono::microseconds(limitUs / 4));
}

void ServiceNotifier::audioBlock(const int16_t*, const int16_t*, int) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  const Clock::time_point now = now_();
  if (ready_ && now < nextTick_) return;
  nextTick_ = now + tick_;
  std::string message;
  if (!ready_) message = "READY=1\n";
  else if (watchdog_) message = "WATCHDOG=1\n";
  ready_ = true;
  if (!stopping_) {
    std::string status = status_();
    if (status != lastStatus_) {
      message += "STATUS=" + status + "\n";
      lastStatus_ = std::move(status);
    }
  }
  if (!message.empty()) sd_notify(0, message.c_str());
}

void ServiceNotifier::stopping() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  stopping_ = true;
  sd_notify(0, "STOPPING=1\nSTATUS=Station ending: radio unkeyed, settings being saved\n");
}

std::string stationStatusLine(const StationConsole& console) {
  const auto field = [&console](StatusFieldId id) { return trimmed(console.statusField(id)); };
  std::string line = "RX ";
  const std::string rx = field(StatusFieldId::RxMode);
  if (rx.empty() || rx == "NO DCD") {
    // What the receiver measures while it searches is noise: shown in the window, not here.
    line += "NO DCD";
  } else {
    line += rx;
    const std::string state = field(StatusFieldId::State);
    if (!state.empty() && state != "IDLE") line += " " + state;
    const std::string snr = field(StatusFieldId::Snr);
    if (!snr.empty()) line += ", SNR " + snr;
    const std::string offset = field(StatusFieldId::FreqError);
    if (!offset.empty()) line += ", " + offset;
  }
  const std::string tx = field(StatusFieldId::Status);
  return line + " | TX " + (tx.empty() ? "IDLE" : tx);
}

}  // namespace rqvel
