// The page served at "/": one HTML file with its script and styles, built into the program, so
// a station off the grid serves it with nothing fetched from elsewhere.
#pragma once

#include <string_view>

namespace rqvel {

std::string_view webPageHtml();
// The package's icon (packaging/rqvel.svg), the page's icon in the browser's tab.
std::string_view webIconSvg();

}  // namespace rqvel
