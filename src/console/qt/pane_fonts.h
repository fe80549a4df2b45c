// The panes' font: the console's description turned into a QFont (a face that is not installed
// becomes the system's fixed-pitch font, bold, at the same size), and the stored font record
// converted both ways for the font dialog.
#pragma once

#include <QFont>

#include "common/console_view.h"

namespace rqvel {

QFont paneQFont(const PaneFont& font);
QFont fontFromStored(const StoredLogFont& stored);
StoredLogFont storedFromFont(const QFont& font);

}  // namespace rqvel
