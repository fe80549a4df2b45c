#include "data_decoder.h"

#include "../mode_table.h"

namespace rqvel {
namespace {

// Soft values read per user bit: two code bits, times the repetition of 150 and 300 bit/s.
int valuesPerBit(DataRateMode mode) {
  if (mode == kMode150Short || mode == kMode150Long) return 8;
  if (mode == kMode300Short || mode == kMode300Long) return 4;
  return 2;
}

}  // namespace

DataDecoder::DataDecoder(const ModemContext& ctx) : ctx_(ctx), viterbi_(ctx.tables), packer_(ctx) {}

void DataDecoder::configureBuffers(DataRateMode mode) {
  buffers_[0].configure(mode);
  buffers_[1].configure(mode);
  if (isDataMode(mode)) mode_ = mode;
}

void DataDecoder::restart(DataRateMode mode) {
  viterbi_.reset();
  writeSelect_ = readSelect_ = 0;
  // Uncoded 4800 bit/s bypasses the decoder, so there is no start-up delay to drop.
  packer_.restart(mode == kMode4800Uncoded ? 0 : DataBytePacker::kDecoderStartupBits);
  started_ = false;
  halted_ = false;
  uncodedFrames_ = 0;
}

// A reset comes from inside the byte or event sink, in the middle of a block: the rest of
// that block (the transmitter's flush, or noise) belongs to no message, and the
// de-interleavers keep it only until the next reception configures them.
void DataDecoder::resetDecoder() {
  viterbi_.reset();
  packer_.stop();
  halted_ = true;
}

void DataDecoder::drain() {
  if (!started_ || halted_ || mode_ == kMode4800Uncoded) return;
  for (uint8_t bit : viterbi_.pending()) {
    if (halted_) return;  // an end of message among them reset the receiver
    packer_.put(bit);
  }
}

bool DataDecoder::decodeBits(int n) {
  Deinterleaver& in = buffers_[readSelect_];
  const int per = valuesPerBit(mode_);
  for (int i = 0; i < n && !halted_; ++i) {
    float g1 = 0.0f, g2 = 0.0f;
    for (int k = 0; k < per; k += 2) {
      g1 += in.read();
      g2 += in.read();
    }
    packer_.put(viterbi_.step(g1, g2));
  }
  if (in.fill() != 0) return false;
  readSelect_ ^= 1;
  return true;
}

bool DataDecoder::endBlock() {
  if (halted_) return false;
  // Uncoded 4800 bit/s writes no de-interleaver, whose reading would bring the carrier decision:
  // without one a reception whose signal stopped (no end-of-message pattern, or a lost one) went
  // on decoding the noise for ever. It comes after each interleaver block's worth of frames.
  if (mode_ == kMode4800Uncoded) return ++uncodedFrames_ % kUncodedFramesPerBlock == 0;
  bool bufferRead = false;
  if (started_) bufferRead = decodeBits(chunkDataBits(mode_));
  if (!started_) {
    if (buffers_[writeSelect_].full()) {
      writeSelect_ = 1;
      readSelect_ = 0;
      started_ = true;
      ctx_.emitStampedText("Demod RX State\r\n");
      ctx_.emitSentinel(kSentinelDataState);
    }
  } else if (buffers_[writeSelect_].full()) {
    writeSelect_ ^= 1;
  }
  return bufferRead;
}

}  // namespace rqvel
