// The main window's controls as data: kind, label, place in dialog units and the anchor code that
// says how each follows a resize of the window. Kept free of Qt so the geometry rules can be
// checked without a display; the window builds its widgets from this table.
#pragma once

#include <span>
#include <string_view>

namespace rqvel {

enum class WidgetKind {
  Button,
  CheckBox,
  Radio,
  Selector,  // a drop-down list that cannot be typed into
  Edit,      // one-line number edit
  Label,
  Field,     // a status field: framed text set by the console
  Group,
  Pane,      // multi-line text pane
  CommandBox,
  Display,   // the constellation display object
  Waterfall,
};

// What a control does when the client area grows by dx, dy.
enum Anchor : int {
  kMoveHalfX = 0x10,      // moves by dx/2
  kFixed = 0x50,          // stays
  kMoveX = 0x90,          // moves by dx
  kStretchX = 0xD0,       // grows by dx
  kStretchXY = 0xF0,      // grows by dx and dy
  kStretchXMoveY = 0xE0,  // grows by dx, moves by dy
  kMoveY = 0x60,          // moves by dy
  kMoveXY = 0xA0,         // moves by dx and dy
};

// Which group box a control sits in; the Configure toggle hides the Configure area.
enum class Area { Header, Receive, Configure, Transmit, CompactOnly };

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool operator==(const Rect&) const = default;
};

struct ControlSpec {
  int id;  // the ControlId, PaneId or StatusFieldId number; labels without one use kLabelIds
  WidgetKind kind;
  std::string_view label;
  Rect dialogUnits;
  int anchor;
  Area area;
  bool hidden = false;    // hidden from the start whatever the mode
  bool disabled = false;  // disabled from the start
};

// Ids for the labels that have no number of their own.
inline constexpr int kLabelIds = 5000;

// The waterfall's band at the bottom of the Receive group: the Configure and Transmit groups
// stand this much lower than the original dialog had them, and move up by it while the
// waterfall is hidden.
inline constexpr int kWaterfallBandDlu = 50;

// The dialog's size in dialog units, with the waterfall's band.
inline constexpr int kDialogWidthDlu = 359;
inline constexpr int kDialogHeightDlu = 375 + kWaterfallBandDlu;

std::span<const ControlSpec> windowControls();
const ControlSpec* findControlSpec(int id);

// A control's rectangle after the client area grew by dx, dy from the size its base was recorded at.
Rect anchoredRect(const Rect& base, int anchor, int dx, int dy);

// Dialog units to pixels for a font whose average character width is baseX and height baseY,
// converting each edge as the dialog manager does.
Rect dialogUnitsToPixels(const Rect& dlu, int baseX, int baseY);

}  // namespace rqvel
