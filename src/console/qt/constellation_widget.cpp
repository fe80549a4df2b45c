/*
 * Turns a constellation picture into an off-screen image, lines first and single pixels over them,
 * and shows it in a widget. showPicture replaces the stored image and paints it at once, and
 * painting only copies that image onto black. A resize discards it for a black one until the next
 * showPicture.
 */
#include "constellation_widget.h"

#include <QPainter>

namespace rqvel {

QImage renderConstellation(const ConstellationPicture& picture) {
  QImage image(std::max(picture.width, 1), std::max(picture.height, 1), QImage::Format_RGB32);
  image.fill(Qt::black);
  if (!picture.lines.empty()) {
    QPainter painter(&image);
    painter.setPen(QPen(QColor::fromRgb(picture.lineRgb), 1));
    for (const ConstellationLine& l : picture.lines) painter.drawLine(l.x1, l.y1, l.x2, l.y2);
  }
  const int w = image.width(), h = image.height();
  for (const ConstellationPixel& p : picture.pixels) {
    // scanLine gives a bare row pointer, so a point outside the image would write into other
    // memory.
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) continue;
    reinterpret_cast<QRgb*>(image.scanLine(p.y))[p.x] = 0xFF000000u | p.rgb;
  }
  return image;
}

ConstellationWidget::ConstellationWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  image_ = QImage(1, 1, QImage::Format_RGB32);
  image_.fill(Qt::black);
}

void ConstellationWidget::showPicture(const ConstellationPicture& picture) {
  image_ = renderConstellation(picture);
  repaint();
}

void ConstellationWidget::resizeEvent(QResizeEvent*) {
  // A new size starts black, as the display's background bitmap is made anew.
  image_ = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
  image_.fill(Qt::black);
  update();
}

void ConstellationWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  painter.drawImage(0, 0, image_);
}

}  // namespace rqvel
