#include "platform/Thread.h"

#include "platform/Application.h"
#include "platform/Errors.h"

namespace plat {
namespace {
thread_local Thread* t_current = nullptr;
}

Thread::~Thread() { Stop(); }

void Thread::Start() {
  if (thread_.joinable()) thread_.join();
  stop_ = false;
  completed_ = false;
  running_.store(true, std::memory_order_release);
  thread_ = std::thread([this] {
    t_current = this;
    guard([this] {
      Run();
      completed_.store(true, std::memory_order_release);
    });
    t_current = nullptr;
    running_.store(false, std::memory_order_release);
  });
}

void Thread::Stop() {
  stop_ = true;
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void yieldPoint() {
  Thread* t = t_current;
  if (!t) return;
  if (t->stop_.load() || quitting()) throw QuitSignal{};
}

}  // namespace plat
