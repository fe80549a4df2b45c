// Modem events: the status fields, keying the radio around a transmission, the event pane, and
// the BER-threshold reset. Runs on the audio thread or a transmit thread.
#include <cstdio>
#include <cstdlib>

#include "hostport/received_data_delivery.h"
#include "hostport/station_ports.h"
#include "modem/modem_core.h"
#include "operator_console.h"
#include "radio/radio_control.h"

namespace rqvel {
namespace {

std::string formatValue(const char* format, float value) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<double>(value));
  return text;
}

// A missing payload reads as zero, so an EV_SNR without one shows "  0 db" and null is not
// dereferenced.
float payloadValue(const float* payload) { return payload ? *payload : 0.0f; }

}  // namespace

void OperatorConsole::refreshState() { view_.setStatusField(StatusFieldId::State, parts_.modem.getStatusText()); }

void OperatorConsole::onModemEvent(unsigned code, const float* payload) {
  switch (code) {
    case EV_RX_SYNC:
      // The error reported just before is the preamble's; the ones while hunting were noise's.
      receiverInSync_ = true;
      refreshState();
      view_.setStatusField(StatusFieldId::PeakSnr, "-100");
      view_.setStatusField(StatusFieldId::RxMode, rxModeName());
      return;
    case EV_RX_IDLE:
      // Before the fields change: a message cut short is logged with its receive mode.
      parts_.delivery.onReceiverIdle();
      refreshState();
      view_.setStatusField(StatusFieldId::RxMode, "NO DCD");
      view_.setStatusField(StatusFieldId::FreqError, "");
      receiverInSync_ = false;
      view_.setStatusField(StatusFieldId::Snr, "");
      view_.setStatusField(StatusFieldId::PeakSnr, "-100");
      return;
    case EV_TX_START: onTxStart(); return;
    case EV_TX_DONE: onTxDone(); return;
    case EV_FREQ_ERROR:
      refreshState();
      view_.setStatusField(StatusFieldId::FreqError, formatValue("%3.1f Hz", payloadValue(payload)));
      frequencyError_ = payloadValue(payload);
      return;
    case EV_SNR: showSnr(payloadValue(payload)); return;
    case EV_SNR_PEAK: {
      const float value = payloadValue(payload);
      const int shown = std::atoi(view_.statusField(StatusFieldId::PeakSnr).c_str());
      if (value >= static_cast<float>(shown)) view_.setStatusField(StatusFieldId::PeakSnr, formatValue("%3.0f", value));
      showSnr(value);
      return;
    }
    case 7: view_.setStatusField(StatusFieldId::Cim, formatValue("%3.0f", payloadValue(payload))); return;
    case 8: view_.setStatusField(StatusFieldId::Ber, formatValue("%3.0f", payloadValue(payload))); return;
    case EV_TEXT: onText(payload); return;
    case EV_PROBE_FAILS: onProbeFails(payloadValue(payload)); return;
    default: refreshState(); return;
  }
}

OperatorConsole::WaterfallMarks OperatorConsole::waterfallMarks() const {
  WaterfallMarks marks;
  marks.carrierHz = settings_.carrierHz;
  if (receiverInSync_) marks.frequencyErrorHz = frequencyError_.load();
  return marks;
}

// Values strictly between -2 and 0 leave the field as it was.
void OperatorConsole::showSnr(float value) {
  if (value <= -2.0f || value >= 0.0f) view_.setStatusField(StatusFieldId::Snr, formatValue("%3.0f db", value));
}

void OperatorConsole::onTxStart() {
  parts_.radio.KeyRadio();
  if (settings_.dataPort != 0) parts_.ports.setDataPortDtr(true);
  view_.showTransmitState(1);
  transmitterActive_ = 1;
  if (parts_.setTransmitting) parts_.setTransmitting(1);
}

void OperatorConsole::onTxDone() {
  parts_.radio.UnkeyRadio();
  if (parts_.ports.hostPortConfigured()) {
    parts_.ports.setDataPortDtr(false);
    view_.appendEventLine("Message Sent.\r\n");
  }
  view_.showTransmitState(0);
  transmitterActive_ = 0;
  if (parts_.setTransmitting) parts_.setTransmitting(0);
  parts_.radio.RadioDataOff();
  parts_.transmitQueue.startNext();
}

void OperatorConsole::onText(const float* payload) {
  // The payload carries either a marker or text. Both markers return before the state field or the
  // event pane is touched.
  const float sentinel = eventSentinel(payload);
  if (sentinel == kSentinelDataState) {
    parts_.delivery.onDataStateMarker();
    return;
  }
  if (sentinel == kSentinelReset) return;
  refreshState();
  if (payload) view_.appendToPane(PaneId::Event, eventText(payload));
}

void OperatorConsole::onProbeFails(float count) {
  // This reset does not return, so the count can still reach the field below: with a threshold of
  // 100, a count of 250 logs the request, resets and shows 250.
  if (settings_.berAutoReset == 1 && count >= static_cast<float>(settings_.berThreshold)) {
    view_.appendEventLine("BER Threshold Modem Reset Request\r\n");
    parts_.delivery.fullReceiveReset();
  }
  if (settings_.displayOnEom == 1 && count >= 5000.0f) {
    parts_.delivery.fullReceiveReset();
    view_.setPaneText(PaneId::Receive, "AUTOMATIC BER RESET...");
    // With the last message emptied, grabLast() refuses until the pane is filled again. The early
    // return leaves the BER field as it was.
    view_.setPaneText(PaneId::LastMessage, "");
    return;
  }
  view_.setStatusField(StatusFieldId::Ber, formatValue("%3.0f", count));
}

}  // namespace rqvel
