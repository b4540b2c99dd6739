#include "platform/Window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "platform/Application.h"
#include "platform/Errors.h"

#include <string>
#include <vector>

namespace plat {
namespace {
// Open windows, oldest first.
std::vector<Window*>& openWindows() {
  static std::vector<Window*> v;
  return v;
}
void forget(Window* w) { std::erase(openWindows(), w); }
}  // namespace

Window::Window(QWidget* parent) : QWidget(parent, Qt::Window) { openWindows().push_back(this); }

Window::~Window() { forget(this); }

int Window::openCount() { return static_cast<int>(openWindows().size()); }

bool closeLastWindowOfKind(const std::string& kind) {
  auto& v = openWindows();
  for (size_t i = v.size(); i-- > 0;) {
    if (kind == v[i]->kind()) {
      v[i]->Close();
      return true;
    }
  }
  return false;
}

void Window::Close() {
  if (!open_) return;
  open_ = false;
  forget(this);
  hide();
  scheduleAutoQuitCheck();
}

void Window::setDocumentFrame(const QString& title, bool sizeLimits) {
  setWindowTitle(title);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint);
  if (sizeLimits) {
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
  }
}

QPoint Window::centredOnMainScreen(int w, int h) {
  QScreen* s = QGuiApplication::primaryScreen();
  QRect g = s ? s->geometry() : QRect(0, 0, 1024, 768);
  return QPoint(static_cast<int>((g.width() - w) / 2.0), static_cast<int>((g.height() - h) / 2.0));
}

void Window::closeEvent(QCloseEvent* e) {
  bool keep = false;
  guard([&] { keep = CancelClose(); });
  if (keep || !open_) {
    e->ignore();
    return;
  }
  e->accept();
  Close();
}

}  // namespace plat
