// The constellation display object: a black square showing the last picture the console made
// (reference lines under single-pixel points). It only paints; what to draw is decided outside.
#pragma once

#include <QImage>
#include <QWidget>

#include "common/console_view.h"

namespace rqvel {

class ConstellationWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ConstellationWidget(QWidget* parent = nullptr);

  void showPicture(const ConstellationPicture& picture);
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage image_;
};

// The picture drawn into an image of its own size, black where nothing is drawn.
QImage renderConstellation(const ConstellationPicture& picture);

}  // namespace rqvel
