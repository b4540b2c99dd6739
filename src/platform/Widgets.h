#pragma once
// Small controls the windows need that Qt has no widget for.
#include <QTimer>
#include <QWidget>

namespace plat {

// The spinning progress wheel.
class ProgressWheel : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressWheel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QTimer timer_;
  int step_ = 0;
};

}  // namespace plat
