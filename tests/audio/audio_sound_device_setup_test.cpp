// The sound device dialog's logic: lists in both styles, choices, level range, OK.
#include <gtest/gtest.h>

#include "audio/sound_device_setup.h"

namespace rqvel {
namespace {

using Items = std::vector<std::string>;

// Device 1 lacks the 48 kHz mono 16-bit format and is not listed.
const std::vector<DeviceEntry> kInputs{{0, "Card A"}, {2, "Card C"}, {3, "Card D"}};
// The jump from 0 to 3 makes list positions and device numbers differ: position 1 here is device
// 3. Position 2, one past the last card, is the default entry.
const std::vector<DeviceEntry> kOutputs{{0, "Card A"}, {3, "Card D"}};

// In this style the selection is the position of the stored number in the list. Number 2 sits at
// position 1, 3 at position 2, and -1 stands for the default entry, which comes last at position
// 3. Numbers 1 and 9 are not listed and select nothing (-1) instead of falling back to the
// default.
TEST(AudioSoundDeviceSetupTest, NumberStyleListsWithLeadingBlankAndSelectsByNumber) {
  struct Case {
    int storedId;
    int expectSelection;
  } cases[] = {{2, 1}, {3, 2}, {-1, 3}, {1, -1}, {9, -1}};
  for (const Case& c : cases) {
    AudioSettings s;
    s.audioDeviceByNumber = 1;
    s.inputDeviceId = c.storedId;
    SoundDeviceSetup setup(s, kInputs, kOutputs);
    EXPECT_TRUE(setup.byNumberChecked());
    EXPECT_EQ(setup.inputItems(), (Items{" Card A", " Card C", " Card D", " Default Device"}));
    EXPECT_EQ(setup.inputSelection(), c.expectSelection) << c.storedId;
  }
}

// The arguments of the select calls are list positions. Input position 1 is device 2, and output
// position 2 lies past the two cards, so it is the default and becomes -1. The settings start in
// the number style, which is where the leading blank of the stored names comes from.
TEST(AudioSoundDeviceSetupTest, ChoosingTheItemAfterASkippedDeviceStoresItsRealNumber) {
  AudioSettings s;
  s.inputDeviceId = 0;
  s.outputDeviceId = 0;
  SoundDeviceSetup setup(s, kInputs, kOutputs);
  setup.selectInput(1);
  EXPECT_EQ(s.inputDeviceName, " Card C");  // stored at once, as listed
  setup.selectOutput(2);
  EXPECT_EQ(s.outputDeviceName, " Default Device");
  EXPECT_EQ(s.inputDeviceId, 0);  // numbers only change on OK
  setup.accept();
  EXPECT_EQ(s.inputDeviceId, 2);
  EXPECT_EQ(s.outputDeviceId, -1);
}

// As a position, -1 means no selection; as a stored number it means the default device. Copying
// one into the other would silently move the user to the default device, so accept() has to keep
// the old number.
TEST(AudioSoundDeviceSetupTest, WithoutSelectionOkLeavesTheNumber) {
  AudioSettings s;
  s.inputDeviceId = 1;  // not listed: nothing selected
  SoundDeviceSetup setup(s, kInputs, kOutputs);
  ASSERT_EQ(setup.inputSelection(), -1);
  setup.accept();
  EXPECT_EQ(s.inputDeviceId, 1);
}

// The selection is the device the station opens for the stored name.
TEST(AudioSoundDeviceSetupTest, NameStyleSelectsTheDeviceTheNameFindsElseDefault) {
  // Case is ignored and a part of a name is enough if it fits one device: "rd C" occurs only in
  // "Card C". "Card" fits all three and is ambiguous, and the leading blank of " Card D" occurs in
  // no listed name, so both give the default at position 3.
  struct Case {
    std::string stored;
    int expectSelection;
  } cases[] = {{"Card D", 2}, {" Card D", 3}, {"card d", 2}, {"rd C", 1}, {"Card", 3}, {"", 3}};
  for (const Case& c : cases) {
    AudioSettings s;
    s.audioDeviceByNumber = 0;
    s.inputDeviceName = c.stored;
    // A number that differs from most of the selections, so a write by accept() would show: "rd C"
    // selects device 2, which would replace the 3.
    s.inputDeviceId = 3;
    SoundDeviceSetup setup(s, kInputs, kOutputs);
    EXPECT_EQ(setup.inputItems(), (Items{"Card A", "Card C", "Card D", "Default Device"}));
    EXPECT_EQ(setup.inputSelection(), c.expectSelection) << c.stored;
    setup.accept();
    EXPECT_EQ(s.inputDeviceId, 3);  // the name style never touches numbers
  }
}

// Each style selects from its own stored field: the name style from the name, the number style
// from the number. selectInput() changes only the name at once, so the number is still 2 after
// both toggles and leads back to position 1.
TEST(AudioSoundDeviceSetupTest, ToggleRebuildsInTheOtherStyleAndBack) {
  AudioSettings s;
  s.inputDeviceId = 2;
  SoundDeviceSetup setup(s, kInputs, kOutputs);
  setup.selectInput(1);  // " Card C": matches no name in the name style
  setup.toggleByNumber();
  EXPECT_EQ(s.audioDeviceByNumber, 0);
  EXPECT_EQ(setup.inputItems().back(), "Default Device");
  EXPECT_EQ(setup.inputSelection(), 3);
  setup.toggleByNumber();
  EXPECT_EQ(s.audioDeviceByNumber, 1);
  EXPECT_EQ(setup.inputItems(), (Items{" Card A", " Card C", " Card D", " Default Device"}));
  EXPECT_EQ(setup.inputSelection(), 1);
}

// Of the 60 devices, 0 to 49 are listed and the default entry follows at position 50, which makes
// 51 items. The cap must not push the default entry out.
TEST(AudioSoundDeviceSetupTest, AtMostFiftyDevicesInTheNumberStyle) {
  std::vector<DeviceEntry> many;
  for (int i = 0; i < 60; ++i) many.push_back({i, "Card " + std::to_string(i)});
  AudioSettings s;
  SoundDeviceSetup setup(s, many, many);
  ASSERT_EQ(setup.inputItems().size(), 51u);
  EXPECT_EQ(setup.inputItems()[49], " Card 49");
  EXPECT_EQ(setup.inputItems()[50], " Default Device");
}

TEST(AudioSoundDeviceSetupTest, LevelAcceptsThirtyToNinetyAndRestoresOtherwise) {
  struct Case {
    const char* typed;
    double expectLevel;
    const char* expectShown;
  } cases[] = {{"95", 75.0, "75"}, {"25", 75.0, "75"}, {"30", 30.0, "30"}, {"90", 90.0, "90"},
               {"abc", 75.0, "75"}, {"45.5", 45.5, "45.5"}, {"", 75.0, "75"},
               // a number read from the start of the text: the edit shows the number stored
               {"50abc", 50.0, "50"}, {"060", 60.0, "60"}, {" 45.50", 45.5, "45.5"}, {"6e1", 60.0, "60"}};
  for (const Case& c : cases) {
    AudioSettings s;
    s.txLevelPercent = 75.0;
    SoundDeviceSetup setup(s, kInputs, kOutputs);
    EXPECT_EQ(setup.commitLevelText(c.typed), std::optional<std::string>(c.expectShown)) << c.typed;
    EXPECT_EQ(s.txLevelPercent, c.expectLevel) << c.typed;
  }
}

// Rounding goes to the nearest whole number, so 75.5 gives "76" and 30.2 gives "30". Seven digits
// still fit; nine digits, or a minus sign with eight, give no text. The cases do not fix the exact
// limit in between.
TEST(AudioSoundDeviceSetupTest, LevelIsShownAsWholeDigitsOrNotAtAllWhenTooLarge) {
  struct Case {
    double level;
    std::optional<std::string> shown;
  } cases[] = {{75.0, "75"}, {75.5, "76"}, {30.2, "30"}, {9999999.0, "9999999"}, {1.0e8, std::nullopt}, {-1.0e7, std::nullopt}};
  for (const Case& c : cases) {
    AudioSettings s;
    s.txLevelPercent = c.level;
    SoundDeviceSetup setup(s, kInputs, kOutputs);
    EXPECT_EQ(setup.levelText(), c.shown) << c.level;
  }
}

// Both boxes are read from the one stored number, 1 for the microphone and 0 for the line input,
// so setting one clears the other.
TEST(AudioSoundDeviceSetupTest, InputSourceBoxesAreExclusive) {
  AudioSettings s;
  s.inputSource = 1;
  SoundDeviceSetup setup(s, kInputs, kOutputs);
  EXPECT_TRUE(setup.micInChecked());
  EXPECT_FALSE(setup.lineInChecked());
  setup.setInputSource(0);
  EXPECT_EQ(s.inputSource, 0);
  EXPECT_TRUE(setup.lineInChecked());
  EXPECT_FALSE(setup.micInChecked());
}

TEST(AudioSoundDeviceSetupTest, AnotherBackendBringsItsDevicesAndABadOneChangesNothing) {
  AudioSettings s;
  s.audioDeviceByNumber = 1;
  SoundDeviceSetup setup(s, kInputs, kOutputs);
  setup.setAudioSpec("portaudio");
  std::string error;
  // A refused spec has to leave the old spec and lists in place. The four items checked below are
  // the three input cards and the default entry.
  EXPECT_FALSE(setup.chooseAudioSpec("loopback:snr=oops", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(setup.audioSpec(), "portaudio");
  EXPECT_EQ(setup.inputItems().size(), 4u);

  // The error text of the failed call may still be in the string, so success is read from the
  // return value alone.
  ASSERT_TRUE(setup.chooseAudioSpec("loopback:snr=20", error)) << error;
  EXPECT_EQ(setup.audioSpec(), "loopback:snr=20");
  EXPECT_EQ(setup.inputItems(), (Items{" Loopback", " Default Device"}));
  EXPECT_EQ(setup.outputItems(), (Items{" Loopback", " Default Device"}));
}

}  // namespace
}  // namespace rqvel
