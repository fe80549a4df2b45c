// Modem events on the status fields, the event pane and the radio.
#include <gtest/gtest.h>

#include "console_fixture.h"

namespace rqvel::test {
namespace {

// Feeds modem events to the operator console one at a time and reads back what each leaves on the
// status fields, the event pane, the port lines and the callbacks. Numeric events go through
// event(), which passes the address of one float; text events send a character buffer through the
// same pointer. Each test builds its own console, so a value kept between events, such as the peak
// SNR, starts fresh. Several tests rely on the order of their events, since a sync or idle event
// resets what later ones are compared with.
class ConsoleEvents : public ConsoleFixture {};

struct SnrCase {
  float value;
  std::string shown;  // empty: the field keeps what it had
};

class ConsoleSnrField : public ConsoleFixture, public ::testing::WithParamInterface<SnrCase> {};

TEST_P(ConsoleSnrField, ShowsOnlyValuesOutsideMinusTwoToZero) {
  // The preset tells a field left alone from one that was cleared or rewritten.
  console.setStatusField(StatusFieldId::Snr, "old");
  event(EV_SNR, GetParam().value);
  EXPECT_EQ(field(StatusFieldId::Snr), GetParam().shown.empty() ? "old" : GetParam().shown);
}

// The hidden range is open at both ends: -0.1 and -1.5 leave the field alone, while exactly -2 and
// exactly 0 are shown.
INSTANTIATE_TEST_SUITE_P(Values, ConsoleSnrField,
                         ::testing::Values(SnrCase{-1.5f, ""}, SnrCase{-0.1f, ""}, SnrCase{-2.0f, " -2 db"},
                                           SnrCase{0.0f, "  0 db"}, SnrCase{12.4f, " 12 db"}, SnrCase{-7.0f, " -7 db"}));

TEST_F(ConsoleEvents, PeakSnrKeepsTheHighestSinceSync) {
  event(EV_RX_SYNC, 0);
  EXPECT_EQ(field(StatusFieldId::PeakSnr), "-100");
  event(EV_SNR_PEAK, 12);
  EXPECT_EQ(field(StatusFieldId::PeakSnr), " 12");
  event(EV_SNR_PEAK, 10);
  EXPECT_EQ(field(StatusFieldId::PeakSnr), " 12");
  // A lower peak event still updates the current SNR field, so 10 shows there while the peak stays
  // at 12.
  EXPECT_EQ(field(StatusFieldId::Snr), " 10 db");
  event(EV_RX_IDLE, 0);
  EXPECT_EQ(field(StatusFieldId::PeakSnr), "-100");
  EXPECT_EQ(field(StatusFieldId::RxMode), "NO DCD");
  EXPECT_EQ(field(StatusFieldId::Snr), "");
  EXPECT_EQ(field(StatusFieldId::FreqError), "");
}

TEST_F(ConsoleEvents, SyncShowsTheReceiveModeAndFrequencyErrorItsFormat) {
  event(EV_RX_SYNC, 0);
  EXPECT_EQ(field(StatusFieldId::RxMode), "300 BPS LONG");  // the mode the idle receiver rests on
  // -3.25 is exact in binary, so one decimal is a tie that rounds to the even digit, giving -3.2.
  event(EV_FREQ_ERROR, -3.25f);
  EXPECT_EQ(field(StatusFieldId::FreqError), "-3.2 Hz");
}

TEST_F(ConsoleEvents, WaterfallMarksTheCarrierAndTheFrequencyErrorFromSyncToIdle) {
  con().onSelectorChosen(ControlId::CarrierSelector, "1650");
  struct Step {
    unsigned code;
    float value;
    std::optional<float> expectedError;
  } steps[] = {
      // the search reports an error for every block while hunting: noise's, not a signal's
      {EV_FREQ_ERROR, 50.0f, std::nullopt},
      // at the sync the preamble's error comes first
      {EV_FREQ_ERROR, -3.25f, std::nullopt}, {EV_RX_SYNC, 0, -3.25f}, {EV_SNR, 12, -3.25f},
      {EV_FREQ_ERROR, 41.5f, 41.5f},         {EV_RX_IDLE, 0, std::nullopt}, {EV_FREQ_ERROR, 7.0f, std::nullopt},
  };
  for (const Step& step : steps) {
    event(step.code, step.value);
    const OperatorConsole::WaterfallMarks marks = con().waterfallMarks();
    EXPECT_EQ(marks.carrierHz, 1650);
    EXPECT_EQ(marks.frequencyErrorHz, step.expectedError) << "after event " << step.code;
  }
}

TEST_F(ConsoleEvents, TextGoesToTheEventPaneAndMarkersDoNot) {
  const char text[] = "Preamble Found\r\n";
  con().onModemEvent(EV_TEXT, reinterpret_cast<const float*>(text));
  // Markers share the event code with text but point to a float, so they must be recognised before
  // the payload is read as characters.
  float marker = kSentinelReset;
  con().onModemEvent(EV_TEXT, &marker);
  marker = kSentinelDataState;
  con().onModemEvent(EV_TEXT, &marker);
  EXPECT_EQ(console.paneText(PaneId::Event), "Preamble Found\r\n");
}

TEST_F(ConsoleEvents, BerThresholdResetsTheReceiverAndDisplayOnEomShowsTheAutomaticReset) {
  settings.berAutoReset = 1;
  settings.berThreshold = 100;
  event(EV_PROBE_FAILS, 99);
  EXPECT_TRUE(console.eventMessages().empty());
  EXPECT_EQ(field(StatusFieldId::Ber), " 99");
  // The threshold is inclusive: 99 only updates the field, 100 requests the reset.
  event(EV_PROBE_FAILS, 100);
  ASSERT_EQ(console.eventMessages().size(), 1u);
  EXPECT_EQ(console.eventMessages()[0], "BER Threshold Modem Reset Request\r\n");

  settings.displayOnEom = 1;
  console.setPaneText(PaneId::LastMessage, "old message");
  event(EV_PROBE_FAILS, 5000);
  EXPECT_EQ(console.paneText(PaneId::Receive), "AUTOMATIC BER RESET...");
  EXPECT_EQ(console.paneText(PaneId::LastMessage), "");
}

TEST_F(ConsoleEvents, TransmissionKeysAndUnkeysTheRadioAndTheDataPortLine) {
  settings.catPort = 5;
  settings.radioModel = 13;  // ICOM: CI-V PTT commands
  settings.pttMethod = 2;    // CAT&RS232
  settings.dtrRtsPtt = 1;    // the PTT line is DTR
  settings.dataPort = 6;
  ports->OpenCatPort();
  ports->OpenDataPort();
  // Drops the traffic from opening the ports, so the trace read later holds only what keying
  // wrote.
  takeCatTrace();
  data->clearTrace();

  event(EV_TX_START, 0);
  EXPECT_EQ(field(StatusFieldId::Status), "TRANSMIT");
  EXPECT_EQ(console.controlEnabled(ControlId::Kill), 1);
  EXPECT_EQ(console.controlEnabled(ControlId::Send), 0);
  // The fixture starts this at -1, so both the 1 here and the 0 after the transmission prove that
  // the callback ran.
  EXPECT_EQ(transmitting, 1);
  EXPECT_TRUE(cat->dtr());
  EXPECT_TRUE(data->dtr());
  const PortTrace keyed = takeCatTrace();
  ASSERT_FALSE(keyed.empty());
  EXPECT_EQ(keyed.back(), "dtr 1");  // data mode and CAT PTT first, then the line

  event(EV_TX_DONE, 0);
  EXPECT_FALSE(cat->dtr());
  EXPECT_FALSE(data->dtr());
  EXPECT_EQ(transmitting, 0);
  EXPECT_EQ(field(StatusFieldId::Status), "  IDLE  ");
  EXPECT_EQ(console.eventMessages().back(), "Message Sent.\r\n");
}

}  // namespace
}  // namespace rqvel::test
