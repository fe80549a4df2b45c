#include "settings_fields.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "modem/mode_table.h"
#include "radio/radio_models.h"

namespace rqvel {
namespace {

// Accepts the text only when from_chars consumes all of it: "-1" passes, while "12x", " 12", "+5",
// an empty text and a number too large for long give nullopt.
std::optional<long> wholeNumber(std::string_view text) {
  long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> realNumber(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  // strtod needs a terminated string, which a string_view does not promise, hence the copy. It
  // stops at the first character it cannot use, so for "45.5x" end falls short of the copy's end
  // and the text is refused.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// The BAUD macro repeats these speeds in its help text, so a change here is needed there too.
constexpr std::array<int, 10> kBauds = {0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 240000};
// The position in this array is the framingMode value.
constexpr std::array<std::string_view, 4> kFramings = {"SYNC_NOE", "SYNC_EOM", "ASYNC_EOM", "FS1052_BRD"};

bool isBaud(long v) {
  for (int b : kBauds)
    if (b == v) return true;
  return false;
}

// Names (modes, framings, radios, PTT methods) are taken in any case, as rqvel-modem takes them.
std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// strnlen stops at the slot's size, so a slot filled to its last byte without a terminator is
// still read within its bounds.
std::string textSlot(const char* slot, std::size_t size) { return std::string(slot, strnlen(slot, size)); }

bool setTextSlot(char* slot, std::size_t size, std::string_view text) {
  // One byte is kept for the terminator: a 50-byte slot takes 49 characters and refuses 50.
  // Clearing the whole slot before copying removes the tail of a longer earlier name.
  if (text.size() >= size) return false;
  std::memset(slot, 0, size);
  std::memcpy(slot, text.data(), text.size());
  return true;
}

// Field accessors for the shapes that repeat: a flag, a number in a range.
template <int32_t StationSettings::*Field>
std::string showInt(const StationSettings& s) {
  return std::to_string(s.*Field);
}

// The member is a template argument, so each field gets its own function with the signature the
// table expects. The parsed number is tested for presence before it is compared.
template <int32_t StationSettings::*Field>
bool setFlag(StationSettings& s, std::string_view text) {
  const auto v = wholeNumber(text);
  if (!v || (*v != 0 && *v != 1)) return false;
  s.*Field = static_cast<int32_t>(*v);
  return true;
}

// Both bounds are inclusive, and they are compared while the value is still a long, ahead of the
// cast to int32_t.
template <int32_t StationSettings::*Field, long Low, long High>
bool setRange(StationSettings& s, std::string_view text) {
  const auto v = wholeNumber(text);
  if (!v || *v < Low || *v > High) return false;
  s.*Field = static_cast<int32_t>(*v);
  return true;
}

template <int32_t StationSettings::*Field>
bool setBaud(StationSettings& s, std::string_view text) {
  const auto v = wholeNumber(text);
  if (!v || !isBaud(*v)) return false;
  s.*Field = static_cast<int32_t>(*v);
  return true;
}

// #name turns the member's identifier into the field name, so renaming the member also renames the
// field users type.
#define FLAG(name) SettingsField{#name, "0 or 1", showInt<&StationSettings::name>, setFlag<&StationSettings::name>}
// The bounds serve for both the check and the help text: 0 and 255 become "0..255" by joining the
// string literals.
#define RANGE(name, lo, hi) \
  SettingsField{#name, #lo ".." #hi, showInt<&StationSettings::name>, setRange<&StationSettings::name, lo, hi>}
#define BAUD(name)                                                                                                    \
  SettingsField{#name, "0 (port not used), 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 or 240000",          \
                showInt<&StationSettings::name>, setBaud<&StationSettings::name>}

const SettingsField kFields[] = {
    RANGE(catPort, 0, 255),
    FLAG(duplex),
    {"framingMode", "SYNC_NOE, SYNC_EOM, ASYNC_EOM, FS1052_BRD or 0..3",
     [](const StationSettings& s) {
       const int mode = effectiveFramingMode(s);
       return std::to_string(s.framingMode) + " (" + std::string(kFramings[mode]) + ")";
     },
     [](StationSettings& s, std::string_view text) {
       const std::string name = upperCase(text);
       for (int i = 0; i < 4; ++i)
         if (kFramings[i] == name) return s.framingMode = i, true;
       const auto v = wholeNumber(text);
       if (!v || *v < 0 || *v > 3) return false;
       s.framingMode = static_cast<int32_t>(*v);
       return true;
     }},
    {"dataRateMode", "a mode code 75S .. 4800U (75S 75L 150S 150L 300S 300L 600S 600L 1200S 1200L 2400S 2400L 2400V 4800U) or 0..13",
     [](const StationSettings& s) {
       const int mode = s.dataRateMode;
       return std::to_string(mode) + (isDataMode(mode) ? " (" + std::string(modeParams(mode).code) + ")" : "");
     },
     [](StationSettings& s, std::string_view text) {
       const std::string code = upperCase(text);
       int mode = modeFromCode(code.c_str());
       if (mode < 0) {
         const auto v = wholeNumber(text);
         mode = v ? static_cast<int>(*v) : -1;
       }
       if (!isDataMode(mode)) return false;
       s.dataRateMode = mode;
       return true;
     }},
    {"radioModel", "a radio name of the RIG list (NONE, ICOM, FT817, ..., HAMLIB) or its code",
     [](const StationSettings& s) {
       return std::to_string(s.radioModel) + " (" + std::string(radioModelShownText(s.radioModel)) + ")";
     },
     [](StationSettings& s, std::string_view text) {
       const RadioModel* model = findRadioModelByText(upperCase(text));
       if (!model) {
         const auto v = wholeNumber(text);
         if (v) model = findRadioModel(static_cast<int>(*v));
       }
       if (!model) return false;
       // As the RIG selector does: the model brings its CAT port parameters.
       s.radioModel = model->code;
       s.catParity = model->parity;
       s.catDataBits = static_cast<uint8_t>(model->dataBits);
       s.catStopBits = static_cast<uint8_t>(model->stopBits);
       s.catBaud = model->baud;
       s.catHandshake = model->handshake;
       return true;
     }},
    {"catFraming", "8N1, 8N2, 8O1, 8O2, 7E1, 7E2, 7O1 or 7O2",
     [](const StationSettings& s) { return catFramingText(s.catDataBits, s.catParity, s.catStopBits); },
     [](StationSettings& s, std::string_view given) {
       const std::string text = upperCase(given);
       if (text.size() != 3) return false;
       const int bits = text[0] - '0', stop = text[2] - '0';
       if (catFramingText(bits, text[1], stop) != text) return false;
       s.catDataBits = static_cast<uint8_t>(bits);
       s.catParity = text[1];
       s.catStopBits = static_cast<uint8_t>(stop);
       return true;
     }},
    BAUD(catBaud),
    RANGE(catHandshake, 0, 2),
    FLAG(dtrRtsPtt),
    FLAG(catLinePower),
    FLAG(hexView),
    FLAG(displayOnEom),
    {"carrierHz", "1800, 1650 or 1500", showInt<&StationSettings::carrierHz>,
     [](StationSettings& s, std::string_view text) {
       const auto v = wholeNumber(text);
       if (!v || (*v != 1800 && *v != 1650 && *v != 1500)) return false;
       s.carrierHz = static_cast<int32_t>(*v);
       return true;
     }},
    RANGE(inputDeviceId, -1, 255),
    RANGE(outputDeviceId, -1, 255),
    RANGE(inputSource, 0, 1),
    FLAG(fifoView),
    FLAG(addTodz),
    FLAG(saveOnEom),
    FLAG(saveOnSend),
    {"txLevelPercent", "30..90",
     [](const StationSettings& s) {
       char text[32];
       std::snprintf(text, sizeof text, "%g", s.txLevelPercent);
       return std::string(text);
     },
     [](StationSettings& s, std::string_view text) {
       const auto v = realNumber(text);
       if (!v || *v < 30.0 || *v > 90.0) return false;
       s.txLevelPercent = *v;
       return true;
     }},
    FLAG(clearOnSend),
    FLAG(insertTodz),
    {"inputDeviceName", "a sound card name of up to 49 characters",
     [](const StationSettings& s) { return textSlot(s.inputDeviceName, sizeof s.inputDeviceName); },
     [](StationSettings& s, std::string_view text) { return setTextSlot(s.inputDeviceName, sizeof s.inputDeviceName, text); }},
    {"outputDeviceName", "a sound card name of up to 49 characters",
     [](const StationSettings& s) { return textSlot(s.outputDeviceName, sizeof s.outputDeviceName); },
     [](StationSettings& s, std::string_view text) { return setTextSlot(s.outputDeviceName, sizeof s.outputDeviceName, text); }},
    FLAG(audioDeviceByNumber),
    RANGE(dataPort, 0, 255),
    BAUD(dataBaud),
    FLAG(transMode),
    FLAG(ronMode),
    {"pttMethod", "CAT ONLY, RS232, CAT&RS232, EXTERNAL, HAMLIB or 0..4",
     [](const StationSettings& s) {
       return std::to_string(s.pttMethod) + " (" + std::string(pttMethodText(s.pttMethod)) + ")";
     },
     [](StationSettings& s, std::string_view text) {
       int method = pttMethodFromText(upperCase(text));
       if (method < 0) {
         const auto v = wholeNumber(text);
         method = (v && *v >= 0 && *v <= 4) ? static_cast<int>(*v) : -1;
       }
       if (method < 0) return false;
       s.pttMethod = method;
       return true;
     }},
    FLAG(viewFile),
    FLAG(smallFont),
    FLAG(userFont),
    FLAG(eomAlarm),
    FLAG(dropSingleFile),
    FLAG(rulerVisible),
    FLAG(rulerMark69),
    FLAG(configHidden),
    FLAG(dataPortRtsCts),
    FLAG(touchKeyboardAtStart),
    FLAG(berAutoReset),
    RANGE(berThreshold, 100, 5000),
    FLAG(mmiCli),
    {"squelch", "0 or 1 (sets squelchThreshold with squelchHigh)", showInt<&StationSettings::squelch>,
     [](StationSettings& s, std::string_view text) {
       if (!setFlag<&StationSettings::squelch>(s, text)) return false;
       s.squelchThreshold = s.squelch == 1 ? (s.squelchHigh == 1 ? 10.0f : 9.0f) : 8.0f;
       return true;
     }},
    {"squelchHigh", "0 or 1 (sets squelchThreshold with squelch)", showInt<&StationSettings::squelchHigh>,
     [](StationSettings& s, std::string_view text) {
       if (!setFlag<&StationSettings::squelchHigh>(s, text)) return false;
       s.squelchThreshold = s.squelch == 1 ? (s.squelchHigh == 1 ? 10.0f : 9.0f) : 8.0f;
       return true;
     }},
    FLAG(pmag),
    FLAG(agcEnabled),
    FLAG(eventPaneShown),
    FLAG(eightPskDisplay),
    {"displayScale", "250, 500, 750, 1000, 1250, 1500, 2000, 3000, 4000 or 5000",
     showInt<&StationSettings::displayScale>,
     [](StationSettings& s, std::string_view text) {
       const auto v = wholeNumber(text);
       for (long scale : {250L, 500L, 750L, 1000L, 1250L, 1500L, 2000L, 3000L, 4000L, 5000L})
         if (v && *v == scale) return s.displayScale = static_cast<int32_t>(scale), true;
       return false;
     }},
    {"display", "P, E or B: which rings the constellation shows",
     [](const StationSettings& s) { return std::string(s.displayE == 1 ? "E" : s.displayB == 1 ? "B" : "P"); },
     [](StationSettings& s, std::string_view given) {
       const std::string text = upperCase(given);
       if (text != "P" && text != "E" && text != "B") return false;
       s.displayP = text == "P";
       s.displayE = text == "E";
       s.displayB = text == "B";
       return true;
     }},
    FLAG(displayK),
    FLAG(displaySmall),
};

#undef FLAG
#undef RANGE
#undef BAUD

}  // namespace

std::span<const SettingsField> settingsFields() { return kFields; }

// The comparison is exact and case-sensitive; null means an unknown name. The pointer refers to
// the static table and stays valid.
const SettingsField* findSettingsField(std::string_view name) {
  for (const SettingsField& field : kFields)
    if (field.name == name) return &field;
  return nullptr;
}

bool appliedBeforeOtherFields(std::string_view name) { return name == "radioModel"; }

std::string unknownSettingsFieldText(std::string_view name) {
  return "unknown field \"" + std::string(name) + "\" (rqvel config --help lists them)";
}

std::string refusedSettingsValueText(const SettingsField& field, std::string_view value) {
  return std::string(field.name) + "=\"" + std::string(value) + "\" refused: " + std::string(field.name) + " takes " +
         std::string(field.valid);
}

}  // namespace rqvel
