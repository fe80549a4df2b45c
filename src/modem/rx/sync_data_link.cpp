/*
 * Forwards the receiver's calls unchanged to the one DataDemodulator that DataLink owns, so its
 * header needs only a forward declaration.
 */
#include "sync_data_link.h"

#include "data_demodulator.h"

namespace rqvel {

DataLink::DataLink(ModemContext& ctx, RxShared& shared) : demod_(std::make_unique<DataDemodulator>(ctx, shared)) {}
// Defaulted here, where DataDemodulator is a complete type: in the header the unique_ptr's deleter
// would not compile.
DataLink::~DataLink() = default;

void DataLink::configure(DataRateMode mode) { demod_->configure(mode); }
void DataLink::resetEqualiser() { demod_->resetEqualiser(); }
void DataLink::pretrain(const Complex* x, DataRateMode mode, int count) { demod_->pretrainOnPreamble(x, mode, count); }
void DataLink::beginData() { demod_->beginData(); }
void DataLink::demodulateBlock(const Complex* x) { demod_->demodulateBlock(x); }
void DataLink::resetDecoder() { demod_->resetDecoder(); }
void DataLink::drainDecoder() { demod_->drainDecoder(); }

}  // namespace rqvel
