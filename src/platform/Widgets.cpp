#include "platform/Widgets.h"

#include <QPainter>

namespace plat {

ProgressWheel::ProgressWheel(QWidget* parent) : QWidget(parent) {
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % 12;
    update();
  });
}

void ProgressWheel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int side = qMin(width(), height());
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(side / 32.0, side / 32.0);
  for (int i = 0; i < 12; ++i) {
    // The spoke at the current step is darkest, the trail fades behind it.
    int age = (step_ - i + 12) % 12;
    QColor c(60, 60, 60);
    c.setAlphaF(1.0 - age / 13.0);
    p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -7.5), QPointF(0, -13.5));
    p.rotate(30);
  }
}

void ProgressWheel::showEvent(QShowEvent*) { timer_.start(83); }
void ProgressWheel::hideEvent(QHideEvent*) { timer_.stop(); }

}  // namespace plat
