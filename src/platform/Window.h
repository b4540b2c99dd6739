#pragma once
// Base of the launcher's windows: a top-level widget that knows whether it is
// open, so that automatic quitting counts hidden but open windows too.
#include <QWidget>

namespace plat {

class Window : public QWidget {
  Q_OBJECT
 public:
  explicit Window(QWidget* parent = nullptr);
  ~Window() override;

  bool isOpen() const { return open_; }
  // Closes the window (idempotent); the auto-quit check follows once control
  // is back in the event loop.
  void Close();
  static int openCount();
  // The kind of window (its class name), used to find it among open windows.
  virtual const char* kind() const { return "Window"; }

  // A document window: title, close box, minimise and maximise buttons, and
  // (with sizeLimits) resizable between 64 x 64 and 32000 x 32000.
  void setDocumentFrame(const QString& title, bool sizeLimits = true);

  // Left/Top that centre a w x h window on the main screen, truncated toward
  // zero.
  static QPoint centredOnMainScreen(int w, int h);

 protected:
  void closeEvent(QCloseEvent* e) override;
  // The close box: return false to keep the window open.
  virtual bool CancelClose() { return false; }

 private:
  bool open_ = true;
};

}  // namespace plat
