#include "audio_file_source.h"

#include <algorithm>

namespace rqvel {
namespace {

constexpr long kFileBlock = 4800;  // frames read at a time: 0.1 s at 48000/s

}  // namespace

bool AudioFileSource::open(const std::string& path, const std::function<int(int fileRate)>& rateFor,
                           ChannelSelect select, std::string& error) {
  decimator_.reset();
  resampler_.reset();
  undecimated_.clear();
  pending_.clear();
  pendingAt_ = 0;
  ended_ = false;
  clipped_ = 0;
  badFormat_ = false;
  select_ = select;
  if (!reader_.open(path, select, error)) {
    badFormat_ = reader_.formatUnknown();
    return false;
  }
  const int fileRate = reader_.sampleRate();
  rate_ = rateFor(fileRate);
  if (fileRate < kMinFileRate) {
    error = reader_.name() + ": " + std::to_string(fileRate) + " samples/s is too low for the modem's band (at least " +
            std::to_string(kMinFileRate) + ")";
    badFormat_ = true;
    reader_.close();
    return false;
  }
  if (fileRate == kSoundCardRate && rate_ == kSoundCardRate / kRateFactor) {
    decimator_ = std::make_unique<Decimator>();
  } else if (fileRate != rate_) {
    resampler_ = std::make_unique<RationalResampler>(fileRate, rate_);
  }
  return true;
}

bool AudioFileSource::continueWith(const std::string& path, std::string& error) {
  const int fileRate = reader_.sampleRate();
  if (!ended_ || resampler_) {
    error = path + ": cannot follow " + reader_.name() + " without a break";
    return false;
  }
  if (!reader_.open(path, select_, error)) return false;
  if (reader_.sampleRate() != fileRate) {
    error = path + ": " + std::to_string(reader_.sampleRate()) + " samples/s, not " + std::to_string(fileRate) +
            " as the file before";
    reader_.close();
    return false;
  }
  ended_ = false;
  return true;
}

void AudioFileSource::convert(const float* in, size_t count) {
  if (resampler_) {
    resampler_->process(in, count, pending_);
  } else if (decimator_) {
    undecimated_.insert(undecimated_.end(), in, in + count);
    // Only whole groups of kRateFactor samples go to the Decimator; the remainder waits for the
    // next block. With a factor of 5, 4803 samples give 4800 usable and 960 results, and 3 stay
    // behind.
    const size_t usable = undecimated_.size() / kRateFactor * kRateFactor;
    const size_t at = pending_.size();
    pending_.resize(at + usable / kRateFactor);
    decimator_->process(undecimated_.data(), static_cast<int>(usable), pending_.data() + at);
    undecimated_.erase(undecimated_.begin(), undecimated_.begin() + static_cast<long>(usable));
  } else {
    pending_.insert(pending_.end(), in, in + count);
  }
}

bool AudioFileSource::fill(size_t wanted) {
  // Samples already read are removed first, because the loop below compares the whole size of
  // pending_ with wanted, which is right only while pendingAt_ is 0.
  if (pendingAt_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pendingAt_));
    pendingAt_ = 0;
  }
  block_.resize(kFileBlock);
  while (!ended_ && pending_.size() < wanted) {
    const long got = reader_.read(block_.data(), kFileBlock);
    if (got < 0) return false;
    if (got == 0) {
      ended_ = true;
      if (resampler_) resampler_->finish(pending_);
      break;
    }
    // 16-bit scale: a 16-bit file's samples come back exactly.
    for (long i = 0; i < got; ++i) block_[i] *= 32768.0f;
    convert(block_.data(), static_cast<size_t>(got));
  }
  return true;
}

long AudioFileSource::read(int16_t* out, long count) {
  if (count <= 0) return 0;
  if (pending_.size() - pendingAt_ < static_cast<size_t>(count) && !fill(static_cast<size_t>(count))) return -1;
  const long n = std::min<long>(count, static_cast<long>(pending_.size() - pendingAt_));
  for (long i = 0; i < n; ++i) {
    const float v = pending_[pendingAt_ + i];
    // Counts values that round outside the 16-bit range: 32767.4 still fits as 32767, while
    // 32767.5 would become 32768.
    if (v >= 32767.5f || v < -32768.5f) ++clipped_;
    out[i] = roundToPcm16(v);
  }
  pendingAt_ += static_cast<size_t>(n);
  return n;
}

}  // namespace rqvel
