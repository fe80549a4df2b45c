#include "sync_data_link.h"

namespace rqvel {

struct DataLink::Parts {};

DataLink::DataLink(ModemContext& ctx, RxShared& shared) : ctx_(ctx), shared_(shared), parts_(new Parts) {}
DataLink::~DataLink() { delete parts_; }

void DataLink::configure(DataRateMode) { ctx_.emitStampedText("Demod IDLE State\r\n"); }
void DataLink::resetEqualiser() {}
void DataLink::pretrain(const Complex*, DataRateMode, int) {}
void DataLink::demodulateBlock(const Complex*) { (void)shared_; }
void DataLink::resetDecoder() {}

}  // namespace rqvel
