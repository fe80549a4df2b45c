// A station's event stream followed beside its view: a message sent over the loopback and heard
// again comes out as the events a remote view needs, in the order they happened, while the view
// itself still gets every call.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/console_fan_out.h"
#include "console/operator_console.h"
#include "console/recording_console.h"
#include "console/temp_station_dir.h"
#include "station/station.h"
#include "support/recorded_events.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

// The position of the first event of type T (satisfying `match`), or npos.
template <typename T>
std::size_t firstIndex(const std::vector<StationEvent>& events, std::function<bool(const T&)> match = {}) {
  for (std::size_t i = 0; i < events.size(); ++i)
    if (const T* e = std::get_if<T>(&events[i]); e && (!match || match(*e))) return i;
  return std::string::npos;
}

TEST(StationEvents, ASentMessageIsAnnouncedKeyedSentAndHeardInOrder) {
  TempStationDir dir;
  StationSettings settings{};
  applySettingsDefaults(settings);
  settings.mmiCli = 0;
  settings.framingMode = SYNC_EOM;
  settings.dataRateMode = 10;  // 2400 BPS SHORT
  saveSettings(dir.path(), settings);
  RecordingConsole view;
  Station station(StationOptions{dir.path(), "loopback:snr=30"}, view);
  RecordedEvents recorded;
  StationSubscription subscription(station.events(), recorded);
  station.start();
  station.console().onCommandEnter("EVENTS IN ORDER 42");
  ASSERT_TRUE(recorded.waitFor<ReceivedMessage>(30s)) << view.paneText(PaneId::Event);
  ASSERT_TRUE(recorded.waitFor<PttChanged>(5s, [](const PttChanged& p) { return !p.keyed; }));
  station.exit();

  const std::vector<StationEvent> events = recorded.events();
  const auto sending = recorded.all<MessageSending>();
  ASSERT_EQ(sending.size(), 1u);
  EXPECT_NE(sending[0].bytes.find("EVENTS IN ORDER 42"), std::string::npos);
  EXPECT_EQ(sending[0].framing, SYNC_EOM);
  EXPECT_EQ(sending[0].dataRateMode, 10);
  const auto sent = recorded.all<MessageSent>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].number, sending[0].number);
  EXPECT_FALSE(sent[0].killed);
  const auto received = recorded.all<ReceivedMessage>();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, sending[0].bytes);
  EXPECT_EQ(received[0].end, ReceivedEnd::Complete);
  EXPECT_EQ(received[0].rxMode, "2400 BPS SHORT");

  const std::size_t announced = firstIndex<MessageSending>(events);
  const std::size_t keyed = firstIndex<PttChanged>(events, [](const PttChanged& p) { return p.keyed; });
  const std::size_t transmitting = firstIndex<TransmitStateChanged>(events, [](const auto& t) { return t.on; });
  const std::size_t started = firstIndex<MessageStarted>(events);
  const std::size_t heard = firstIndex<ReceivedMessage>(events);
  const std::size_t unkeyed = firstIndex<PttChanged>(events, [](const PttChanged& p) { return !p.keyed; });
  const std::size_t done = firstIndex<MessageSent>(events);
  EXPECT_LT(announced, keyed);
  EXPECT_LT(keyed, transmitting);
  EXPECT_LT(transmitting, started);
  EXPECT_LT(started, heard);
  EXPECT_LT(keyed, unkeyed);
  EXPECT_LT(unkeyed, done);

  // The view still got every call the events report.
  EXPECT_EQ(view.statusField(StatusFieldId::Status), kStatusIdle);
  const auto eventPane = firstIndex<PaneChanged>(events, [](const PaneChanged& p) {
    return p.pane == PaneId::Event && p.text.find("EOM Detected Modem Reset") != std::string::npos;
  });
  EXPECT_NE(eventPane, std::string::npos);
  EXPECT_NE(view.paneText(PaneId::Event).find("EOM Detected Modem Reset"), std::string::npos);
}

// The fan-out passes questions to the view alone and publishes only what is shown; without a
// main window nothing is shown, so nothing is published.
TEST(ConsoleFanOut, QuestionsGoToTheViewAndShownThingsToEveryListener) {
  RecordingConsole view;
  StationEvents events;
  RecordedEvents first, second;
  events.subscribe(first);
  events.subscribe(second);
  ConsoleFanOut fanOut(view, events);
  view.queueAnswer(MessageBoxAnswer::Yes);
  EXPECT_EQ(fanOut.askYesNoCancel("Sure?", "Q"), MessageBoxAnswer::Yes);
  fanOut.setStatusField(StatusFieldId::Snr, " 12 db");
  fanOut.appendEventLine("A LINE\r\n");
  fanOut.messageBox("Bad", "CAPTION", MessageBoxKind::Warning);
  EXPECT_EQ(fanOut.statusField(StatusFieldId::Snr), " 12 db");
  const std::vector<StationEvent> shown = second.events();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(std::get<StatusFieldChanged>(shown[0]).text, " 12 db");
  const auto& line = std::get<PaneChanged>(shown[1]);
  EXPECT_EQ(line.pane, PaneId::Event);
  EXPECT_EQ(line.text, view.paneText(PaneId::Event));
  EXPECT_EQ(std::get<NoticeShown>(shown[2]).caption, "CAPTION");
  EXPECT_EQ(first.events().size(), 3u);

  events.unsubscribe(first);
  view.setMainWindowExists(false);
  fanOut.setStatusField(StatusFieldId::Snr, " 13 db");
  fanOut.showTransmitState(1);
  view.setMainWindowExists(true);
  fanOut.showTransmitState(0);
  EXPECT_EQ(first.events().size(), 3u);
  const std::vector<StationEvent> later = second.events();
  ASSERT_EQ(later.size(), 5u);
  EXPECT_TRUE(std::get<TransmitStateChanged>(later[3]).on);
  EXPECT_FALSE(std::get<TransmitStateChanged>(later[4]).on);
}

}  // namespace
}  // namespace rqvel::test
