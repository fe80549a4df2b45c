// StationState kept from a scripted event stream: what it answers later, and that it stays
// bounded however long the station runs.
#include <gtest/gtest.h>

#include "common/station_state.h"

namespace rqvel::test {
namespace {

class StationStateTest : public ::testing::Test {
 protected:
  std::time_t clock = 1'800'000'000;
  StationState state{[this] { return clock; }};
};

TEST_F(StationStateTest, SentMessagesFollowTheirTransmissionAndIdsRise) {
  state.onStationEvent(MessageSending{7, "FIRST", 10, SYNC_EOM});
  state.onStationEvent(ReceivedMessage{"HEARD", "2400 BPS SHORT", ASYNC_EOM, ReceivedEnd::Damaged, " 14"});
  state.onStationEvent(MessageSending{8, "SECOND", 1, SYNC_NOE});
  state.onStationEvent(MessageSent{7, false});
  state.onStationEvent(MessageSent{8, true});
  const auto all = state.messagesSince(0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, 1u);
  EXPECT_EQ(all[0].state, StoredMessage::State::Sent);
  EXPECT_EQ(all[0].mode, "2400 BPS SHORT");
  EXPECT_EQ(all[1].direction, StoredMessage::Direction::Received);
  EXPECT_EQ(all[1].state, StoredMessage::State::Damaged);
  EXPECT_EQ(all[1].snr, " 14");
  EXPECT_EQ(all[2].state, StoredMessage::State::Killed);
  EXPECT_EQ(all[2].mode, "75 BPS LONG");
  EXPECT_EQ(state.messagesSince(2).size(), 1u);
  EXPECT_EQ(state.lastMessageId(), 3u);
}

TEST_F(StationStateTest, MessagesEventLinesAndSnrStayBounded) {
  for (std::size_t i = 0; i < StationState::kMessagesKept + 10; ++i)
    state.onStationEvent(ReceivedMessage{"M" + std::to_string(i), "", SYNC_EOM, ReceivedEnd::Complete, ""});
  const auto kept = state.messagesSince(0);
  ASSERT_EQ(kept.size(), StationState::kMessagesKept);
  EXPECT_EQ(kept.front().bytes, "M10");
  EXPECT_EQ(kept.back().id, StationState::kMessagesKept + 10);
  // One big message pushes out the older ones by their bytes.
  state.onStationEvent(ReceivedMessage{std::string(StationState::kMessageBytesKept, 'x'), "", SYNC_EOM,
                                       ReceivedEnd::Complete, ""});
  EXPECT_EQ(state.messagesSince(0).size(), 1u);

  // Event text in pieces is kept by whole lines.
  state.onStationEvent(PaneChanged{PaneId::Event, PaneChanged::How::Append, 0, "41 "});
  state.onStationEvent(PaneChanged{PaneId::Event, PaneChanged::How::Append, 0, "42 \r\n"});
  state.onStationEvent(PaneChanged{PaneId::Receive, PaneChanged::How::Append, 0, "not an event\r\n"});
  ASSERT_EQ(state.recentEventLines().size(), 1u);
  EXPECT_EQ(state.recentEventLines()[0], "41 42 \r\n");
  for (std::size_t i = 0; i < StationState::kEventLinesKept + 5; ++i)
    state.onStationEvent(PaneChanged{PaneId::Event, PaneChanged::How::Append, 0, "LINE\r\n"});
  EXPECT_EQ(state.recentEventLines().size(), StationState::kEventLinesKept);

  // SNR: only while in sync (a hunting receiver reads noise); one sample a second, the last of
  // it; an hour kept; a field without a number skipped.
  state.onStationEvent(StatusFieldChanged{StatusFieldId::RxMode, "NO DCD"});
  state.onStationEvent(StatusFieldChanged{StatusFieldId::Snr, "-132 db"});
  EXPECT_TRUE(state.snrHistory().empty());
  state.onStationEvent(StatusFieldChanged{StatusFieldId::RxMode, "2400 BPS SHORT"});
  for (const char* text : {" 10 db", " 12 db", ""}) state.onStationEvent(StatusFieldChanged{StatusFieldId::Snr, text});
  clock += 1;
  state.onStationEvent(StatusFieldChanged{StatusFieldId::Snr, " -3 db"});
  auto history = state.snrHistory();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_FLOAT_EQ(history[0].db, 12.0f);
  EXPECT_FLOAT_EQ(history[1].db, -3.0f);
  clock += StationState::kSnrSeconds + 1;
  state.onStationEvent(StatusFieldChanged{StatusFieldId::Snr, " 5 db"});
  history = state.snrHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_FLOAT_EQ(history[0].db, 5.0f);
  EXPECT_EQ(state.snapshot().fields.at(StatusFieldId::Snr), " 5 db");
}

}  // namespace
}  // namespace rqvel::test
