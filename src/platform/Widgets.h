#pragma once
// Small controls the framework offered that Qt lacks as such.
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
