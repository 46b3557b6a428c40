#pragma once
// Small helpers for the tests of the drive, directory and file lists: a
// QApplication on the offscreen platform, and mouse and key input sent to a
// list view the way a user's would arrive.

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace list_test_support {

inline void EnsureApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Runs the event loop until `done` holds, for at most five seconds; sleeps
// between rounds, leaving the core to the work being waited for.
inline bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return done();
}

inline void SendMouse(QAbstractItemView* view, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &event);
}

inline QPoint RowCentre(QAbstractItemView* view, int row) {
  QModelIndex index = view->model()->index(row, 0);
  view->scrollTo(index);
  return view->visualRect(index).center();
}

inline void ClickRow(QAbstractItemView* view, int row) {
  QPoint at = RowCentre(view, row);
  SendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

inline void DoubleClickRow(QAbstractItemView* view, int row) {
  QPoint at = RowCentre(view, row);
  SendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
  SendMouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  SendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

inline void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Each row's data for `role`, as text.
inline std::vector<std::string> RowTexts(const QAbstractItemView* view, int role = Qt::DisplayRole) {
  std::vector<std::string> texts;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    texts.push_back(view->model()->index(row, 0).data(role).toString().toStdString());
  }
  return texts;
}

inline int FindRow(const QAbstractItemView* view, const std::string& text) {
  auto texts = RowTexts(view);
  auto it = std::find(texts.begin(), texts.end(), text);
  return it == texts.end() ? -1 : static_cast<int>(it - texts.begin());
}

}  // namespace list_test_support
