#pragma once
// Worker threads. Run() executes on a real thread; the owner polls
// IsRunning(), which turns false only after Run() has returned.
//
// A worker calls Stop() in its own destructor, so that its thread is joined
// while the worker is whole: by the time this base's destructor runs, Run()
// and the fields it uses are gone. Workers are final, so that no class
// derived from them can be left half destroyed under a running thread.
#include <atomic>
#include <thread>

namespace plat {

class Thread {
 public:
  Thread() = default;
  // Joins as a last resort only; see above.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void Start();
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  // True once Run() has returned normally; false while it runs and after an
  // error or a stop ended it.
  bool Completed() const { return completed_.load(std::memory_order_acquire); }
  // Asks the worker to stop at its next yield point and waits for it.
  void Stop();

 protected:
  virtual void Run() = 0;

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> completed_{false};
  std::atomic<bool> stop_{false};
  friend void yieldPoint();
};

// Called by loops that may run on a worker: ends the worker (quietly) when
// its owner asked it to stop or the launcher quits. No-op on the main thread.
void yieldPoint();

}  // namespace plat
