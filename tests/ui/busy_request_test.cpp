// Requests run by BusyRequests: the windows paint while one runs, user input
// waits until the handler is over, failures come back as they were thrown,
// and calls from the worker reach the GUI thread.

#include "ui/busy_request.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "tests/ui/window_test_support.h"
#include "ui/window.h"

namespace {

using namespace std::chrono_literals;

// Counts the paint events that reach it.
class Canvas : public QWidget {
 public:
  std::atomic<int> paints{0};

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

class BusyForm : public ui::Window {
 public:
  explicit BusyForm(const QString& caption = "Busy form:") : ui::Window(caption, 6000, 4000, {}) {
    button = Place(new QPushButton("Press"), 120, 120, 1500, 495);
    canvas = Place(new Canvas(), 120, 720, 3000, 2000);
  }
  QPushButton* button;
  Canvas* canvas;
};

// Waits, on the calling thread and handling no events, until `done` holds or
// five seconds pass.
template <class Condition>
bool WaitHandlingNoEvents(Condition done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

using window_test_support::QueueClick;
using window_test_support::QueueKey;

class BusyRequestTest : public ::testing::Test {
 protected:
  // Before any widget.
  struct Application {
    Application() { window_test_support::EnsureApplication(); }
  } application_;

  void ShowForm() {
    form_.Show();
    ASSERT_TRUE(QTest_WaitExposed());
  }

  bool QTest_WaitExposed() {
    QElapsedTimer waited;
    waited.start();
    while (!form_.windowHandle() || !form_.windowHandle()->isExposed()) {
      if (waited.elapsed() > 5000) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QApplication::processEvents();
    return true;
  }

  BusyForm form_;
};

TEST_F(BusyRequestTest, PaintEventsReachTheWindowWhileALongRequestRuns) {
  ShowForm();
  const int before = form_.canvas->paints;
  // Something asks for a repaint while the request runs, as an expose would.
  QTimer::singleShot(50, form_.canvas, [this] { form_.canvas->update(); });
  QTimer::singleShot(150, form_.canvas, [this] { form_.canvas->update(); });
  std::atomic<bool> running{false};
  int during = 0;
  {
    ui::BusyRequests busy(form_);
    busy.Run([&] {
      running = true;
      // Ends as soon as both repaints came through, or after five seconds.
      WaitHandlingNoEvents([&] { return form_.canvas->paints >= before + 2; });
      during = form_.canvas->paints - before;
      running = false;
    });
  }
  EXPECT_GE(during, 2);
}

TEST_F(BusyRequestTest, UserInputMadeDuringARequestIsHandledAfterTheHandler) {
  ShowForm();
  std::vector<std::string> steps;
  QObject::connect(form_.button, &QPushButton::clicked, [&] { steps.push_back("click"); });
  form_.button->setFocus();
  int presses_during = 0;
  {
    ui::BusyRequests busy(form_);
    // Two requests: input queued during the first must wait through the
    // handler's steps between them, and through the second.
    busy.Run([&] {
      ui::RunOnGuiThread([&] {
        QueueClick(form_.button);
        QueueKey(form_.button, Qt::Key_Space);
      });
      std::this_thread::sleep_for(100ms);
    });
    steps.push_back("between");
    // As the handlers do between their steps: no input may slip in here.
    form_.SetMousePointer(ui::kHourglass);
    busy.Run([&] { std::this_thread::sleep_for(100ms); });
    form_.SetMousePointer(ui::kNormalPointer);
    presses_during = static_cast<int>(std::count(steps.begin(), steps.end(), "click"));
    steps.push_back("handler end");
  }
  EXPECT_EQ(presses_during, 0);
  // Back in the main loop: the click, then the space bar press on the focused button.
  QElapsedTimer waited;
  waited.start();
  while (std::count(steps.begin(), steps.end(), "click") < 2 && waited.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"between", "handler end", "click", "click"}));
}

TEST_F(BusyRequestTest, FailuresComeBackAsThrown) {
  ui::BusyRequests busy(form_);
  // The worker, and the GUI thread (a small request), alike.
  for (std::uint64_t expected : {ui::BusyRequests::kUnknownSize, std::uint64_t{10}}) {
    try {
      busy.Run([] { throw common::Failure(53, "File not found: C:\\a.zip"); }, expected);
      ADD_FAILURE() << "no failure";
    } catch (const common::Failure& failure) {
      EXPECT_EQ(failure.number(), 53);
      EXPECT_EQ(failure.description(), "File not found: C:\\a.zip");
    }
    EXPECT_THROW(busy.Run([] { throw std::bad_alloc(); }, expected), std::bad_alloc);
    // The next request runs as usual.
    int ran = 0;
    busy.Run([&] { ++ran; }, expected);
    EXPECT_EQ(ran, 1);
  }
}

TEST_F(BusyRequestTest, RequestsRunOffTheGuiThreadUnlessSmallAndQuick) {
  ui::BusyRequests busy(form_);
  QThread* gui = QThread::currentThread();
  QThread* ran_on = nullptr;
  busy.Run([&] { ran_on = QThread::currentThread(); });
  EXPECT_NE(ran_on, gui);
  busy.Run([&] { ran_on = QThread::currentThread(); }, 4096);
  EXPECT_EQ(ran_on, gui);
  // A small request that was slow sends the next small ones to the worker.
  busy.Run([&] { std::this_thread::sleep_for(40ms); }, 4096);
  busy.Run([&] { ran_on = QThread::currentThread(); }, 4096);
  EXPECT_NE(ran_on, gui);
}

TEST_F(BusyRequestTest, ARequestStartedWhileAnotherIsAwaitedRunsOnTheGuiThread) {
  ui::BusyRequests outer(form_);
  QThread* inner_ran_on = nullptr;
  std::atomic<bool> inner_done{false};
  QTimer::singleShot(10, qApp, [&] {
    ui::BusyRequests inner(form_);
    inner.Run([&] { inner_ran_on = QThread::currentThread(); });
    inner_done = true;
  });
  outer.Run([&] { WaitHandlingNoEvents([&] { return inner_done.load(); }); });
  EXPECT_TRUE(inner_done);
  EXPECT_EQ(inner_ran_on, QThread::currentThread());
}

TEST_F(BusyRequestTest, TheTitleShowsTheShareDoneAfterASecondAndIsPutBack) {
  const QString caption = "Choose a directory to UNZIP to:";
  BusyForm form(caption);
  form.Show();
  auto title = [&] { return ui::RunOnGuiThread([&] { return form.windowTitle(); }); };
  QString seen_early, seen_later;
  {
    ui::BusyRequests busy(form);
    engine::ProgressHook hook = busy.ProgressHook();
    busy.Run([&] {
      hook(45, 100);
      std::this_thread::sleep_for(400ms);
      seen_early = title();
      WaitHandlingNoEvents([&] { return title() != caption; });
      seen_later = title();
    });
  }
  EXPECT_EQ(seen_early, caption);
  EXPECT_EQ(seen_later, "Choose a directory to UNZIP to: 45%");
  EXPECT_EQ(form.windowTitle(), caption);
}

TEST_F(BusyRequestTest, RunOnGuiThreadGivesBackTheResultOrTheFailure) {
  ui::BusyRequests busy(form_);
  QThread* gui = QThread::currentThread();
  busy.Run([&] {
    EXPECT_EQ(ui::RunOnGuiThread([&] { return QThread::currentThread(); }), gui);
    EXPECT_EQ(ui::RunOnGuiThread([] { return std::string("secret"); }), "secret");
    int set = 0;
    ui::RunOnGuiThread([&] { set = 7; });
    EXPECT_EQ(set, 7);
    try {
      ui::RunOnGuiThread([]() -> int { throw common::Failure(1014, "Wrong password"); });
      ADD_FAILURE() << "no failure";
    } catch (const common::Failure& failure) {
      EXPECT_EQ(failure.number(), 1014);
    }
  });
  // On the GUI thread it is a plain call.
  EXPECT_EQ(ui::RunOnGuiThread([] { return QThread::currentThread(); }), gui);
}

TEST_F(BusyRequestTest, AModalBoxShownFromARequestTakesTheUsersInput) {
  ShowForm();
  QString answer;
  // The user types into the real input box and presses Enter, as queued input.
  window_test_support::WhenModal<QInputDialog>([](QInputDialog* box) {
    QueueKey(box, Qt::Key_O, "o");
    QueueKey(box, Qt::Key_K, "k");
    QueueKey(box, Qt::Key_Return);
  });
  {
    ui::BusyRequests busy(form_);
    busy.Run([&] {
      answer = ui::RunOnGuiThread([] {
        QInputDialog box;
        box.setLabelText("Password for a.txt:");
        return box.exec() == QDialog::Accepted ? box.textValue() : QString("cancelled");
      });
    });
  }
  EXPECT_EQ(answer.toLower(), "ok");
}

}  // namespace

namespace {

// A click made during the work on a window the handler then hides (the
// destination window, before "Extraction complete") goes nowhere once given
// back: a hidden window takes no input.
TEST_F(BusyRequestTest, InputHeldForAWindowHiddenSinceIsDropped) {
  ShowForm();
  int clicks = 0;
  QObject::connect(form_.button, &QPushButton::clicked, [&] { ++clicks; });
  {
    ui::BusyRequests busy(form_);
    busy.Run([&] {
      ui::RunOnGuiThread([&] { QueueClick(form_.button); });
      std::this_thread::sleep_for(100ms);
    });
  }
  form_.Hide();
  QElapsedTimer settle;
  settle.start();
  window_test_support::ProcessUntil([&] { return settle.elapsed() > 200; });
  EXPECT_EQ(clicks, 0);
}

}  // namespace
