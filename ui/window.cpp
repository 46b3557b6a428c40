#include "ui/window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "ui/twips.h"

namespace ui {

namespace {

Qt::WindowFlags FlagsFor(const Window::Frame& frame) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (frame.control_box) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (frame.min_button) flags |= Qt::WindowMinimizeButtonHint;
    if (frame.max_button) flags |= Qt::WindowMaximizeButtonHint;
  }
  return flags;
}

}  // namespace

Window::Window(const QString& caption, double client_width_twips, double client_height_twips,
               Frame frame)
    : QWidget(nullptr, FlagsFor(frame)), frame_(frame) {
  setWindowTitle(caption);
  resize(TwipsToPixels(client_width_twips), TwipsToPixels(client_height_twips));
  // Closing a window through its control box destroys it; the next use creates it again.
  if (frame_.control_box) setAttribute(Qt::WA_DeleteOnClose);
}

Window::~Window() = default;

void Window::Show() {
  if (!centred_) {
    CentreOnScreen();
    centred_ = true;
  }
  show();
  raise();
}

void Window::Hide() { hide(); }

void Window::SetFocus() {
  activateWindow();
  raise();
  // The control that last had the focus gets it back; the first in tab order otherwise.
  if (QWidget* last = focusWidget()) {
    last->setFocus(Qt::ActiveWindowFocusReason);
  } else {
    focusNextChild();
  }
}

void Window::SetMousePointer(int pointer) {
  mouse_pointer_ = pointer == kHourglass ? kHourglass : kNormalPointer;
  if (mouse_pointer_ == kHourglass) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
  // The handler that asked for the hourglass keeps the event loop busy,
  // so hand the new pointer to the window system now.
  QGuiApplication::sync();
}

void Window::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Widgets that have no use for Enter pass it up to here.
    QPushButton* target = qobject_cast<QPushButton*>(focusWidget());
    if (!target) target = default_button_;
    if (target && target->isEnabled() && target->isVisible()) {
      event->accept();
      target->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void Window::PlaceWidget(QWidget* control, double left, double top, double width,
                         double height, const QString& tooltip) {
  control->setParent(this);
  control->setGeometry(TwipsRect(left, top, width, height));
  if (!tooltip.isEmpty()) control->setToolTip(tooltip);
}

void Window::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

}  // namespace ui
