#pragma once
// Helpers for tests of windows: a QApplication on the offscreen platform, and
// a way to answer a real modal box from inside its own event loop.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace window_test_support {

inline void EnsureApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "window_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// When a modal widget of type Box becomes active, runs `answer` on it. Polls
// from a timer, so the answer runs inside the box's own exec(). A box that
// never comes is a test failure; any other modal then showing is rejected so
// the test cannot hang.
template <class Box>
void WhenModal(std::function<void(Box*)> answer, int timeout_ms = 10000) {
  auto* timer = new QTimer(qApp);
  auto waited = std::make_shared<int>(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, answer, timeout_ms] {
    QWidget* modal = QApplication::activeModalWidget();
    if (Box* box = qobject_cast<Box*>(modal)) {
      timer->stop();
      timer->deleteLater();
      answer(box);
      return;
    }
    *waited += timer->interval();
    if (*waited >= timeout_ms) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the expected modal box never showed";
      if (modal) modal->close();
    }
  });
  timer->start();
}

}  // namespace window_test_support
