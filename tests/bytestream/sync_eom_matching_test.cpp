/*
 * Follows the end-of-message pattern from single decoded bytes to finished text. On the raw side a
 * matcher withholds bytes that may begin the pattern until the next ones decide, and a buffer
 * hands bytes on in groups of 21. On the text side the scanners and the cut rule look for the same
 * pattern with the bits of each byte mirrored, so raw 4B 65 A5 B2 reads D2 A6 A5 4D there. Each
 * test builds its own objects and collects their output in local variables, so no state passes
 * between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostport/bytestream/bit_reverse.h"
#include "hostport/bytestream/eom_byte_matcher.h"
#include "hostport/bytestream/eom_patterns.h"
#include "hostport/bytestream/sync_group_buffer.h"

namespace rqvel {
namespace {

// One run of the matcher from a fresh start. In each row the delivered bytes, the held bytes and
// four for each pattern found add up to the input: "HeldWhileUndecided" has 1 + 2 + 0 = 3. A new
// row that breaks this sum has lost or doubled a byte.
struct MatchCase {
  // Also becomes the name of the generated test, so it must be unique in the table and hold only
  // letters and digits.
  const char* name;
  EomVariant variant;
  std::vector<uint8_t> in;
  std::vector<uint8_t> delivered;
  int eoms;
  int held;
};

class EomByteMatcherCases : public ::testing::TestWithParam<MatchCase> {};

TEST_P(EomByteMatcherCases, DeliversAndDetects) {
  const MatchCase& c = GetParam();
  std::vector<uint8_t> out;
  int eoms = 0;
  EomByteMatcher m(c.variant, [&](uint8_t b) { out.push_back(b); }, [&] { ++eoms; });
  for (uint8_t b : c.in) m.step(b);
  EXPECT_EQ(out, c.delivered);
  EXPECT_EQ(eoms, c.eoms);
  EXPECT_EQ(m.held(), c.held);
}

// In "RestartInsideBrokenPattern" 4B 65 is held until the second 4B breaks the match. The two held
// bytes are released, and that 4B begins a new attempt, which 65 A5 B2 completes. Dropping it as a
// mere mismatch would miss the pattern. The transparent variant also takes 00 as the fourth byte,
// where SyncEom releases all four as data.
INSTANTIATE_TEST_SUITE_P(
    Table, EomByteMatcherCases,
    ::testing::Values(
        MatchCase{"PatternAfterData", EomVariant::SyncEom, {0x41, 0x4B, 0x65, 0xA5, 0xB2}, {0x41}, 1, 0},
        MatchCase{"BrokenAfterTwo", EomVariant::SyncEom, {0x4B, 0x65, 0x41}, {0x4B, 0x65, 0x41}, 0, 0},
        MatchCase{"BrokenAfterOne", EomVariant::SyncEom, {0x4B, 0x41}, {0x4B, 0x41}, 0, 0},
        MatchCase{"BrokenAfterThreeReleasesAll", EomVariant::SyncEom, {0x4B, 0x65, 0xA5, 0x41}, {0x4B, 0x65, 0xA5, 0x41}, 0, 0},
        MatchCase{"HeldWhileUndecided", EomVariant::SyncEom, {0x10, 0x4B, 0x65}, {0x10}, 0, 2},
        MatchCase{"DoubleStartNoDuplicate", EomVariant::SyncEom, {0x4B, 0x4B, 0x41}, {0x4B, 0x4B, 0x41}, 0, 0},
        MatchCase{"PatternBehindDataByte4B", EomVariant::SyncEom, {0x4B, 0x4B, 0x65, 0xA5, 0xB2}, {0x4B}, 1, 0},
        MatchCase{"RestartInsideBrokenPattern", EomVariant::SyncEom, {0x4B, 0x65, 0x4B, 0x65, 0xA5, 0xB2}, {0x4B, 0x65}, 1, 0},
        MatchCase{"ZeroEndsOnlyTransparent", EomVariant::SyncEom, {0x4B, 0x65, 0xA5, 0x00}, {0x4B, 0x65, 0xA5, 0x00}, 0, 0},
        MatchCase{"TransparentZero", EomVariant::Transparent, {0x4B, 0x65, 0xA5, 0x00, 0x33}, {0x33}, 1, 0},
        MatchCase{"TransparentB2", EomVariant::Transparent, {0x4B, 0x65, 0xA5, 0xB2}, {}, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The 21st byte triggers the output of the whole group. flush() hands on a shorter tail, here one
// byte, and on an empty buffer does nothing, so the total stays at 22 after the second call.
TEST(SyncGroupBuffer, HandsOnGroupsOf21AndFlushesTheTail) {
  std::vector<uint8_t> out;
  SyncGroupBuffer g([&](uint8_t b) { out.push_back(b); });
  for (int i = 0; i < 20; ++i) g.put(static_cast<uint8_t>(i));
  EXPECT_TRUE(out.empty());
  g.put(20);
  ASSERT_EQ(out.size(), 21u);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(out[i], i);
  g.put(99);
  g.flush();
  EXPECT_EQ(out.back(), 99);
  EXPECT_EQ(g.count(), 0);
  g.flush();
  EXPECT_EQ(out.size(), 22u);
}

// The byte 200 is put in while the group of 21 is still being handed out. It must start the next
// group: 21 bytes come out and one waits. If the buffer cleared its count only after the output
// loop, the new byte would vanish.
TEST(SyncGroupBuffer, ByteArrivingFromInsideTheOutputIsNotLost) {
  std::vector<uint8_t> out;
  SyncGroupBuffer* self = nullptr;
  SyncGroupBuffer g([&](uint8_t b) {
    out.push_back(b);
    if (b == 5) self->put(200);  // e.g. a reset that lets the decoder run on
  });
  self = &g;
  for (int i = 0; i < 21; ++i) g.put(static_cast<uint8_t>(i));
  EXPECT_EQ(out.size(), 21u);
  EXPECT_EQ(g.count(), 1);
}

TEST(BitReverse, MirrorsEveryBit) {
  EXPECT_EQ(reverseBits(0x01), 0x80);
  EXPECT_EQ(reverseBits(0x4B), 0xD2);
  EXPECT_EQ(reverseBits(0x65), 0xA6);
  // Mirroring twice gives the byte back, but a function that changed nothing would pass this too,
  // so the fixed values above are needed: 4B is 0100 1011 and becomes 1101 0010, D2.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(reverseBits(reverseBits(static_cast<uint8_t>(b))), b);
}

// The stronger finding has to win over a fragment inside it. 69 5A is the text "iZ", only Partial
// by itself, but followed by 9B it is reported as Hardware.
TEST(EomPatterns, DisplayPathFindingsInOrder) {
  struct Row {
    std::string text;
    EomMatch expected;
  };
  const Row rows[] = {
      {"hello", EomMatch::None},
      {"ab\x69\x5A\x9B", EomMatch::Hardware},
      {"x\xD2\xA6\xA5", EomMatch::Full},
      {"\xDA\x4B\x13", EomMatch::Full},
      {"text\xD2\x5A", EomMatch::D25A},
      {"iZ", EomMatch::Partial},
      {"\xA6\xA5", EomMatch::Partial},
      {"\xD2\x52", EomMatch::Partial},
  };
  for (const Row& r : rows) EXPECT_EQ(scanDisplayEom(r.text), r.expected) << r.text;
}
// The data port scan sets separate flags, and one pattern can raise all three. It is stricter than
// the display scan: A6 A5 alone is Partial there and nothing here.
TEST(EomPatterns, DataPortPathAndRemoval) {
  const DataPortEomScan a = scanDataPortEom("abc\x69\x5A\x9B");
  EXPECT_TRUE(a.hardware && a.full && a.partial);
  const DataPortEomScan b = scanDataPortEom("abc\xA6\xA5");
  EXPECT_FALSE(b.hardware || b.full || b.partial);
  // Holds two full forms and a bare fragment. The longer form has to be removed first: taking D2
  // 5A out of D2 5A 9B would leave a stray 9B in the text.
  std::string t = "one\xD2\xA6\xA5two\xD2\x5A\x9B\xD2\x5A";
  removeEomPatterns(t);
  EXPECT_EQ(t, "onetwo");
}

// The one end-of-message rule of every delivery path: full forms end an ASYNC_EOM message
// where they stand; a fragment only as a damaged pattern, behind the data's end, after which
// only zeros came; anywhere else every byte is data.
TEST(EomPatterns, WhereTheMessageEnds) {
  using namespace std::string_literals;
  struct Row {
    // The rows use the s suffix because a plain literal would be cut at its first NUL when turned
    // into a string.
    std::string text;
    FramingMode framing;
    bool dataEnded;
    EomMatch kind;
    // Bytes of the message before the cut, without the dropped terminator: "hello", a NUL and the
    // pattern give 5. With "nul" and two NULs it is 4, since only the last NUL is the terminator.
    size_t length;
  };
  // Some rows differ in one condition only. 69 5A behind the NUL is no end while data may still
  // come, cuts at 4 once the data has ended, and is data again when other text follows it.
  const Row rows[] = {
      // Full forms, with the transmitter's NUL terminator in front of them dropped.
      {"hello\0\x69\x5A\x9B"s, ASYNC_EOM, false, EomMatch::Hardware, 5},
      {"hello\0\0\xDA\x4B\x13"s, ASYNC_EOM, false, EomMatch::Full, 5},  // padded frames
      {"nul\0\0\x69\x5A\x9B"s, ASYNC_EOM, false, EomMatch::Hardware, 4},  // the data's own NUL stays
      {"x\0\xD2\x5A\x9B tail"s, ASYNC_EOM, false, EomMatch::Full, 1},
      {"abc\xD2\xA6\xA5"s, ASYNC_EOM, false, EomMatch::Full, 3},
      // "iZ" and other fragments inside the data are data, also when the data then ends.
      {"say iZ twice iZ"s, ASYNC_EOM, false, EomMatch::None, 0},
      {"say iZ\0"s, ASYNC_EOM, true, EomMatch::None, 0},
      {"\xD2\x5A in the middle \0"s, ASYNC_EOM, true, EomMatch::None, 0},
      // A damaged pattern behind the terminator, with only zeros after it.
      {"text\0\x69\x5A"s, ASYNC_EOM, false, EomMatch::None, 0},
      {"text\0\x69\x5A"s, ASYNC_EOM, true, EomMatch::Partial, 4},
      {"text\0\xD2\x5A\x1B\0"s, ASYNC_EOM, true, EomMatch::D25A, 4},
      {"text\0\x69\x5A more"s, ASYNC_EOM, true, EomMatch::None, 0},
      // SYNC_EOM: the raw matcher finds the pattern; the text only shows one it missed.
      {"abc\xD2\xA6\xA5\x11"s + std::string(22, '\0'), SYNC_EOM, true, EomMatch::Full, 3},
      {"abc\xD2\xA6"s + std::string(22, '\0'), SYNC_EOM, true, EomMatch::Partial, 3},
      {"abc\xD2\xA6\xA5 more"s, SYNC_EOM, false, EomMatch::None, 0},
      {"say iZ"s + std::string(22, '\0'), SYNC_EOM, true, EomMatch::None, 0},
      // SYNC_NOE sends no pattern at all.
      {"\x69\x5A\x9B\0"s, SYNC_NOE, true, EomMatch::None, 0},
  };
  for (const Row& r : rows) {
    const EomCut cut = findEomCut(r.text, r.framing, r.dataEnded);
    EXPECT_EQ(cut.kind, r.kind) << ::testing::PrintToString(r.text);
    // The length is compared only when a cut was found; the 0 in the None rows is a filler and is
    // not checked.
    if (cut.found()) {
      EXPECT_EQ(cut.messageLength, r.length) << ::testing::PrintToString(r.text);
    }
  }
}

}  // namespace
}  // namespace rqvel
