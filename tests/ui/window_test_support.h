#pragma once
// Helpers for tests of windows: a QApplication on the offscreen platform, and
// a way to answer a real modal box from inside its own event loop.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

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
      QString shown;
      if (modal) {
        shown = modal->windowTitle();
        for (const QLabel* label : modal->findChildren<QLabel*>()) shown += " | " + label->text();
      }
      ADD_FAILURE() << "the expected modal box never showed; showing: " << shown.toStdString();
      if (modal) modal->close();
    }
  });
  timer->start();
}

// Input as the window system delivers it: queued, and handled whenever the
// event loop next takes user input.
inline void QueueClick(QWidget* widget) {
  QWindow* window = widget->window()->windowHandle();
  const QPointF local = widget->mapTo(widget->window(), widget->rect().center());
  const QPointF global = widget->mapToGlobal(widget->rect().center());
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

inline void QueueKey(QWidget* widget, int key, const QString& text = QString()) {
  QWindow* window = widget->window()->windowHandle();
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, type, key,
                                                                                       Qt::NoModifier, text);
  }
}

// The window manager's close (a title-bar button, Alt+F4).
inline void QueueClose(QWidget* widget) {
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      widget->window()->windowHandle());
}

// Serves the event loop until `done` holds or five seconds pass.
template <class Condition>
bool ProcessUntil(Condition done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > 5000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace window_test_support
