// The coded half of the data path: two alternating de-interleavers, the Viterbi decoder and
// the byte packer. The symbol side writes soft values (or, at 4800 bit/s, hard bits); once
// per 0.2 s block endBlock() decodes one block's worth of user bits from the buffer being read.
//
// Interface for the receiver:
//   configureBuffers(mode)  when the receive mode is set (both buffers)
//   restart(mode)           at the start of demodulation: decoder reset, buffer 0 written
//                           first, start-up skip, and the "decoding started" flag cleared
//   resetDecoder()          every modem reset: Viterbi metrics and survivors, and no byte
//                           and no block end more until the next restart
//   writeSoft(v) / putUncodedBit(b)   from the demappers and the Walsh decider
//   endBlock()              after each data block; true when a buffer has just been read
//                           completely (4800 bit/s: every third block), i.e. the
//                           carrier-detect decision is due now
//   drain()                 the carrier-detect decision failed: the bits still held go out
#pragma once

#include "../modem_context.h"
#include "data_byte_packer.h"
#include "deinterleaver.h"
#include "viterbi_decoder.h"

namespace rqvel {

class DataDecoder {
 public:
  explicit DataDecoder(const ModemContext& ctx);

  void configureBuffers(DataRateMode mode);
  void restart(DataRateMode mode);
  void resetDecoder();
  // The carrier is gone: the bits the Viterbi decoder still holds of what was received before
  // go out (before the reset that follows).
  void drain();

  void writeSoft(float value) { buffers_[writeSelect_].write(value); }
  void putUncodedBit(int bit) { packer_.put(bit); }
  bool endBlock();
  // Decodes n user bits from the read buffer; true when that emptied it (and the read side
  // moved to the other buffer).
  bool decodeBits(int n);

  // The buffer being written; full once a block's soft values are all in, until endBlock().
  Deinterleaver& writeBuffer() { return buffers_[writeSelect_]; }

  bool decodingStarted() const { return started_; }
  bool halted() const { return halted_; }
  int writeSelect() const { return writeSelect_; }
  int readSelect() const { return readSelect_; }
  int miniFramesPerBlock() const { return buffers_[0].miniFramesPerBlock(); }
  DataRateMode mode() const { return mode_; }
  const Deinterleaver& buffer(int i) const { return buffers_[i]; }
  const ViterbiDecoder& viterbi() const { return viterbi_; }
  const DataBytePacker& packer() const { return packer_; }

 private:
  const ModemContext& ctx_;
  Deinterleaver buffers_[2];
  ViterbiDecoder viterbi_;
  DataBytePacker packer_;
  DataRateMode mode_ = kIdleRxMode;
  int writeSelect_ = 0, readSelect_ = 0;
  bool started_ = false;
  bool halted_ = false;
  // 4800 bit/s: frames since the data began, and frames per interleaver block (40 x 72 bits).
  static constexpr int kUncodedFramesPerBlock = 3;
  int uncodedFrames_ = 0;
};

}  // namespace rqvel
