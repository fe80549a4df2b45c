#include "console_fan_out.h"

namespace rqvel {

// Published first: a window's box waits for the operator, and the other views should not.
void ConsoleFanOut::messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) {
  events_.publish(NoticeShown{std::string(text), std::string(caption), kind});
  view_.messageBox(text, caption, kind);
}

void ConsoleFanOut::showNotice(std::string_view text, std::string_view caption, MessageBoxKind kind) {
  events_.publish(NoticeShown{std::string(text), std::string(caption), kind});
  view_.showNotice(text, caption, kind);
}

// Pane calls are ignored while the main window does not exist; so are their events.
void ConsoleFanOut::publishPane(PaneId pane, PaneChanged::How how, std::size_t position, std::string_view text) {
  if (view_.mainWindowExists()) events_.publish(PaneChanged{pane, how, position, std::string(text)});
}

void ConsoleFanOut::appendToPane(PaneId pane, std::string_view text) {
  view_.appendToPane(pane, text);
  publishPane(pane, PaneChanged::How::Append, 0, text);
}

void ConsoleFanOut::setPaneText(PaneId pane, std::string_view text) {
  view_.setPaneText(pane, text);
  publishPane(pane, PaneChanged::How::Replace, 0, text);
}

void ConsoleFanOut::insertIntoPane(PaneId pane, std::size_t position, std::string_view text) {
  view_.insertIntoPane(pane, position, text);
  publishPane(pane, PaneChanged::How::Insert, position, text);
}

void ConsoleFanOut::setStatusField(StatusFieldId field, std::string_view text) {
  view_.setStatusField(field, text);
  if (view_.mainWindowExists()) events_.publish(StatusFieldChanged{field, std::string(text)});
}

void ConsoleFanOut::showTransmitState(int on) {
  view_.showTransmitState(on);
  events_.publish(TransmitStateChanged{on != 0});
}

}  // namespace rqvel
