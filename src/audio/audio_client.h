// What the audio thread drives: a receiver for 9600 samples/s input and a source of 1920-sample
// transmit blocks. ModemAudioClient adapts ModemCore; tests put a recording fake here.
#pragma once

#include <cstdint>

namespace rqvel {

class ModemCore;
class SpectrumAnalyser;

class AudioClient {
 public:
  virtual ~AudioClient() = default;
  virtual void receiveSamples(const int16_t* samples, int count) = 0;
  // The next 1920-float transmit block at 9600 samples/s, or null; handed back by releaseTxBlock.
  virtual float* takeTxBlock() = 0;
  virtual void releaseTxBlock(float* block) = 0;
  // While set, queued and future transmit blocks are dropped: nobody is left to play them.
  virtual void discardTxOutput(bool discard) = 0;
};

// The receiver's audio also feeds the waterfall's spectrum, when one is given.
class ModemAudioClient : public AudioClient {
 public:
  explicit ModemAudioClient(ModemCore& modem, SpectrumAnalyser* spectrum = nullptr)
      : modem_(modem), spectrum_(spectrum) {}
  void receiveSamples(const int16_t* samples, int count) override;
  float* takeTxBlock() override;
  void releaseTxBlock(float* block) override;
  void discardTxOutput(bool discard) override;

 private:
  ModemCore& modem_;
  SpectrumAnalyser* spectrum_;
};

}  // namespace rqvel
