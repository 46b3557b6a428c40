#include "ui/busy_request.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ui/launcher_entry.h"
#include "ui/program.h"
#include "ui/window.h"

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

// Longest the GUI thread goes without serving the windows: about two frames.
constexpr auto kFrameBudget = std::chrono::milliseconds(30);
// Work shorter than this shows no progress; the title would only flicker.
constexpr qint64 kProgressAfterMs = 1000;
constexpr int kProgressIntervalMs = 200;

// Counts the events other threads post to the GUI thread (GuiCalls). Qt's
// queue hands them over under its own futex locks, which ThreadSanitizer
// cannot see; the poster's release and the GUI thread's acquire before it
// reads an event show it the hand-over.
std::atomic<unsigned> handed_events{0};

// A request this small runs on the GUI thread while such requests take less
// than kQuick, about a frame; the engine keeps entries up to a megabyte in
// memory. On a busy machine a small one can take a few milliseconds now and
// then; a tighter bound would send the next ones on needless hand-overs.
constexpr std::uint64_t kSmallRequest = 1u << 20;
constexpr auto kQuick = std::chrono::milliseconds(16);

// Runs on the GUI thread only: how many Run calls are waiting for a request.
int waiting_runs = 0;

// What stops a handler's work, and whether the program ends after it.
struct StopGestures {
  std::atomic<bool>* stop = nullptr;
  QPointer<Window> window;
  std::vector<QPointer<const QWidget>> buttons;
  bool end_program = false;
};

QWidget* TopLevelOf(const QWindow* window) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() == window) return top;
  }
  return nullptr;
}

// Holds the user's input while requests are waited for. The windows are
// served with user input let through so that a stop can be seen at once;
// this filter takes each input event off the windows before any widget
// sees it, and gives the held ones back to the window system's queue later,
// in order, where the handler's remaining steps leave them waiting too.
class InputHold : public QObject {
 public:
  InputHold() { QCoreApplication::instance()->installEventFilter(this); }
  ~InputHold() override {
    QCoreApplication::instance()->removeEventFilter(this);
    GiveBack();
  }

  // Serves the windows once, holding the input that comes meanwhile.
  void Serve(StopGestures& gestures, QEventLoop::ProcessEventsFlags flags) {
    StopGestures* outer_gestures = std::exchange(gestures_, &gestures);
    const int outer_level = std::exchange(level_, QThread::currentThread()->loopLevel());
    QCoreApplication::processEvents(flags);
    gestures_ = outer_gestures;
    level_ = outer_level;
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    // A modal box opened meanwhile (the password box) runs a loop of its own:
    // its input is its own while it shows. Once it has closed, input made in
    // what is left of its loop waits like the rest, or a click could start a
    // second handler inside this one.
    if (!gestures_) return false;
    if (QThread::currentThread()->loopLevel() != level_ && QApplication::activeModalWidget()) return false;
    handed_events.load(std::memory_order_acquire);  // before reading an event another thread made
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        // Claimed for the focus widget: no shortcut runs, and the key comes
        // as a key press, which is held with the rest.
        event->accept();
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Close:
        break;
      default:
        return false;
    }
    // Input comes from the window system to a window; widgets get it from there.
    if (!event->spontaneous() || !receiver->isWindowType()) return false;
    auto* window = static_cast<QWindow*>(receiver);
    if (TakenAsStop(window, event)) return true;
    // The press given back makes its double click again.
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    if (event->type() == QEvent::MouseMove && !held_.empty() && held_.back().window == window &&
        held_.back().event->type() == QEvent::MouseMove) {
      held_.back().event.reset(event->clone());  // only where the pointer got to matters
      return true;
    }
    held_.push_back({window, std::unique_ptr<QEvent>(event->clone())});
    return true;
  }

 private:
  struct Held {
    QPointer<QWindow> window;
    std::unique_ptr<QEvent> event;
  };

  bool TakenAsStop(QWindow* window, QEvent* event) {
    StopGestures& g = *gestures_;
    if (!g.stop) return false;
    QWidget* top = TopLevelOf(window);
    if (!top) return false;
    const bool own = top == g.window.data();
    const bool main = top == MainWindow();
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        for (QWidget* hit = top->childAt(mouse->position().toPoint()); hit && hit != top; hit = hit->parentWidget()) {
          const bool stop_button = std::any_of(g.buttons.begin(), g.buttons.end(),
                                               [hit](const QPointer<const QWidget>& b) { return b == hit; });
          const bool exit_button = main && hit == ExitButton();
          if ((stop_button || exit_button) && hit->isEnabled()) {
            Stop(g, exit_button);
            release_of_ = window;
            return true;
          }
        }
        return false;
      }
      case QEvent::MouseButtonRelease:
        // The release of a press that stopped the work goes with it.
        if (release_of_ != window) return false;
        release_of_ = nullptr;
        return true;
      case QEvent::KeyPress:
        if (!own || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
        Stop(g, false);
        return true;
      case QEvent::Close:
        if (!own && !main) return false;
        Stop(g, main);
        return true;
      default:
        return false;
    }
  }

  static void Stop(StopGestures& g, bool end_program) {
    g.stop->store(true);
    if (end_program) g.end_program = true;
  }

  // Back into the window system's queue, as if just made: a modal box or the
  // main loop takes them from there.
  void GiveBack() {
    using Async = QWindowSystemInterface::AsynchronousDelivery;
    for (const Held& held : held_) {
      QWindow* window = held.window;
      if (!window) continue;
      QEvent* event = held.event.get();
      switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
          auto* mouse = static_cast<QMouseEvent*>(event);
          QWindowSystemInterface::handleMouseEvent<Async>(window, mouse->timestamp(), mouse->position(),
                                                          mouse->globalPosition(), mouse->buttons(), mouse->button(),
                                                          mouse->type(), mouse->modifiers());
          break;
        }
        case QEvent::Wheel: {
          auto* wheel = static_cast<QWheelEvent*>(event);
          QWindowSystemInterface::handleWheelEvent(window, wheel->timestamp(), wheel->position(),
                                                   wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                                                   wheel->modifiers(), wheel->phase(), Qt::MouseEventNotSynthesized,
                                                   wheel->inverted());
          break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
          auto* key = static_cast<QKeyEvent*>(event);
          QWindowSystemInterface::handleExtendedKeyEvent(window, key->timestamp(), key->type(), key->key(),
                                                         key->modifiers(), key->nativeScanCode(),
                                                         key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                                                         key->isAutoRepeat(), static_cast<ushort>(key->count()));
          break;
        }
        case QEvent::Close:
          QWindowSystemInterface::handleCloseEvent<Async>(window);
          break;
        default:
          break;
      }
    }
    held_.clear();
  }

  StopGestures* gestures_ = nullptr;
  int level_ = -1;
  std::vector<Held> held_;
  QPointer<QWindow> release_of_;
};

// Drops input on windows that are not shown, as the window system does.
// Input held during long work goes back to the window it was made on, which
// the handler may have hidden meanwhile (the destination window after a
// run): delivered there, a click made during the run would run it again.
class HiddenWindowInput : public QObject {
 public:
  static void Install() {
    static QPointer<HiddenWindowInput> installed;
    if (installed) return;
    installed = new HiddenWindowInput(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        break;
      default:
        return false;
    }
    if (!event->spontaneous() || !receiver->isWindowType()) return false;
    return !static_cast<QWindow*>(receiver)->isVisible();
  }

 private:
  using QObject::QObject;
};

// The one hold while any BusyRequests lives; GUI thread only.
InputHold* input_hold = nullptr;
int busy_requests_alive = 0;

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
  StopGestures gestures;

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

  // Paints what is due and answers the window manager; user input is held.
  void Serve(QEventLoop::ProcessEventsFlags more = {}) {
    if (input_hold) {
      input_hold->Serve(gestures, more);
    } else {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | more);
    }
    served = Clock::now();
    held_input = true;
  }
  bool held_input = false;
};

bool BusyRequests::Running() { return busy_requests_alive > 0; }

BusyRequests::BusyRequests(Window& window) : state_(std::make_unique<State>()) {
  if (busy_requests_alive++ == 0 && internal::OnGuiThread() && QCoreApplication::instance()) {
    HiddenWindowInput::Install();
    input_hold = new InputHold();
  }
  state_->window = &window;
  state_->gestures.window = &window;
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
  if (--busy_requests_alive == 0) {
    delete std::exchange(input_hold, nullptr);  // gives the held input back
  }
  // Exit or the main window's close stopped the work: now the program ends.
  if (state_->gestures.end_program) EndProgram();
}

void BusyRequests::StopOn(std::atomic<bool>& stop, std::vector<const QWidget*> buttons) {
  state_->gestures.stop = &stop;
  state_->gestures.buttons.assign(buttons.begin(), buttons.end());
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

namespace {

// Runs the calls handed to the GUI thread. Not Qt's blocking queued call: it
// hands the call over and back through a semaphore ThreadSanitizer cannot see
// (Qt is not built with it), so every access on either side of it would look
// like a race. Here the call and its end pass through a mutex of ours, and Qt
// carries only an empty event, made and freed inside Qt.
class GuiCalls : public QObject {
 public:
  struct Pending {
    const std::function<void()>* call;
    bool done = false;
  };

  void Call(const std::function<void()>& call) {
    Pending pending{&call};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(&pending);
    }
    auto* event = new QEvent(QEvent::User);
    handed_events.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(this, event);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending.done; });
  }

 protected:
  bool event(QEvent* e) override {
    handed_events.load(std::memory_order_acquire);
    if (e->type() != QEvent::User) return QObject::event(e);
    for (;;) {
      Pending* next = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.empty()) return true;
        next = pending_.front();
        pending_.erase(pending_.begin());
      }
      (*next->call)();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        next->done = true;
      }
      done_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Pending*> pending_;
};

}  // namespace

void CallOnGuiThread(const std::function<void()>& call) {
  // Made on the first call, by a thread other than the GUI's, and handed to it;
  // kept for the program's life.
  static GuiCalls* const calls = [] {
    auto* made = new GuiCalls;
    made->moveToThread(QCoreApplication::instance()->thread());
    return made;
  }();
  calls->Call(call);
}

}  // namespace internal

}  // namespace ui
