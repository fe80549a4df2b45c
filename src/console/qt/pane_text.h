// Pane texts between the console (8-bit characters, CR LF line ends) and Qt's text widgets
// (Unicode, LF line ends).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace rqvel {

// What a widget shows for console text: each byte as its Latin-1 character, CRs dropped (CR LF
// and CR CR LF both end one line).
QString shownText(std::string_view bytes);
// Console text from what a widget holds: LF (or a paragraph separator) becomes CR LF; characters
// outside Latin-1 become '?'.
std::string consoleText(const QString& text);
// The length of consoleText(text) without building it.
std::size_t consoleLength(const QString& text);

}  // namespace rqvel
