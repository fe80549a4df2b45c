// The constellation display: the 100 ms refresh and its option controls.
#include "hostport/station_ports.h"
#include "modem/modem_core.h"
#include "operator_console.h"

namespace rqvel {
namespace {

// The small display is not square, unlike the large one, so width and height are kept apart.
constexpr int kSmallWidth = 120, kSmallHeight = 115;
constexpr int kLargeSide = 202;

}  // namespace

void OperatorConsole::refreshDisplay() {
  if (!view_.mainWindowExists()) return;
  DisplayOptions options;
  options.p = settings_.displayP;
  options.e = settings_.displayE;
  options.b = settings_.displayB;
  options.k = settings_.displayK;
  options.scale = settings_.displayScale;
  ModemCore& modem = parts_.modem;
  StationEvents* events = parts_.events && parts_.events->hasListeners() ? parts_.events : nullptr;
  ConstellationPoints taken;
  const ConstellationPicture picture = display_.refresh(
      [&modem, &taken, events](Complex* out, int max) {
        const int count = modem.takeDisplayPoints1(out, max);
        if (events && count > 0) taken.points.assign(out, out + count);
        return count;
      },
      [&modem](Complex* out, int max) { return modem.takeDisplayPoints2(out, max); }, rxModeName(), options,
      displayWidth_, displayHeight_);
  view_.showConstellation(picture);
  if (events && !taken.points.empty()) {
    taken.rxModeName = rxModeName();
    events->publish(taken);
  }
}

void OperatorConsole::resizeDisplay(bool small) {
  // Changes the size only; the picture is drawn to it at the next refresh.
  displayWidth_ = small ? kSmallWidth : kLargeSide;
  displayHeight_ = small ? kSmallHeight : kLargeSide;
  view_.setDisplaySize(displayWidth_, displayHeight_);
}

void OperatorConsole::chooseDisplayRings(ControlId chosen) {
  // P, E and B exclude each other: choosing E gives 0, 1, 0. K is separate and keeps its value.
  settings_.displayP = chosen == ControlId::DisplayP ? 1 : 0;
  settings_.displayE = chosen == ControlId::DisplayE ? 1 : 0;
  settings_.displayB = chosen == ControlId::DisplayB ? 1 : 0;
  parts_.modem.setOptionP(settings_.displayP);
  parts_.modem.setOptionE(settings_.displayE);
  parts_.modem.setOptionB(settings_.displayB);
  view_.setControlChecked(ControlId::DisplayP, settings_.displayP == 1);
  view_.setControlChecked(ControlId::DisplayE, settings_.displayE == 1);
  view_.setControlChecked(ControlId::DisplayB, settings_.displayB == 1);
}

// "S" works only in the compact layout, where the display has room to grow.
void OperatorConsole::toggleSmallDisplay() {
  if (settings_.configHidden != 1) {
    // The click is refused, so the tick is cleared to match the unchanged setting.
    view_.setControlChecked(ControlId::DisplaySmall, false);
    return;
  }
  toggleSetting(settings_.displaySmall, ControlId::DisplaySmall);
  // With no host port configured, the receive pane is shown beside the small display and gives way
  // to the large one.
  if (!parts_.ports.hostPortConfigured()) view_.setPaneVisible(PaneId::Receive, settings_.displaySmall == 1);
  resizeDisplay(settings_.displaySmall == 1);
  // Draws at the new size at once instead of waiting for the next timed refresh.
  refreshDisplay();
}

}  // namespace rqvel
