// rqvel's icon, drawn from the package's own SVG (packaging/rqvel.svg, built into the program)
// at the sizes desktops ask for: the window's and its dialogs' icon.
#pragma once

#include <QIcon>

namespace rqvel {

QIcon rqvelIcon();

}  // namespace rqvel
