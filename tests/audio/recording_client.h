// A stand-in for the modem: records what the receiver is given and hands out transmit blocks
// the test queues. Optionally holds the receiver call until the test opens a gate, to make the
// audio thread fall behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "audio/audio_client.h"

namespace rqvel::test {

class RecordingClient : public AudioClient {
 public:
  void receiveSamples(const int16_t* samples, int count) override {
    std::unique_lock lock(mutex_);
    received.emplace_back(samples, samples + count);
    changed_.notify_all();
    changed_.wait(lock, [this] { return gateOpen_; });
  }
  float* takeTxBlock() override {
    std::lock_guard lock(mutex_);
    ++takes;
    if (tx_.empty()) return nullptr;
    float* b = tx_.front();
    tx_.pop_front();
    return b;
  }
  void releaseTxBlock(float* block) override {
    std::lock_guard lock(mutex_);
    ++releases;
    delete[] block;
  }
  void discardTxOutput(bool discard) override {
    std::lock_guard lock(mutex_);
    discarding = discard;
  }

  // Queues a 1920-sample transmit block of one value.
  void queueTx(float value) {
    float* b = new float[1920];
    for (int i = 0; i < 1920; ++i) b[i] = value;
    std::lock_guard lock(mutex_);
    tx_.push_back(b);
  }
  void closeGate() {
    std::lock_guard lock(mutex_);
    gateOpen_ = false;
  }
  void openGate() {
    {
      std::lock_guard lock(mutex_);
      gateOpen_ = true;
    }
    changed_.notify_all();
  }
  bool waitReceived(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() >= count; });
  }
  size_t receivedCount() {
    std::lock_guard lock(mutex_);
    return received.size();
  }
  // Sample 960 of each received block: well clear of the filter's transient at block edges.
  std::vector<int16_t> middles() {
    std::lock_guard lock(mutex_);
    std::vector<int16_t> m;
    for (auto& r : received) m.push_back(r.at(960));
    return m;
  }

  ~RecordingClient() override {
    for (float* b : tx_) delete[] b;
  }

  std::vector<std::vector<int16_t>> received;
  int takes = 0, releases = 0;
  bool discarding = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<float*> tx_;
  bool gateOpen_ = true;
};

}  // namespace rqvel::test
