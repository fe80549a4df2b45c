// Counters the audio threads keep for the event pane and for measurement.
#pragma once

#include <atomic>
#include <cstdint>

namespace rqvel {

struct AudioStats {
  int64_t inputBlocks = 0;       // blocks handed back by the input device
  int64_t processedBlocks = 0;   // blocks that went through the receiver step
  int64_t outputBlocks = 0;      // blocks written to the output device (silence included)
  int64_t receivedBlocks = 0;    // blocks whose samples reached the receiver
  int64_t txBlocks = 0;          // output blocks that carried transmit signal
  int64_t overruns = 0;          // input blocks dropped because processing fell behind
  int64_t lostInputBlocks = 0;   // blocks the device returned that no queue could take
  int64_t processingCpuNs = 0;   // CPU time of the processing thread inside block work
  int64_t latencyNsTotal = 0;    // input block filled -> its output block handed to the device
  int64_t latencyNsMax = 0;
};

class AudioStatsCounters {
 public:
  std::atomic<int64_t> inputBlocks{0}, processedBlocks{0}, outputBlocks{0}, receivedBlocks{0}, txBlocks{0},
      overruns{0}, lostInputBlocks{0}, processingCpuNs{0}, latencyNsTotal{0}, latencyNsMax{0};

  AudioStats snapshot() const {
    AudioStats s;
    s.inputBlocks = inputBlocks;
    s.processedBlocks = processedBlocks;
    s.outputBlocks = outputBlocks;
    s.receivedBlocks = receivedBlocks;
    s.txBlocks = txBlocks;
    s.overruns = overruns;
    s.lostInputBlocks = lostInputBlocks;
    s.processingCpuNs = processingCpuNs;
    s.latencyNsTotal = latencyNsTotal;
    s.latencyNsMax = latencyNsMax;
    return s;
  }
  void addLatency(int64_t ns) {
    latencyNsTotal += ns;
    int64_t prev = latencyNsMax.load();
    while (ns > prev && !latencyNsMax.compare_exchange_weak(prev, ns)) {
    }
  }
};

}  // namespace rqvel
