#include "ui/busy_request.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ui/launcher_entry.h"
#include "ui/window.h"

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

// Longest the GUI thread goes without serving the windows: about two frames.
constexpr auto kFrameBudget = std::chrono::milliseconds(30);
// Work shorter than this shows no progress; the title would only flicker.
constexpr qint64 kProgressAfterMs = 1000;
constexpr int kProgressIntervalMs = 200;
// A request this small runs on the GUI thread while such requests take less
// than kQuick, about a frame; the engine keeps entries up to a megabyte in
// memory. On a busy machine a small one can take a few milliseconds now and
// then; a tighter bound would send the next ones on needless hand-overs.
constexpr std::uint64_t kSmallRequest = 1u << 20;
constexpr auto kQuick = std::chrono::milliseconds(16);

// Runs on the GUI thread only: how many Run calls are waiting for a request.
int waiting_runs = 0;

// Shared with the engine's hook, which may outlive the BusyRequests.
struct Figures {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
};

// One thread that runs the requests handed to it, one at a time.
class Worker {
 public:
  explicit Worker(QAbstractEventDispatcher* gui) : gui_(gui), thread_([this] { Loop(); }) {}

  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void Start(const std::function<void()>& request) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request_ = &request;
      error_ = nullptr;
      finished_.store(false, std::memory_order_relaxed);
    }
    changed_.notify_all();
  }

  // Waits until the request ends or `until` passes; whether it ended.
  bool WaitUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, until, [this] { return finished_.load(std::memory_order_relaxed); });
  }

  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  // What the request threw, once it has ended.
  std::exception_ptr TakeError() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(error_, nullptr);
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return request_ || stopping_; });
      if (!request_) return;
      const std::function<void()>* request = std::exchange(request_, nullptr);
      lock.unlock();
      std::exception_ptr error;
      try {
        (*request)();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      error_ = error;
      finished_.store(true, std::memory_order_release);
      changed_.notify_all();
      // The GUI thread may be asleep in its event loop rather than on changed_.
      gui_->wakeUp();
    }
  }

  QAbstractEventDispatcher* gui_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* request_ = nullptr;
  std::exception_ptr error_;
  std::atomic<bool> finished_{true};
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest exists
};

QString WithPercent(const QString& caption, int percent) {
  const QString figure = QString::number(percent) + QLatin1Char('%');
  return caption.endsWith(QLatin1Char(':')) ? caption + QLatin1Char(' ') + figure
                                            : caption + QStringLiteral(": ") + figure;
}

}  // namespace

struct BusyRequests::State {
  QPointer<Window> window;
  QString caption;
  bool title_changed = false;
  QElapsedTimer started;
  Clock::time_point served = Clock::now();  // when the windows were last served
  std::shared_ptr<Figures> figures = std::make_shared<Figures>();
  int shown_percent = -1;
  LauncherEntry launcher;
  bool launcher_shown = false;
  QTimer progress_timer;
  std::unique_ptr<Worker> worker;
  bool small_ones_quick = true;

  void ShowProgress() {
    const std::uint64_t total = figures->total.load(std::memory_order_relaxed);
    if (!window || total == 0 || started.elapsed() < kProgressAfterMs) return;
    const std::uint64_t done = std::min(figures->done.load(std::memory_order_relaxed), total);
    const int percent = static_cast<int>(done * 100.0 / static_cast<double>(total));
    if (percent == shown_percent) return;
    shown_percent = percent;
    window->setWindowTitle(WithPercent(caption, percent));
    title_changed = true;
    launcher.ShowProgress(static_cast<double>(done) / static_cast<double>(total));
    launcher_shown = true;
  }

  // Paints what is due and answers the window manager; user input stays queued.
  void Serve(QEventLoop::ProcessEventsFlags more = {}) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | more);
    served = Clock::now();
    held_input = true;
  }
  bool held_input = false;
};

BusyRequests::BusyRequests(Window& window) : state_(std::make_unique<State>()) {
  state_->window = &window;
  state_->caption = window.windowTitle();
  state_->started.start();
  state_->progress_timer.setInterval(kProgressIntervalMs);
  QObject::connect(&state_->progress_timer, &QTimer::timeout, [state = state_.get()] { state->ShowProgress(); });
  state_->progress_timer.start();
}

BusyRequests::~BusyRequests() {
  for (const auto& release : release_hooks_) release();
  state_->worker.reset();
  // Input held back while the windows were served waits for the dispatcher's
  // next wake-up (the glib one gives no other chance); without this a click
  // made during the work could sit in the queue until the mouse next moved.
  if (state_->held_input) {
    if (QAbstractEventDispatcher* gui = QAbstractEventDispatcher::instance()) gui->wakeUp();
  }
  if (state_->title_changed && state_->window) state_->window->setWindowTitle(state_->caption);
  if (state_->launcher_shown) state_->launcher.HideProgress();
}

engine::ProgressHook BusyRequests::ProgressHook() const {
  return [figures = state_->figures](std::uint64_t done, std::uint64_t total) {
    figures->total.store(total, std::memory_order_relaxed);
    figures->done.store(done, std::memory_order_relaxed);
  };
}

void BusyRequests::Run(const std::function<void()>& request, std::uint64_t expected_bytes) {
  State& s = *state_;
  QAbstractEventDispatcher* gui = QAbstractEventDispatcher::instance(QThread::currentThread());
  if (waiting_runs > 0 || !gui || !internal::OnGuiThread()) {
    request();
    return;
  }
  if (expected_bytes <= kSmallRequest && s.small_ones_quick) {
    const Clock::time_point start = Clock::now();
    try {
      request();
    } catch (...) {
      s.small_ones_quick = Clock::now() - start < kQuick;
      throw;
    }
    const Clock::time_point end = Clock::now();
    s.small_ones_quick = end - start < kQuick;
    if (end >= s.served + kFrameBudget) s.Serve();
    return;
  }
  if (!s.worker) s.worker = std::make_unique<Worker>(gui);
  ++waiting_runs;
  struct Leave {
    ~Leave() { --waiting_runs; }
  } leave;

  const Clock::time_point start = Clock::now();
  s.worker->Start(request);
  // Most requests end well within a frame: then the windows are not served
  // at all, unless the handler has held them for long enough already.
  if (s.worker->WaitUntil(s.served + kFrameBudget)) {
    if (Clock::now() >= s.served + kFrameBudget) s.Serve();
  } else {
    while (!s.worker->Finished()) s.Serve(QEventLoop::WaitForMoreEvents);
  }
  if (expected_bytes <= kSmallRequest) s.small_ones_quick = Clock::now() - start < kQuick;
  if (std::exception_ptr error = s.worker->TakeError()) std::rethrow_exception(error);
}

namespace internal {

bool OnGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void CallOnGuiThread(const std::function<void()>& call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), call, Qt::BlockingQueuedConnection);
}

}  // namespace internal

}  // namespace ui
