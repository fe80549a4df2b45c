// The tooltip of each control of the main window: what the short label stands for, what the
// control does, and the settings it changes as `rqvel config` names them (a last line
// "rqvel config: NAME[, NAME]"), so that a newcomer can read the window and a headless operator
// can find the same switch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rqvel {

struct ControlTip {
  int id;
  std::string_view name;  // what the label stands for
  std::string_view does;
  std::string_view settings;  // "rqvel config" names, comma separated; empty: none
};

// Null for an id without a tip (the plain labels and the group boxes).
const ControlTip* findControlTip(int id);
// The tooltip text: the name, what it does, and the settings line when there are settings.
std::string controlTipText(const ControlTip& tip);
// The settings a tooltip text names, in order.
std::vector<std::string> settingsNamedBy(std::string_view tipText);

}  // namespace rqvel
