/*
 * Holds the fixed tables of radio models, selector texts and PTT texts, with the lookups over
 * them. A stored code or a selector text is resolved by a linear search to an entry of kModels,
 * from which the caller takes the CAT port parameters. The selector's order is a second table
 * joined to the first by text alone, so a name has to be spelled the same in both. The tables are
 * constants with static storage, so the pointers, spans and views handed out stay valid for the
 * whole run.
 */
#include "radio_models.h"

namespace rqvel {
namespace {

// The codes have gaps (3, 7 and 10 to 12 are absent), so a code is not an index into this table
// and has to be searched for. Entries with offered false, such as CODAN, are missing from
// kOfferedOrder but are still found by code or by text, which lets a stored setting keep working.
constexpr RadioModel kModels[] = {
    {0, "NONE", true, 9600, 8, 'N', 1, 0},
    {1, "B2050", true, 9600, 8, 'N', 1, 1},
    {2, "CODAN", false, 9600, 8, 'N', 1, 2},
    {4, "DX-SR8", true, 9600, 8, 'N', 1, 0},
    {5, "FLEX", true, 9600, 8, 'N', 2, 0},
    {6, "FT817", true, 38400, 8, 'N', 2, 0},
    {8, "FT890", true, 4800, 8, 'N', 2, 0},
    {9, "FT2000", true, 38400, 8, 'N', 2, 0},
    {13, "ICOM", true, 19200, 8, 'N', 1, 0},
    {14, "ICOM_DV1", true, 19200, 8, 'N', 1, 0},
    {15, "ICOM_DV2", true, 19200, 8, 'N', 1, 0},
    {16, "IC703_DV", true, 19200, 8, 'N', 1, 0},
    {17, "IC7100_DV", true, 19200, 8, 'N', 1, 0},
    {18, "IC7200_DV", true, 19200, 8, 'N', 1, 0},
    {19, "IC7410_DV1", true, 19200, 8, 'N', 1, 0},
    {20, "IC7600_DV1", true, 19200, 8, 'N', 1, 0},
    {21, "IC9100_DV1", true, 19200, 8, 'N', 1, 0},
    {22, "IC7410_DV2", true, 19200, 8, 'N', 1, 0},
    {23, "IC7600_DV2", true, 19200, 8, 'N', 1, 0},
    {24, "IC9100_DV2", true, 19200, 8, 'N', 1, 0},
    {25, "ICOMNMEA", true, 4800, 8, 'N', 1, 0},
    {26, "JSB176", true, 1200, 8, 'N', 1, 0},
    {27, "JSB196", true, 9600, 8, 'N', 1, 0},
    {28, "JST245", true, 4800, 8, 'N', 1, 0},
    {29, "K3_DV", true, 38400, 8, 'N', 1, 0},
    {30, "KNWD450", true, 4800, 8, 'N', 2, 0},
    {31, "KNWD480", true, 9600, 8, 'N', 2, 0},
    {32, "KNWD590", true, 9600, 8, 'N', 2, 0},
    {33, "MICOM", true, 9600, 8, 'O', 1, 0},
    {37, "SIENNA", true, 9600, 8, 'N', 1, 0},
    {38, "SIENNA_DV1", true, 9600, 8, 'N', 1, 0},
    {39, "SIENNA_DV2", true, 9600, 8, 'N', 1, 0},
    {40, "TT538", true, 57600, 8, 'N', 1, 2},
    {41, "TT538_DV", true, 57600, 8, 'N', 1, 2},
    {42, "TT563", true, 19200, 8, 'N', 1, 0},
    {43, "TT564", true, 19200, 8, 'N', 1, 0},
    {44, "TT586", true, 19200, 8, 'N', 1, 0},
    {45, "TT588", true, 57600, 8, 'N', 1, 2},
    {46, "TT588_DV", true, 57600, 8, 'N', 1, 2},
    {47, "TT599", true, 57600, 8, 'N', 1, 1},
    {48, "TK90", true, 9600, 8, 'N', 1, 0},
    {49, "TK90J2B", true, 9600, 8, 'N', 1, 0},
    {50, "TK90J2B_DV", true, 9600, 8, 'N', 1, 0},
    {53, "XK2100", true, 9600, 7, 'E', 1, 0},
    {54, "DATRON", true, 9600, 8, 'N', 1, 0},
    {55, "DATRON_DV", false, 9600, 8, 'N', 1, 0},
    {56, "PRC1099A", true, 9600, 8, 'N', 1, 0},
    {57, "FLEX6500DV", true, 9600, 8, 'N', 2, 0},
    {58, "FT450D", true, 4800, 8, 'N', 2, 0},
    {59, "FT450D_DV", true, 4800, 8, 'N', 2, 0},
    {60, "ICF8101_ALE", false, 38400, 8, 'N', 1, 0},
    {61, "ICF8101_DV1", true, 38400, 8, 'N', 1, 0},
    {62, "ICF8101_DV2", true, 38400, 8, 'N', 1, 0},
    {63, "ICF8101_DV3", true, 38400, 8, 'N', 1, 0},
    {64, "VEL-RADIO", true, 19200, 8, 'N', 1, 0},
    {65, "VEL-RADIO_HS", true, 19200, 8, 'N', 1, 2},
    {kHamlibModelCode, "HAMLIB", true, 9600, 8, 'N', 1, 0},
};

// This order is independent of the codes: VEL-RADIO, code 64, comes second. Nothing derives the
// list from the offered flag, so a newly offered model needs an entry here as well.
constexpr std::string_view kOfferedOrder[] = {
    "NONE",        "VEL-RADIO",   "VEL-RADIO_HS", "B2050",      "DATRON",     "DX-SR8",     "FLEX",
    "FLEX6500DV",  "FT450D",      "FT450D_DV",    "FT817",      "FT890",      "FT2000",     "ICOM",
    "ICOM_DV1",    "ICOM_DV2",    "IC703_DV",     "IC7100_DV",  "IC7200_DV",  "IC7410_DV1", "IC7410_DV2",
    "IC7600_DV1",  "IC7600_DV2",  "IC9100_DV1",   "IC9100_DV2", "ICF8101_DV1", "ICF8101_DV2", "ICF8101_DV3",
    "ICOMNMEA",    "JSB176",      "JSB196",       "JST245",     "K3_DV",      "KNWD450",    "KNWD480",
    "KNWD590",     "MICOM",       "PRC1099A",     "SIENNA",     "SIENNA_DV1", "SIENNA_DV2", "TK90",
    "TK90J2B",     "TK90J2B_DV",  "TT538",        "TT538_DV",   "TT563",      "TT564",      "TT586",
    "TT588",       "TT588_DV",    "TT599",        "XK2100",     "HAMLIB",
};

// Indexed by the PttMethod value, so the order must follow that enum.
constexpr std::string_view kPttTexts[] = {"CAT ONLY", "RS232", "CAT&RS232", "EXTERNAL", "HAMLIB"};

}  // namespace

std::span<const RadioModel> radioModelTable() { return kModels; }

const RadioModel* findRadioModel(int code) {
  for (const RadioModel& model : kModels) {
    if (model.code == code) return &model;
  }
  // A code in one of the gaps, such as 3, ends here; callers test for null.
  return nullptr;
}

const RadioModel* findRadioModelByText(std::string_view text) {
  for (const RadioModel& model : kModels) {
    if (model.text == text) return &model;
  }
  return nullptr;
}

std::span<const std::string_view> offeredRadioModelTexts() { return kOfferedOrder; }

std::string_view radioModelShownText(int code) {
  const RadioModel* model = findRadioModel(code);
  // Codes 3 and 13 both give "ICOM", so the shown text cannot be turned back into the stored code.
  return model ? model->text : std::string_view("ICOM");
}

std::string catFramingText(int dataBits, char parity, int stopBits) {
  const bool known = (dataBits == 8 && (parity == 'N' || parity == 'O')) || (dataBits == 7 && (parity == 'E' || parity == 'O'));
  if (!known || (stopBits != 1 && stopBits != 2)) return "";
  // The braces build the string from three characters: 7, 'E' and 1 give '7', 'E', '1', that is
  // "7E1". The casts are needed because '0' + dataBits is an int, which a braced list of char does
  // not accept.
  return std::string{static_cast<char>('0' + dataBits), parity, static_cast<char>('0' + stopBits)};
}

std::string_view pttMethodText(int method) {
  // The range is tested before the table is indexed, so -1 or 9 reads entry 3 and not memory
  // outside the table.
  return ((method >= 0 && method <= 2) || method == kPttHamlib) ? kPttTexts[method] : kPttTexts[3];
}

int pttMethodFromText(std::string_view text) {
  // The bound has to equal the number of entries in kPttTexts; the index found is itself the
  // method value.
  for (int i = 0; i < 5; ++i) {
    if (kPttTexts[i] == text) return i;
  }
  return -1;
}

}  // namespace rqvel
