#include "ui/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QPen>
#include <QCoreApplication>
#include <QEvent>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cmath>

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

// The layouts were designed around an 8-point face of Arial's widths; the
// faces that share them come first, so captions fit their controls. Wider
// faces (DejaVu Sans, the usual default) are narrowed where they do not fit.
QFont DesignFace(QFont font, double point_size) {
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Helvetica"), font.family()});
  font.setPointSizeF(point_size);
  return font;
}

// A frame in the highlight colour over a drop-down list that has the focus:
// Fusion draws none on one, so the window's first control showed no focus.
class FocusFrame : public QWidget {
 public:
  explicit FocusFrame(QWidget* owner) : QWidget(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    owner->installEventFilter(this);
    setGeometry(owner->rect());
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
        setGeometry(parentWidget()->rect());
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        raise();
        update();
        break;
      default:
        break;
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    if (!parentWidget()->hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 2, 2);
  }
};

QString Caption(const QWidget* control) {
  QString text;
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) text = button->text();
  if (auto* label = qobject_cast<const QLabel*>(control)) text = label->text();
  // "&Open" reads as "Open"; "&&" is a plain ampersand.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text.trimmed();
}

}  // namespace

Window::Window(const QString& caption, double client_width_twips, double client_height_twips,
               Frame frame)
    : QWidget(nullptr, FlagsFor(frame)),
      frame_(frame),
      width_twips_(client_width_twips),
      height_twips_(client_height_twips) {
  setWindowTitle(caption);
  setFont(DesignFace(font(), kPointSize));
  resize(TwipsToPixels(client_width_twips), TwipsToPixels(client_height_twips));
  // Nothing follows the window's size, so a larger window would only add an
  // empty grey margin: it may be made smaller, not larger.
  setMaximumSize(size());
  // Closing a window through its control box destroys it; the next use creates it again.
  if (frame_.control_box) setAttribute(Qt::WA_DeleteOnClose);
}

Window::~Window() = default;

void Window::Show() {
  if (!centred_) {
    // Size and place are chosen once, before the first show; the window
    // manager's frame is guessed then, as it is drawn only once shown.
    CentreOnScreen();
    centred_ = true;
  }
  // The tool windows stay in front of the main window: a click on it must not
  // bury the window the flow goes on in, nor its progress in the title.
  // The window system keeps a dialog-type window above the one it is
  // transient for; a plain top-level window gets no such hint.
  QWidget* main = MainWindow();
  if (main && main != this) {
    if (windowType() != Qt::Dialog) {
      // Changing the type re-creates the window, which forgets its focus
      // child: the first control would then have no focus when it opens.
      QWidget* focus = focusWidget();
      setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
      if (focus) focus->setFocus();
    }
    main->winId();
    winId();
    windowHandle()->setTransientParent(main->windowHandle());
  }
  // Styles draw the focus frame only once the keyboard has moved the focus;
  // the first control's focus is shown from the start.
  setAttribute(Qt::WA_KeyboardFocusChange);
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
  placed_.push_back({control, QRectF(left, top, width, height)});
  control->setGeometry(TwipsRect(left * fit_, top * fit_, width * fit_, height * fit_));
  if (!tooltip.isEmpty()) control->setToolTip(tooltip);
  // Screen readers say the caption, or the tooltip of a control that has none.
  const QString caption = Caption(control);
  control->setAccessibleName(caption.isEmpty() ? tooltip : caption);
  control->setAccessibleDescription(tooltip);
  if (qobject_cast<QComboBox*>(control)) new FocusFrame(control);
  FitCaption(control);
}

void Window::Names(QLabel* label, QWidget* control) {
  label->setBuddy(control);
  QString name = Caption(label);
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  control->setAccessibleName(name.trimmed());
}

void Window::FitCaption(QWidget* control) const {
  if (!qobject_cast<QLabel*>(control) && !qobject_cast<QAbstractButton*>(control)) return;
  QFont face = control->font();
  face.setPointSizeF(kPointSize * fit_);
  face.setStretch(QFont::AnyStretch);
  control->setFont(face);
  // A caption wider than its box (a face wider than the designed one) is
  // narrowed rather than cut off.
  for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
    if (CaptionFits(control)) break;
    face.setStretch(stretch);
    control->setFont(face);
  }
}

bool Window::CaptionFits(const QWidget* control) {
  // A button's caption needs its text and a little room either side; its
  // size hint adds the style's minimum size, which a drawn-smaller window's
  // buttons never reach.
  if (qobject_cast<const QPushButton*>(control)) {
    return control->fontMetrics().horizontalAdvance(Caption(control)) + 8 <= control->width();
  }
  return control->sizeHint().width() <= control->width();
}

void Window::Relayout(double fit) {
  const double factor = fit / fit_;
  fit_ = fit;
  setFont(DesignFace(font(), kPointSize * fit_));
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(TwipsToPixels(width_twips_ * fit_), TwipsToPixels(height_twips_ * fit_));
  setMaximumSize(size());
  for (const Placed& placed : placed_) {
    if (!placed.control) continue;
    const QRectF& r = placed.twips;
    placed.control->setGeometry(
        TwipsRect(r.left() * fit_, r.top() * fit_, r.width() * fit_, r.height() * fit_));
    FitCaption(placed.control);
    // A list's columns keep their shares of its width.
    if (auto* list = qobject_cast<QTreeView*>(placed.control)) {
      for (int column = 0; column < list->header()->count(); ++column) {
        list->setColumnWidth(column, static_cast<int>(std::lround(list->columnWidth(column) * factor)));
      }
    }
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
    if (way_out_ && way_out_->isEnabled()) way_out_->click();
    return;
  }
  QWidget::closeEvent(event);
}

QMargins Window::FrameMargins() const {
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  if (frame != client) {
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
  }
  // Not shown yet: a title bar and thin borders, in device pixels, since the
  // window manager draws them unscaled.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  const auto px = [ratio](int device) { return static_cast<int>(std::ceil(device / ratio)); };
  return QMargins(px(4), px(30), px(4), px(4));
}

void Window::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QMargins margins = FrameMargins();
  // The designed size where it fits; else the largest share of it that does,
  // so that no control is ever out of reach.
  const double room_w = area.width() - margins.left() - margins.right();
  const double room_h = area.height() - margins.top() - margins.bottom();
  const double fit = std::min({1.0, room_w / TwipsToPixels(width_twips_),
                               room_h / TwipsToPixels(height_twips_)});
  if (fit != fit_) Relayout(std::max(fit, 0.1));
  // The frame's top-left corner, centred, then kept inside the area.
  const QSize outer = size().grownBy(margins);
  QPoint corner = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
  corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
  corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
  move(corner);
}

}  // namespace ui
