#include "platform/Dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <future>

#include "platform/Application.h"
#include "platform/Errors.h"

namespace plat {
namespace {

template <class R, class F>
R onMainAndWait(F&& body) {
  auto done = std::make_shared<std::promise<R>>();
  auto result = done->get_future();
  postToMain([done, body]() mutable {
    struct Fulfil {
      std::shared_ptr<std::promise<R>> p;
      bool set = false;
      ~Fulfil() {
        if (!set) p->set_value(R{});
      }
    } f{done};
    R r = body();
    f.set = true;
    done->set_value(r);
  });
  // Give up when the launcher quits meanwhile, so a joining owner never waits
  // for a dialog that will not be shown.
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (quitting()) throw QuitSignal{};
  }
  try {
    return result.get();
  } catch (const std::future_error&) {
    // The main thread quit before it could show it.
    throw QuitSignal{};
  }
}

int execBox(QMessageBox& box) {
  box.exec();
  if (quitting()) throw QuitSignal{};
  return 0;
}

}  // namespace

void msgBox(const std::string& text) {
  if (!isMainThread()) {
    onMainAndWait<int>([text] {
      msgBox(text);
      return 0;
    });
    if (quitting()) throw QuitSignal{};
    return;
  }
  if (quitting()) throw QuitSignal{};
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.setObjectName("msgBox");
  box.setTextFormat(Qt::PlainText);
  execBox(box);
}

bool MessageDialog::ShowModal() {
  if (!isMainThread()) {
    MessageDialog copy = *this;
    bool r = onMainAndWait<bool>([copy]() mutable { return copy.ShowModal(); });
    if (quitting()) throw QuitSignal{};
    return r;
  }
  if (quitting()) throw QuitSignal{};
  QMessageBox box;
  box.setObjectName("messageDialog");
  switch (icon) {
    case Icon::Note: box.setIcon(QMessageBox::Information); break;
    case Icon::Caution: box.setIcon(QMessageBox::Warning); break;
    case Icon::Stop: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
  }
  box.setText(QString::fromStdString(Message));
  // The message is the headline, the explanation the small print below it.
  box.setStyleSheet("QLabel#qt_msgbox_label { font-weight: bold; }");
  box.setInformativeText(QString::fromStdString(Explanation));
  box.setTextFormat(Qt::PlainText);
  // The explanation has a label of its own, which does not follow setTextFormat.
  if (auto* small = box.findChild<QLabel*>("qt_msgbox_informativelabel")) small->setTextFormat(Qt::PlainText);
  QPushButton* action = box.addButton(QString::fromStdString(ActionCaption), QMessageBox::AcceptRole);
  action->setObjectName("action");
  QPushButton* cancel = nullptr;
  if (CancelVisible) {
    cancel = box.addButton(QString::fromStdString(CancelCaption), QMessageBox::RejectRole);
    cancel->setObjectName("cancel");
    box.setEscapeButton(cancel);
  }
  box.setDefaultButton(action);
  execBox(box);
  return box.clickedButton() == action;
}

}  // namespace plat
