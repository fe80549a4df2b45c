#include "app_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// A resource in a static library is linked only when named.
static void loadIconResource() { Q_INIT_RESOURCE(rqvel_icon); }

namespace rqvel {

QIcon rqvelIcon() {
  loadIconResource();
  QSvgRenderer svg(QStringLiteral(":/rqvel.svg"));
  QIcon icon;
  if (!svg.isValid()) return icon;
  for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace rqvel
