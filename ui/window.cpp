#include "ui/window.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include "ui/program.h"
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
  // The layouts were designed around an 8-point face; larger ones clip captions.
  QFont small = font();
  small.setPointSizeF(8);
  setFont(small);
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
  // The tool windows stay in front of the main window: a click on it must not
  // bury the window the flow goes on in, nor its progress in the title.
  // The window system keeps a dialog-type window above the one it is
  // transient for; a plain top-level window gets no such hint.
  QWidget* main = MainWindow();
  if (main && main != this) {
    if (windowType() != Qt::Dialog) setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    main->winId();
    winId();
    windowHandle()->setTransientParent(main->windowHandle());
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
  // The handler that asked for the hourglass keeps the event loop busy, so
  // hand the new pointer to the window system now. Input made meanwhile stays
  // queued: it belongs after the handler, never inside it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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
  // A caption wider than its box (the face here is wider than the designed
  // one) is narrowed rather than cut off.
  if ((qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control)) &&
      control->sizeHint().width() > control->width()) {
    QFont narrow = control->font();
    narrow.setStretch(QFont::SemiCondensed);
    control->setFont(narrow);
  }
}

void Window::changeEvent(QEvent* event) {
  // Some window managers offer every button whatever the window asks for.
  if (event->type() == QEvent::WindowStateChange) {
    Qt::WindowStates state = windowState();
    if (!frame_.max_button || !frame_.control_box) state &= ~Qt::WindowMaximized;
    // A minimised window without a control box would stay out of sight when
    // its flow shows it again.
    if (!frame_.control_box) state &= ~Qt::WindowMinimized;
    if (state != windowState()) setWindowState(state);
  }
  QWidget::changeEvent(event);
}

void Window::closeEvent(QCloseEvent* event) {
  // Without a control box the window's own buttons are the only way out, so
  // the window manager's close (Alt+F4, a title-bar button) is refused.
  if (!frame_.control_box && event->spontaneous()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void Window::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

}  // namespace ui
