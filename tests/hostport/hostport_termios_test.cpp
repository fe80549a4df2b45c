/*
 * Exercises TermiosSerialPort over a pseudo-terminal: the port opens the slave path while the test
 * plays the far end through the master side of PtyPair. Outgoing bytes are compared after drain(),
 * incoming ones after polling bytesWaiting(), because bytes arrive some time after sendToStation()
 * returns and readAll() does not wait for them. Each test builds its own port, so buffer sizes and
 * settings do not carry over from one to the next.
 */
#include <gtest/gtest.h>

#include <thread>

#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "hostport/termios_serial_port.h"

namespace rqvel {
namespace {

TEST(TermiosSerialPort, BytesGoOutRawAndWhole) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TermiosSerialPort port;
  std::string reason;
  ASSERT_TRUE(port.open(pty.slavePath(), &reason)) << reason;
  EXPECT_TRUE(port.isOpen());
  ASSERT_TRUE(port.setSettings("9600,N,8,1"));

  // Zero bytes, line ends and 8-bit values must pass untouched (no LF -> CR LF, no XON).
  const std::string bytes("\xFE\xFE\x00\xE0\x1C\x00\x01\xFD\n\r\x11\x13\x7F\xFF", 14);
  // The explicit length of 14 keeps the embedded zero bytes; without it the string would end after
  // the first two characters.
  ASSERT_TRUE(port.write(bytes));
  EXPECT_EQ(pty.drain(), bytes);

  std::string big(20000, 'A');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 26);
  std::string received;
  // The master end is emptied while the write runs, so a write larger than the pty can hold does
  // not stall. An empty chunk means a full second without data and ends the loop, so a failed
  // write cannot leave join() waiting forever.
  std::thread reader([&] {
    while (received.size() < big.size()) {
      const std::string chunk = pty.drain(1000, 50);
      if (chunk.empty()) break;
      received += chunk;
    }
  });
  // This must not be an ASSERT: returning here would destroy a thread that is still joinable,
  // which terminates the whole test program.
  EXPECT_TRUE(port.write(big));
  reader.join();
  EXPECT_EQ(received, big);
}

TEST(TermiosSerialPort, ReadsWhatTheFarEndSends) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TermiosSerialPort port;
  ASSERT_TRUE(port.open(pty.slavePath(), nullptr));
  EXPECT_EQ(port.bytesWaiting(), 0);
  EXPECT_TRUE(port.readAll().empty()) << "a read never waits";
  // Six characters, a zero byte, CR and LF make 9; the CR must come through without being turned
  // into a line feed.
  pty.sendToStation(std::string("<<CMD:\x00\r\n", 9));
  for (int i = 0; i < 100 && port.bytesWaiting() < 9; ++i) usleep(2000);
  EXPECT_EQ(port.bytesWaiting(), 9);
  const auto got = port.readAll();
  EXPECT_EQ(std::string(got.begin(), got.end()), std::string("<<CMD:\x00\r\n", 9));
  pty.sendToStation("junk");
  // All four bytes have to be in before the discard, since a byte arriving after it would still be
  // counted below.
  for (int i = 0; i < 100 && port.bytesWaiting() < 4; ++i) usleep(2000);
  port.discardInput();
  EXPECT_EQ(port.bytesWaiting(), 0);
}

// Polls until the port reports `count` bytes waiting or a second has passed.
int waitForBytes(SerialPort& port, int count) {
  for (int i = 0; i < 200 && port.bytesWaiting() < count; ++i) usleep(5000);
  // The count is read afresh, so a timeout shows as a smaller number and surplus bytes as a larger
  // one.
  return port.bytesWaiting();
}

TEST(TermiosSerialPort, InputBufferHoldsMoreThanTheDriverWhileNobodyReads) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TermiosSerialPort port;
  port.setInBufferSize(32578);
  ASSERT_TRUE(port.open(pty.slavePath(), nullptr));
  std::string message(30000, 'x');
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 31);
  // sendToStation() is a single blocking write, so it gets its own thread: the 30000 bytes need
  // the port to keep taking them in while the test only polls the count.
  std::thread host([&] { pty.sendToStation(message); });
  EXPECT_EQ(waitForBytes(port, 30000), 30000);
  host.join();
  const auto got = port.readAll();
  EXPECT_EQ(std::string(got.begin(), got.end()), message);
  EXPECT_EQ(port.bytesWaiting(), 0);
}

TEST(TermiosSerialPort, FullInputBufferHoldsBytesBackInsteadOfDroppingThem) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TermiosSerialPort port;
  port.setInBufferSize(1000);
  ASSERT_TRUE(port.open(pty.slavePath(), nullptr));
  std::string message(3000, 'y');
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 26);
  pty.sendToStation(message);
  // Of the 3000 bytes sent, exactly the buffer size of 1000 may be reported; the rest has to wait
  // outside the buffer.
  EXPECT_EQ(waitForBytes(port, 1000), 1000);
  std::string received;
  // Each readAll() makes room for held-back bytes, so the message comes out in several pieces
  // whose joined order must match.
  for (int i = 0; i < 200 && received.size() < message.size(); ++i) {
    waitForBytes(port, 1);
    const auto got = port.readAll();
    received.append(got.begin(), got.end());
  }
  EXPECT_EQ(received, message);
}

TEST(TermiosSerialPort, AcceptsEveryOfferedRateAndFraming) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TermiosSerialPort port;
  ASSERT_TRUE(port.open(pty.slavePath(), nullptr));
  for (const char* settings : {"1200,N,8,1", "2400,N,8,1", "4800,N,8,2", "9600,O,8,1", "19200,N,8,1",
                               "38400,N,8,2", "57600,N,8,1", "115200,N,8,1", "240000,N,8,1", "9600,E,7,1"}) {
    EXPECT_TRUE(port.setSettings(settings)) << settings;
  }
  // An unknown parity letter is refused, yet the port stays usable, as the write at the end shows.
  EXPECT_FALSE(port.setSettings("9600,Q,8,1"));
  port.setHandshaking(Handshake::RtsCts);
  port.setHandshaking(Handshake::XonXoff);
  port.setHandshaking(Handshake::None);
  ASSERT_TRUE(port.write("ok"));
  EXPECT_EQ(pty.drain(), "ok");
}

TEST(TermiosSerialPort, FailuresCarryTheSystemReason) {
  test::TempStationDir dir;
  TermiosSerialPort port;
  std::string reason;
  EXPECT_FALSE(port.open((dir.path() / "ttyNOPE").string(), &reason));
  EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;

  dir.writeFile("plain", "x");
  // A plain file exists and can be opened, so this refusal depends on the terminal check and not
  // on the open itself.
  EXPECT_FALSE(port.open((dir.path() / "plain").string(), &reason));
  EXPECT_NE(reason.find("not a terminal"), std::string::npos) << reason;

  // After two failed opens the port counts as closed: writes fail, nothing is waiting, and
  // setDtr() and close() do no harm.
  EXPECT_FALSE(port.isOpen());
  EXPECT_FALSE(port.write("x"));
  EXPECT_EQ(port.bytesWaiting(), 0);
  port.setDtr(true);  // ignored while closed
  port.close();
}

TEST(TermiosSerialPort, BytesWrittenJustBeforeCloseStillArrive) {
  // A radio's de-initialisation is written right before the CAT port closes.
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TermiosSerialPort port;
  ASSERT_TRUE(port.open(pty.slavePath(), nullptr));
  ASSERT_TRUE(port.write("$PICOA,90,00,REMOTE,OFF*17\r\n"));
  // PtyPair holds its own slave descriptor, so this close is not the last one and the master end
  // sees no hang-up before the drain.
  port.close();
  usleep(50000);
  EXPECT_EQ(pty.drain(), "$PICOA,90,00,REMOTE,OFF*17\r\n");
}

TEST(TermiosSerialPort, ReopensAfterClose) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TermiosSerialPort port;
  ASSERT_TRUE(port.open(pty.slavePath(), nullptr));
  port.close();
  EXPECT_FALSE(port.isOpen());
  EXPECT_FALSE(port.write("lost"));
  ASSERT_TRUE(port.open(pty.slavePath(), nullptr));
  ASSERT_TRUE(port.write("again"));
  // An exact match also proves that the refused "lost" was not kept and sent after the reopening.
  EXPECT_EQ(pty.drain(), "again");
}

}  // namespace
}  // namespace rqvel
