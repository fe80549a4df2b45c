// Commands told from message bytes by what they say, not by the host's pauses: neither a serial
// line nor TCP keeps the host's write boundaries, so a command may come in pieces, a byte at a
// time, or with its line end late. Each case on the pseudo-terminal data port and on the TCP
// host port.
#include <gtest/gtest.h>

#include "remote_control_fixture.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

enum class Link { Pty, Tcp };

// What the host writes: pieces, each followed by a pause; a piece written "slowly" goes a byte
// at a time, 50 ms apart.
struct Piece {
  std::string bytes;
  std::chrono::milliseconds pauseAfter{0};
  bool slowly = false;
};

struct FramingCase {
  const char* name;
  std::vector<Piece> pieces;
  std::string reply;                  // everything the host gets back
  std::vector<std::string> sent;      // what goes on the air
  std::string dataRateAfter = "600L";  // "<<CMD:DATA RATE?>>" afterwards
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

const std::string kVerReply = "<<CMD:VER?>>v200b1000tb1001\r\n";

const FramingCase kCases[] = {
    {"PauseInsideThePrefix", {{"<<CM", 300ms}, {"D:VER?>>\r\n"}}, kVerReply, {}},
    {"ShortGapInsideACommand", {{"<<CMD:DATA RATE?", 3ms}, {">>\r\n"}}, "<<CMD:DATA RATE?>>600L\r\n", {}},
    {"CommandAByteAtATime", {{"<<CMD:VER?>>\r\n", 0ms, true}}, kVerReply, {}},
    {"DataRateCodeAByteAtATime", {{"<<CMD:DATA RATE>>2400S\r\n", 0ms, true}}, "", {}, "2400S"},
    {"LineEndAfterAPause", {{"<<CMD:VER?>>", 300ms}, {"\r\n"}}, kVerReply, {}},
    {"UnknownCommandInPieces", {{"<<CMD:HEL", 3ms}, {"LO>>\r\n"}}, "<<CMD:ERROR>><<CMD:HELLO>>\r\n\r\n", {}},
    // Commands written one right after the other, as TCP may hand them over together.
    {"TwoCommandsInOneWrite", {{"<<CMD:DATA RATE>>2400S\r\n<<CMD:DATA RATE?>>\r\n"}}, "<<CMD:DATA RATE?>>2400S\r\n", {}, "2400S"},
    {"QueriesBackToBack", {{"<<CMD:VER?>><<CMD:MODE?>><<CMD:PSK", 3ms}, {" CAR?>>\r\n"}},
     kVerReply + "<<CMD:MODE?>>ASYNC_EOM\r\n<<CMD:PSK CAR?>>1800\r\n", {}},
    // A message right behind a command is not sent, and the host is told which bytes it lost.
    {"MessageRightBehindACommand", {{"<<CMD:DATA RATE>>2400S\r\nHELLO THERE\r\n"}},
     "<<CMD:ERROR: DATA AFTER COMMAND NOT SENT>>HELLO THERE\r\n\r\n", {}, "2400S"},
    // A command that never ends is answered after the command timeout, and nothing is sent.
    {"CommandWithoutItsEnd", {{"<<CMD:VER?"}}, "<<CMD:ERROR>><<CMD:VER?\r\n", {}},
    {"OnlyTheStartOfThePrefix", {{"<<CM"}}, "<<CMD:ERROR>><<CM\r\n", {}},
    // Text with a marker is refused whole, however slowly it came.
    {"ArrowsWrittenSlowly", {{"ARROWS >> HERE\r\n", 0ms, true}}, "<<CMD:ERROR>>ARROWS >> HERE\r\n\r\n", {}},
    // Plain data keeps the end gap: pieces within it are one message.
    {"DataInPieces", {{"PLAIN ", 3ms}, {"TEXT ", 100ms}, {"MESSAGE\r\n"}}, "", {"PLAIN TEXT MESSAGE\r\n"}},
    {"LessThanMeetsThePrefix", {{"<", 300ms}, {"b>BOLD</b>\r\n"}}, "", {"<b>BOLD</b>\r\n"}},
};

class HostCommandFraming : public RemoteControlFixture,
                           public ::testing::WithParamInterface<std::tuple<Link, FramingCase>> {
 protected:
  HostCommandFraming() {
    if (std::get<Link>(GetParam()) == Link::Tcp) startPollingOnTcp();
    else startPolling();
  }
  void write(const Piece& piece) {
    if (!piece.slowly) {
      hostSends(piece.bytes);
    } else {
      for (char c : piece.bytes) {
        hostSends(std::string(1, c));
        std::this_thread::sleep_for(50ms);
      }
    }
    std::this_thread::sleep_for(piece.pauseAfter);
  }
  // Reads until `expected` has come (or the time is up), then whatever follows soon after.
  std::string readReply(const std::string& expected) {
    std::string got;
    const auto end = Clock::now() + 5s;
    while (got.size() < expected.size() && Clock::now() < end) got += hostReads(100);
    return got + hostReads(400);
  }
};

TEST_P(HostCommandFraming, IsOneCommandOrOneMessageWhateverThePauses) {
  const FramingCase& c = std::get<FramingCase>(GetParam());
  for (const Piece& piece : c.pieces) write(piece);
  EXPECT_EQ(readReply(c.reply), c.reply);
  std::this_thread::sleep_for(300ms);  // past the end gap: a stray message would be on its way
  std::vector<std::string> sent;
  for (const RecordedTransmission& t : transmissions()) sent.push_back(t.bytes);
  EXPECT_EQ(sent, c.sent);
  hostSends("<<CMD:DATA RATE?>>\r\n");
  EXPECT_EQ(readReply("<<CMD:DATA RATE?>>" + c.dataRateAfter + "\r\n"), "<<CMD:DATA RATE?>>" + c.dataRateAfter + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCommandFraming,
                         ::testing::Combine(::testing::Values(Link::Pty, Link::Tcp), ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Link, FramingCase>>& info) {
                           return std::string(std::get<Link>(info.param) == Link::Tcp ? "Tcp" : "Pty") + "_" +
                                  std::get<FramingCase>(info.param).name;
                         });

}  // namespace
}  // namespace rqvel::test
