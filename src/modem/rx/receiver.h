// The receive path of one ModemCore: audio samples in, decoded bytes and events out.
//
// receiveSamples runs the front end on every completed 1920-sample block and then the state
// machine. The resets may be called from any thread: on the receive thread (from inside an
// event or byte sink) or while no block is being processed they act at once; while another
// thread is inside a block they are carried out by that thread when the block ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "../modem_context.h"
#include "../modem_types.h"
#include "front_end.h"
#include "preamble_detector.h"
#include "rx_shared.h"
#include "rx_state_machine.h"
#include "sync_data_link.h"

namespace rqvel {

class Receiver {
 public:
  explicit Receiver(ModemContext& ctx);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // 9600 samples/s signed 16-bit audio, any count.
  void receiveSamples(const int16_t* samples, int count);
  // Back to idle: "%s: Modem Reset\r\n", EV_RX_IDLE, then the 9999.0 sentinel.
  void reset();
  // End of message found in the decoded data: logs with the SNR, EV_RX_IDLE, 9999.0.
  void eomReset();
  // End of message after delivery: logs, EV_RX_IDLE, no sentinel.
  void postEomReset();

  bool isReceiving() const;
  DataRateMode rxMode() const;
  const char* statusText() const;
  void clearProbeFailCount();
  float dataSnrDb() const { return machine_.dataSnrDb(); }

  int takeDisplayPoints1(Complex* out, int max);
  int takeDisplayPoints2(Complex* out, int max);

  // For tests and tools that look inside.
  const RxShared& shared() const { return shared_; }
  const RxStateMachine& stateMachine() const { return machine_; }
  const PreambleDetector& detector() const { return detector_; }

 private:
  enum class ResetKind : int { None = 0, Modem, Eom, PostEom };
  void requestReset(ResetKind kind);
  void runReset(ResetKind kind);
  void processBlock();

  ModemContext& ctx_;
  RxShared shared_;
  FrontEnd frontEnd_;
  FrequencyCorrector corrector_;
  PreambleDetector detector_;
  DataLink data_;
  RxStateMachine machine_;

  std::mutex blockMutex_;
  std::atomic<std::thread::id> blockThread_{};
  std::atomic<int> pendingReset_{0};
};

}  // namespace rqvel
