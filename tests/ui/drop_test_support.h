#pragma once
// Drops as a file manager makes them: a drag over a point of a shown window,
// then the drop, both queued through the window system's interface, so Qt
// finds the widget under the point and hands the events up from there.

#include <QList>
#include <QStringList>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

namespace window_test_support {

struct DropResult {
  bool drag_accepted = false;
  bool drop_accepted = false;
};

// Drags `urls` over `target` (a shown widget) at its centre and drops them
// there. What the window posts for after the drop is left in the queue.
inline DropResult DropUrls(QWidget& target, const QList<QUrl>& urls) {
  QWidget* window = target.window();
  QWindow* handle = window->windowHandle();
  const QPoint at = target.mapTo(window, target.rect().center());
  // As file managers offer them: the URLs, and the same as plain text for editors.
  QMimeData data;
  data.setUrls(urls);
  QStringList text;
  for (const QUrl& url : urls) text << url.toString();
  data.setText(text.join('\n'));
  DropResult result;
  result.drag_accepted = QWindowSystemInterface::handleDrag(handle, &data, at, Qt::CopyAction,
                                                            Qt::LeftButton, Qt::NoModifier)
                             .isAccepted();
  result.drop_accepted = QWindowSystemInterface::handleDrop(handle, &data, at, Qt::CopyAction,
                                                            Qt::LeftButton, Qt::NoModifier)
                             .isAccepted();
  return result;
}

}  // namespace window_test_support
