// Runs whole transmissions without threads or sleeping and records what comes out: events,
// every symbol handed to the modulator, and the output blocks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modem/modem_core.h"
#include "modem/tables.h"

namespace rqvel::test {

struct TxEvent {
  unsigned code;
  std::string text;  // EV_TEXT lines only
};

class TxCapture {
 public:
  explicit TxCapture(DataRateMode mode) : modem(std::make_unique<ModemCore>()) {
    modem->setOutputBlockSize(kSamplesPerStep);
    modem->setEventSink([this](unsigned code, const float* payload) {
      TxEvent e{code, {}};
      if (code == EV_TEXT && !isEventSentinel(payload)) e.text = eventText(payload);
      events.push_back(e);
    });
    modem->transmitter().modulator().setSymbolTap([this](Complex s) { symbols.push_back(s); });
    modem->setTxMode(mode);
    modem->setTxEnable(true);
  }

  // Steps until the transmitter is idle again, taking every block as the audio thread would.
  // Returns false when the transmission was refused.
  bool run(TxVariant variant, const std::vector<uint8_t>& data) {
    if (!modem->beginTransmit(variant, data.data(), static_cast<int>(data.size()))) return false;
    do {
      modem->transmitStep();
      ++steps;
      while (float* b = modem->takeTxBlock()) {
        blocks.emplace_back(b, b + modem->outputBlockSize());
        modem->releaseTxBlock(b);
      }
    } while (modem->txState() != 0);
    return true;
  }

  std::vector<float> samples() const {
    std::vector<float> all;
    for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
  }

  // The tapped symbols as tribits; -1 for the zero symbol.
  std::vector<int> tribits() const {
    std::vector<int> out;
    for (const Complex& s : symbols) out.push_back(tribitOf(s));
    return out;
  }

  static int tribitOf(Complex s) {
    for (int k = 0; k < 8; ++k)
      if (s == kConstellation[k]) return k;
    return -1;
  }

  std::unique_ptr<ModemCore> modem;
  std::vector<TxEvent> events;
  std::vector<Complex> symbols;
  std::vector<std::vector<float>> blocks;
  int steps = 0;
};

}  // namespace rqvel::test
