#include "window_layout.h"

#include <algorithm>

namespace rqvel {
namespace {

using K = WidgetKind;
using A = Area;

// Rows of the Configure group, 13 dialog units apart.
constexpr int kBand = kWaterfallBandDlu;
constexpr int kC1 = 189 + kBand, kC2 = 202 + kBand, kC3 = 215 + kBand, kC4 = 228 + kBand, kC5 = 241 + kBand;

constexpr ControlSpec kControls[] = {
    // Header row
    {1, K::Button, "EXIT", {4, 3, 40, 13}, kFixed, A::Header},
    {1096, K::Field, "[LOCAL CONTROL ACTIVE] ", {100, 4, 160, 11}, kMoveHalfX, A::Header},

    // Receive group: status fields and display options down the left
    {kLabelIds + 0, K::Group, "Receive", {3, 18, 353, 160 + kBand}, kStretchX, A::Receive},
    {1084, K::Label, "MODE", {8, 29, 30, 8}, kFixed, A::Receive},
    {1001, K::Field, "NO DCD", {40, 27, 98, 11}, kFixed, A::Receive},
    {1085, K::Label, "STATE", {8, 42, 30, 8}, kFixed, A::Receive},
    {1047, K::Field, "", {40, 40, 98, 11}, kFixed, A::Receive},
    {1086, K::Label, "FER/SNR", {8, 55, 32, 8}, kFixed, A::Receive},
    {1012, K::Field, "", {40, 53, 48, 11}, kFixed, A::Receive},
    {1108, K::Field, "", {90, 53, 48, 11}, kFixed, A::Receive},
    {kLabelIds + 1, K::Label, "BER", {8, 68, 30, 8}, kFixed, A::Receive},
    {1111, K::Field, "", {40, 66, 40, 11}, kFixed, A::Receive},
    {kLabelIds + 2, K::Label, "CIM", {84, 68, 16, 8}, kFixed, A::Receive, true},
    {1109, K::Field, "", {100, 66, 20, 11}, kFixed, A::Receive, true},
    {1112, K::Field, "-1000", {120, 66, 18, 11}, kFixed, A::Receive, true},
    {1136, K::CheckBox, "8PSK", {94, 67, 44, 10}, kFixed, A::CompactOnly, true},
    {1141, K::Radio, "P", {8, 80, 24, 10}, kFixed, A::Receive},
    {1142, K::Radio, "E", {34, 80, 24, 10}, kFixed, A::Receive},
    {1143, K::Radio, "B", {60, 80, 24, 10}, kFixed, A::Receive},
    {1144, K::CheckBox, "K", {88, 80, 24, 10}, kFixed, A::Receive},
    {1145, K::CheckBox, "S", {114, 80, 24, 10}, kFixed, A::Receive},
    {1146, K::Label, "P", {8, 95, 8, 8}, kFixed, A::CompactOnly, true},
    {1137, K::Selector, "", {18, 93, 50, 12}, kFixed, A::CompactOnly, true},
    {1147, K::Label, "G", {76, 95, 8, 8}, kFixed, A::CompactOnly, true},
    {1138, K::Selector, "", {86, 93, 52, 12}, kFixed, A::CompactOnly, true},
    {1135, K::Display, "", {8, 107, 80, 70}, kFixed, A::Receive},

    // Receive group: options in the middle, pane commands on the right, the pane below them
    {1039, K::CheckBox, "AGC OFF", {146, 27, 72, 10}, kMoveHalfX, A::Receive},
    {1134, K::CheckBox, "AGC-2", {146, 38, 72, 10}, kMoveHalfX, A::Receive},
    {1133, K::CheckBox, "PMAG", {146, 49, 72, 10}, kMoveHalfX, A::Receive},
    {1123, K::CheckBox, "SQL", {146, 60, 72, 10}, kMoveHalfX, A::Receive},
    {1125, K::CheckBox, "HI/LO", {146, 71, 72, 10}, kMoveHalfX, A::Receive},
    {1114, K::CheckBox, "BER Auto Reset", {146, 82, 72, 10}, kMoveHalfX, A::Receive},
    {1107, K::CheckBox, "Configure", {146, 93, 72, 10}, kMoveHalfX, A::Receive},
    {1037, K::CheckBox, "HEX/ASCII", {222, 27, 74, 10}, kMoveHalfX, A::Receive},
    {1038, K::CheckBox, "Display on EOM", {222, 38, 74, 10}, kMoveHalfX, A::Receive},
    {1049, K::CheckBox, "FIFO", {222, 49, 74, 10}, kMoveHalfX, A::Receive},
    {1050, K::CheckBox, "Save on EOM", {222, 60, 74, 10}, kMoveHalfX, A::Receive},
    {1102, K::CheckBox, "EOM Alarm", {222, 71, 74, 10}, kMoveHalfX, A::Receive},
    {1079, K::CheckBox, "RoN", {222, 82, 74, 10}, kMoveHalfX, A::Receive},
    {1011, K::Button, "Reset", {300, 26, 50, 13}, kMoveX, A::Receive},
    {1007, K::Button, "Clear", {300, 40, 50, 13}, kMoveX, A::Receive},
    {1059, K::Button, "Copy All", {300, 54, 50, 13}, kMoveX, A::Receive},
    {1061, K::Button, "Grab Last", {300, 68, 50, 13}, kMoveX, A::Receive},
    {1104, K::Button, ".da LOG", {300, 82, 50, 13}, kMoveX, A::Receive},
    {1106, K::Button, ".ow LOG", {300, 96, 50, 13}, kMoveX, A::Receive},
    {1000, K::Pane, "", {146, 112, 204, 62}, kStretchX, A::Receive},
    {2150, K::CheckBox, "Waterfall", {222, 93, 74, 10}, kMoveHalfX, A::Receive},
    {2151, K::Waterfall, "", {8, 177, 342, kBand - 2}, kStretchX, A::Receive},

    // Configure group
    {1140, K::Group, "Configure", {3, 180 + kBand, 353, 76}, kStretchX, A::Configure},
    {kLabelIds + 10, K::Label, "MODE", {8, kC1 + 2, 22, 8}, kFixed, A::Configure},
    {1073, K::Selector, "", {32, kC1, 60, 12}, kFixed, A::Configure},
    {kLabelIds + 11, K::Label, "MODEM", {98, kC1 + 2, 28, 8}, kFixed, A::Configure},
    {1072, K::Selector, "", {128, kC1, 44, 12}, kFixed, A::Configure, false, true},
    {kLabelIds + 12, K::Label, "PSK Car.(Hz)", {178, kC1 + 2, 50, 8}, kFixed, A::Configure},
    {1040, K::Selector, "", {230, kC1, 34, 12}, kFixed, A::Configure},
    {1055, K::Button, "PCSDM", {268, kC1 - 1, 40, 13}, kFixed, A::Configure},
    {1127, K::Button, "RX/TX", {310, kC1 - 1, 40, 13}, kFixed, A::Configure, false, true},
    {kLabelIds + 13, K::Label, "RIG", {8, kC2 + 2, 22, 8}, kFixed, A::Configure},
    {1064, K::Selector, "", {32, kC2, 80, 12}, kFixed, A::Configure},
    {kLabelIds + 14, K::Label, "PTT", {118, kC2 + 2, 18, 8}, kFixed, A::Configure},
    {1081, K::Selector, "", {138, kC2, 64, 12}, kFixed, A::Configure},
    {1074, K::CheckBox, "TRANS", {208, kC2 + 1, 40, 10}, kFixed, A::Configure},
    {1120, K::Button, "STATUS", {268, kC2 - 1, 40, 13}, kFixed, A::Configure, false, true},
    {1122, K::Button, "TCP/IP", {310, kC2 - 1, 40, 13}, kFixed, A::Configure, false, true},
    {1121, K::CheckBox, "CT/PT", {250, kC2 + 1, 16, 10}, kFixed, A::Configure, true, true},
    {kLabelIds + 15, K::Label, "DATA PORT", {8, kC3 + 2, 42, 8}, kFixed, A::Configure},
    {1067, K::Edit, "", {52, kC3, 22, 12}, kFixed, A::Configure},
    {1065, K::Selector, "", {76, kC3, 46, 12}, kFixed, A::Configure},
    {1113, K::CheckBox, "HS", {126, kC3 + 1, 24, 10}, kFixed, A::Configure},
    {2067, K::Label, "", {152, kC3 + 2, 198, 8}, kFixed, A::Configure},
    {kLabelIds + 16, K::Label, "CAT PORT", {8, kC4 + 2, 42, 8}, kFixed, A::Configure},
    {1033, K::Edit, "", {52, kC4, 22, 12}, kFixed, A::Configure},
    {1034, K::Selector, "", {76, kC4, 46, 12}, kFixed, A::Configure},
    {1080, K::Selector, "", {124, kC4, 32, 12}, kFixed, A::Configure},
    {1035, K::CheckBox, "PWR", {160, kC4 + 1, 30, 10}, kFixed, A::Configure},
    {1031, K::CheckBox, "DTR/RTS [PTT]", {192, kC4 + 1, 66, 10}, kFixed, A::Configure},
    {2033, K::Label, "", {260, kC4 + 2, 90, 8}, kFixed, A::Configure},
    {kLabelIds + 17, K::Label, "BER THRESHOLD", {8, kC5 + 2, 62, 8}, kFixed, A::Configure},
    {1115, K::Edit, "", {72, kC5, 30, 12}, kFixed, A::Configure},
    {1032, K::CheckBox, "User", {208, kC5 + 1, 34, 10}, kFixed, A::Configure},
    {1099, K::Button, "FONTS", {252, kC5 - 1, 46, 13}, kFixed, A::Configure},
    {1100, K::Button, "FONT x", {302, kC5 - 1, 48, 13}, kFixed, A::Configure},

    // Transmit group
    {kLabelIds + 3, K::Group, "Transmit", {3, 258 + kBand, 353, 114}, kStretchXY, A::Transmit},
    {kLabelIds + 4, K::Label, "MODE", {8, 269 + kBand, 24, 8}, kFixed, A::Transmit},
    {1002, K::Field, "", {34, 267 + kBand, 84, 11}, kFixed, A::Transmit},
    {1006, K::Button, "Inc", {122, 266 + kBand, 24, 13}, kFixed, A::Transmit},
    {1009, K::Button, "Dec", {148, 266 + kBand, 24, 13}, kFixed, A::Transmit},
    {1010, K::Button, "Int", {174, 266 + kBand, 24, 13}, kFixed, A::Transmit},
    {kLabelIds + 5, K::Label, "STATUS", {200, 269 + kBand, 28, 8}, kMoveHalfX, A::Transmit},
    {1013, K::Field, "  IDLE  ", {228, 267 + kBand, 68, 11}, kMoveHalfX, A::Transmit},
    {1058, K::CheckBox, "Insert TODz", {8, 282 + kBand, 58, 10}, kMoveHalfX, A::Transmit},
    {1048, K::CheckBox, "Add TODz", {68, 282 + kBand, 52, 10}, kMoveHalfX, A::Transmit},
    {1063, K::CheckBox, "Upper Case", {122, 282 + kBand, 56, 10}, kMoveHalfX, A::Transmit},
    {1005, K::Button, "Clear", {204, 280 + kBand, 44, 13}, kMoveHalfX, A::Transmit},
    {1071, K::Button, "Kill", {252, 280 + kBand, 44, 13}, kMoveHalfX, A::Transmit},
    {1053, K::CheckBox, "Save on Send", {8, 294 + kBand, 62, 10}, kMoveHalfX, A::Transmit},
    {1054, K::CheckBox, "Clear on Send", {72, 294 + kBand, 64, 10}, kMoveHalfX, A::Transmit},
    {1014, K::CheckBox, "Duplex", {140, 294 + kBand, 40, 10}, kFixed, A::Transmit, true, true},
    {1004, K::Button, "Send", {300, 266 + kBand, 50, 13}, kMoveX, A::Transmit},
    {1056, K::Button, "Send HL", {300, 280 + kBand, 50, 13}, kMoveX, A::Transmit},
    {1097, K::Button, "Send File", {300, 294 + kBand, 50, 13}, kMoveX, A::Transmit},
    {1098, K::CheckBox, "View File", {300, 309 + kBand, 50, 10}, kMoveX, A::Transmit},
    {1101, K::CheckBox, "x1", {300, 321 + kBand, 50, 10}, kMoveX, A::Transmit},
    {1105, K::Pane, "", {8, 305 + kBand, 288, 18}, kStretchX, A::Transmit},
    {1003, K::Pane, "", {8, 324 + kBand, 288, 30}, kStretchXY, A::Transmit},
    {1126, K::Pane, "", {8, 305 + kBand, 288, 49}, kStretchXY, A::Transmit, true},
    {1119, K::CheckBox, "MMI CLI", {8, 359 + kBand, 44, 10}, kMoveY, A::Transmit},
    {1018, K::CommandBox, "", {54, 357 + kBand, 144, 12}, kStretchXMoveY, A::Transmit},
    {1051, K::Button, "Repeat", {202, 357 + kBand, 34, 13}, kMoveXY, A::Transmit},
    {1070, K::Button, "ReSend", {238, 357 + kBand, 34, 13}, kMoveXY, A::Transmit},
    {1117, K::Button, "Keyboard", {274, 357 + kBand, 40, 13}, kMoveXY, A::Transmit},
    {1118, K::Button, "Macro", {316, 357 + kBand, 34, 13}, kMoveXY, A::Transmit},
};

}  // namespace

// The span points into the constant table, so it stays valid for the whole run, and its order is
// the order of the rows above.
std::span<const ControlSpec> windowControls() { return kControls; }

// Searches the table row by row and returns a pointer into it, which the caller must not free:
// 1004 gives the Send button's row. An id without a row gives null, so the result has to be
// checked before use.
const ControlSpec* findControlSpec(int id) {
  auto it = std::find_if(std::begin(kControls), std::end(kControls), [id](const ControlSpec& c) { return c.id == id; });
  return it == std::end(kControls) ? nullptr : &*it;
}

// dx and dy must be in the same unit as base and are added to it afresh, so pass the original
// rectangle and the total change each time; feeding back an earlier result would count a change
// twice. With dx 40, the Send button (kMoveX) goes from x 300 to 340 and receive pane 1000
// (kStretchX) from width 204 to 244. The right edge of both moves from 350 to 390, so they stay
// aligned.
Rect anchoredRect(const Rect& base, int anchor, int dx, int dy) {
  Rect r = base;
  switch (anchor) {
    // Half the change keeps a middle column between one that stays at the left and one that
    // follows the right edge. The division drops an odd unit: dx 41 moves the control by 20.
    case kMoveHalfX: r.x += dx / 2; break;
    case kMoveX: r.x += dx; break;
    case kStretchX: r.w += dx; break;
    case kStretchXY: r.w += dx; r.h += dy; break;
    // Suits a row below a pane that takes up the extra height: with dy 20, pane 1003 ends at 374
    // instead of 354 and the command box starts at 377 instead of 357, so the gap of 3 stays.
    case kStretchXMoveY: r.w += dx; r.y += dy; break;
    case kMoveY: r.y += dy; break;
    case kMoveXY: r.x += dx; r.y += dy; break;
    // kFixed lands here, as does any value without a case: the rectangle comes back unchanged.
    default: break;
  }
  return r;
}

// With baseX 6 and baseY 13, the EXIT button's {4, 3, 40, 13} becomes {6, 5, 60, 21}.
Rect dialogUnitsToPixels(const Rect& dlu, int baseX, int baseY) {
  // A horizontal unit is a quarter of baseX, a vertical one an eighth of baseY. Adding half the
  // divisor first rounds non-negative values to the nearest pixel: with baseX 6, 3 units are 4.5
  // pixels, and (18 + 2) / 4 gives 5.
  auto px = [&](int units) { return (units * baseX + 2) / 4; };
  auto py = [&](int units) { return (units * baseY + 4) / 8; };
  const int left = px(dlu.x), top = py(dlu.y);
  // Width and height are differences of two rounded edges, not rounded lengths, so rectangles that
  // touch in dialog units also touch in pixels. With baseX 6, x 3 and width 3 give edges 5 and 9,
  // hence 4 pixels; rounding the width itself would give 5 and run one pixel into a neighbour
  // starting at unit 6.
  return {left, top, px(dlu.x + dlu.w) - left, py(dlu.y + dlu.h) - top};
}

}  // namespace rqvel
