#include "platform/Picture.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <mutex>

#include "platform/Errors.h"

namespace plat {

Picture Picture::load(const std::filesystem::path& file) {
  auto img = std::make_shared<QImage>();
  if (!img->load(QString::fromStdString(file.string())) || img->isNull()) return {};
  Picture p;
  p.impl_ = img;
  return p;
}

int Picture::Width() const { return impl_ ? static_cast<const QImage*>(impl_.get())->width() : 0; }
int Picture::Height() const { return impl_ ? static_cast<const QImage*>(impl_.get())->height() : 0; }

namespace dock {
namespace {

constexpr int kSurface = 128;

QImage& surface() {
  static QImage img = [] {
    QImage i(kSurface, kSurface, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::transparent);
    // Start from the application's own icon when there is one.
    QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
      QPainter p(&i);
      p.drawPixmap(0, 0, icon.pixmap(kSurface, kSurface));
    }
    return i;
  }();
  return img;
}

std::vector<DrawCall>& calls() {
  static std::vector<DrawCall> c;
  return c;
}

}  // namespace

int Width() { return surface().width(); }

void DrawPicture(const Picture& pic, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH) {
  if (!pic.valid()) throw NilObjectException("NilObjectException: picture is missing");
  QPainter p(&surface());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(x, y, w, h), *static_cast<const QImage*>(pic.image()), QRect(srcX, srcY, srcW, srcH));
  calls().push_back({srcX, srcY, srcW, srcH, x, y, w, h});
}

void UpdateNow() { QApplication::setWindowIcon(QIcon(QPixmap::fromImage(surface()))); }

std::vector<DrawCall> drawCalls() { return calls(); }

void reset() {
  calls().clear();
  surface().fill(Qt::transparent);
}

}  // namespace dock
}  // namespace plat
