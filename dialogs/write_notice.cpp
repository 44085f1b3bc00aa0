#include "dialogs/write_notice.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "dialogs/notice.h"
#include "dialogs/services.h"
#include "ui/forms.h"

namespace varno {

namespace {

using Clock = std::chrono::steady_clock;

// The watch: one thread for the run, made at the first write and never
// ended (it only waits). Arm hands it what to show and when; Disarm takes
// it back and waits while the watch is showing it.
class Watch {
 public:
  static Watch& Get() {
    static Watch* const watch = new Watch;  // kept to the end: no exit-time teardown
    return *watch;
  }

  void Arm(Clock::time_point due, std::function<void()> show) {
    std::lock_guard lock(mutex_);
    due_ = due;
    show_ = std::move(show);
    armed_ = true;
    shown_ = false;
    error_ = nullptr;
    wake_.notify_all();
  }

  // Whether the notice was shown; an exception of showing it comes here.
  bool Disarm() {
    std::unique_lock lock(mutex_);
    armed_ = false;
    wake_.wait(lock, [this] { return !showing_; });
    show_ = nullptr;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return shown_;
  }

 private:
  Watch() {
    // Made with every signal blocked, which the thread keeps.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread([this] { Run(); }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!armed_) {
        wake_.wait(lock);
        continue;
      }
      if (Clock::now() < due_) {
        wake_.wait_until(lock, due_);
        continue;
      }
      armed_ = false;
      showing_ = true;
      std::function<void()> show = show_;
      lock.unlock();
      std::exception_ptr error;
      try {
        show();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      showing_ = false;
      shown_ = error == nullptr;
      error_ = error;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  Clock::time_point due_{};
  std::function<void()> show_;
  bool armed_ = false, showing_ = false, shown_ = false;
  std::exception_ptr error_;
};

}  // namespace

DiskStatus WhileNoticed(Services& services, const std::string& what,
                        const std::function<DiskStatus()>& write) {
  ui::Ui& ui = services.ui;
  if (NoticeIsOpen(ui)) return write();
  Watch& watch = Watch::Get();
  watch.Arm(Clock::now() + std::chrono::milliseconds(kSlowWriteMs),
            [&ui, &what] { OpenNotice(ui, ui::kProgramTitle, what); });
  DiskStatus status;
  try {
    status = write();
  } catch (...) {
    if (watch.Disarm()) CloseNotice(ui);
    throw;
  }
  if (watch.Disarm()) CloseNotice(ui);
  return status;
}

}  // namespace varno
