// The queue in front of the one transmitter: what waits, in which order, what is refused and
// said, and that two givers at once never start two transmissions.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/transmit_queue.h"

namespace rqvel {
namespace {

// A transmitter that is busy from a start until the test ends the transmission.
struct FakeTransmitter {
  std::mutex mutex;
  std::vector<std::string> started;
  std::vector<std::string> lines;
  std::atomic<bool> busy{false};
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  bool refuse = false;

  TransmitQueue::Parts parts() {
    return {.start =
                [this](const TransmitQueue::Message& m) {
                  if (refuse) return false;
                  const int now = ++running;
                  int most = mostAtOnce.load();
                  while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
                  }
                  std::lock_guard lock(mutex);
                  started.emplace_back(m.bytes.begin(), m.bytes.end());
                  busy = true;
                  return true;
                },
            .busy = [this] { return busy.load(); },
            .refusal = {},
            .say = [this](std::string_view line) {
              std::lock_guard lock(mutex);
              lines.emplace_back(line);
            }};
  }
  void end() {
    --running;
    busy = false;
  }
};

TransmitQueue::Message message(const std::string& text, std::function<void(std::string_view)> notStarted = {}) {
  TransmitQueue::Message m;
  m.framing = SYNC_EOM;
  m.bytes.assign(text.begin(), text.end());
  m.notStarted = std::move(notStarted);
  return m;
}

TEST(TransmitQueue, MessagesWaitForTheTransmitterAndGoInTheirOrder) {
  FakeTransmitter tx;
  TransmitQueue queue(tx.parts());
  EXPECT_EQ(queue.submit(message("ONE"), "Typed message"), TransmitQueue::Outcome::Started);
  EXPECT_EQ(queue.submit(message("TWO"), "Host message"), TransmitQueue::Outcome::Waiting);
  EXPECT_EQ(queue.submit(message("THREE"), "Typed message"), TransmitQueue::Outcome::Waiting);
  EXPECT_EQ(queue.waiting(), 2u);
  queue.startNext();  // still busy: nothing moves
  EXPECT_EQ(tx.started, std::vector<std::string>{"ONE"});
  for (int i = 0; i < 2; ++i) {
    tx.end();
    queue.startNext();
    queue.startNext();  // the next one is on the air now: only one starts
  }
  EXPECT_EQ(tx.started, (std::vector<std::string>{"ONE", "TWO", "THREE"}));
  EXPECT_EQ(queue.waiting(), 0u);
  EXPECT_TRUE(tx.lines.empty());
}

TEST(TransmitQueue, OneMoreThanTheLimitIsRefusedAndSaidWithItsGiver) {
  FakeTransmitter tx;
  TransmitQueue queue(tx.parts());
  queue.submit(message("ON AIR"), "Typed message");
  for (std::size_t i = 0; i < TransmitQueue::kLimit; ++i)
    EXPECT_EQ(queue.submit(message("WAIT " + std::to_string(i)), "Typed message"), TransmitQueue::Outcome::Waiting);
  int notStarted = 0;
  EXPECT_EQ(queue.submit(message("TOO MANY", [&](std::string_view) { ++notStarted; }), "Typed message"),
            TransmitQueue::Outcome::Refused);
  EXPECT_EQ(notStarted, 1);
  EXPECT_EQ(tx.lines, std::vector<std::string>{"Typed message refused: 8 messages already wait for the transmitter\r\n"});
  EXPECT_EQ(queue.waiting(), TransmitQueue::kLimit);
}

TEST(TransmitQueue, ARefusalByTheTransmitterRunsTheGiversNotStarted) {
  FakeTransmitter tx;
  TransmitQueue queue(tx.parts());
  tx.refuse = true;
  int notStarted = 0;
  EXPECT_EQ(queue.submit(message("NOW", [&](std::string_view) { ++notStarted; }), "Host message"), TransmitQueue::Outcome::Refused);
  EXPECT_EQ(notStarted, 1);
  // One that waited is refused when its turn comes, and the next one still gets its turn.
  tx.refuse = false;
  queue.submit(message("ON AIR"), "Host message");
  queue.submit(message("LATER", [&](std::string_view) { ++notStarted; }), "Host message");
  queue.submit(message("LAST"), "Host message");
  tx.refuse = true;
  tx.end();
  queue.startNext();
  EXPECT_EQ(notStarted, 2);
  tx.refuse = false;
  queue.startNext();
  EXPECT_EQ(tx.started, (std::vector<std::string>{"ON AIR", "LAST"}));
}

TEST(TransmitQueue, TheStationsRefusalIsSaidAndHandedToTheGiver) {
  FakeTransmitter tx;
  std::string refusal = "PTT path down";
  TransmitQueue::Parts parts = tx.parts();
  parts.refusal = [&] { return refusal; };
  TransmitQueue queue(parts);
  std::vector<std::string> reasons;
  const auto keep = [&](std::string_view why) { reasons.emplace_back(why); };
  EXPECT_EQ(queue.submit(message("NOW", keep), "Host message"), TransmitQueue::Outcome::Refused);
  refusal.clear();
  queue.submit(message("ON AIR", keep), "Host message");
  queue.submit(message("WAITING", keep), "Host message");
  refusal = "no sound output";
  tx.end();
  queue.startNext();
  EXPECT_EQ(tx.started, std::vector<std::string>{"ON AIR"});
  EXPECT_EQ(reasons, (std::vector<std::string>{"PTT path down", "no sound output"}));
  EXPECT_EQ(tx.lines, (std::vector<std::string>{"Transmit refused: PTT path down\r\n",
                                                 "Transmit refused: no sound output\r\n"}));
}

TEST(TransmitQueue, ClearDropsWhatWaitsButNotWhatIsOnTheAir) {
  FakeTransmitter tx;
  TransmitQueue queue(tx.parts());
  queue.submit(message("FIRST FILE"), "File");
  queue.submit(message("SECOND FILE"), "File");
  queue.submit(message("THIRD FILE"), "File");
  queue.clear();
  tx.end();
  queue.startNext();
  EXPECT_EQ(tx.started, std::vector<std::string>{"FIRST FILE"});
  EXPECT_EQ(queue.submit(message("AFTER THE KILL"), "File"), TransmitQueue::Outcome::Started);
}

TEST(TransmitQueue, GiversOnSeveralThreadsNeverStartTwoAtOnce) {
  FakeTransmitter tx;
  TransmitQueue queue(tx.parts());
  std::atomic<bool> done{false};
  // The transmitter's own thread: ends each transmission soon after it started.
  std::thread air([&] {
    while (!done) {
      if (tx.busy) tx.end();
      queue.startNext();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> givers;
  for (int g = 0; g < 4; ++g)
    givers.emplace_back([&, g] {
      for (int i = 0; i < 200; ++i) {
        queue.submit(message(std::to_string(g) + ":" + std::to_string(i)), "Host message");
        queue.startNext();
      }
    });
  for (std::thread& t : givers) t.join();
  while (queue.waiting() > 0) std::this_thread::yield();
  done = true;
  air.join();
  EXPECT_EQ(tx.mostAtOnce.load(), 1);
  // Every message was either started or refused with a line; none vanished.
  EXPECT_EQ(tx.started.size() + tx.lines.size(), 800u);
}

}  // namespace
}  // namespace rqvel
