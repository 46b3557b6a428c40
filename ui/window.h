#pragma once
// A top-level window laid out in twips. Children are placed once, at fixed
// positions, with no layouts: resizing the window moves nothing. Windows are
// modeless; Load runs once, right after creation (see form_instance.h).

#include <QAbstractButton>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

namespace ui {

template <class Form>
class FormInstance;

// MousePointer values.
inline constexpr int kNormalPointer = 0;
inline constexpr int kHourglass = 11;

class Window : public QWidget {
  Q_OBJECT

 public:
  struct Frame {
    // Without a control box there is no system menu and no minimise,
    // maximise or close button; the window can only hide itself.
    bool control_box = true;
    bool min_button = true;
    bool max_button = true;  // when false, the window is never maximised
  };

  Window(const QString& caption, double client_width_twips, double client_height_twips,
         Frame frame);
  ~Window() override;

  // Shows the window modelessly and raises it; the first show centres it on
  // the screen, drawn smaller where the screen cannot hold its designed size.
  void Show();
  // Hides the window; it keeps its controls and their contents.
  void Hide();
  // Activates the window and gives the keyboard focus to it.
  void SetFocus();

  // kHourglass or kNormalPointer, over this window only.
  void SetMousePointer(int pointer);
  int MousePointer() const { return mouse_pointer_; }

  bool HasControlBox() const { return frame_.control_box; }

  // Enter pressed anywhere in the window presses `button`, unless another
  // button has the focus: then Enter presses that one.
  void SetDefaultButton(QPushButton* button) { default_button_ = button; }

  // A window without a control box whose window manager draws a close button
  // anyway (openbox does, whatever the hints say): that button presses `button`,
  // the window's own way out, rather than doing nothing.
  void SetWayOut(QAbstractButton* button) { way_out_ = button; }

  // The share of its designed size the window is drawn at: 1, or less where
  // the screen is too small for it.
  double Fit() const { return fit_; }

  // The window's face size in points at its designed size.
  static constexpr double kPointSize = 8;

 protected:
  // Runs once, right after the window is created.
  virtual void Load() {}

  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  // Makes `control` a child at a fixed place given in twips, with a tooltip.
  // Its accessible name is its caption (or the tooltip where it has none),
  // and its accessible description the tooltip.
  template <class Control>
  Control* Place(Control* control, double left, double top, double width, double height,
                 const QString& tooltip = QString()) {
    PlaceWidget(control, left, top, width, height, tooltip);
    return control;
  }

  // `label` names `control`, for the keyboard (its access key) and for screen readers.
  static void Names(QLabel* label, QWidget* control);
  // Whether `control`'s caption is drawn whole at its size and face.
  static bool CaptionFits(const QWidget* control);

 private:
  template <class Form>
  friend class FormInstance;

  void PlaceWidget(QWidget* control, double left, double top, double width, double height,
                   const QString& tooltip);
  // Draws the window at `fit` of its designed size: the window, every child and the face.
  void Relayout(double fit);
  void FitCaption(QWidget* control) const;
  // Chooses the fit and centres the window, kept wholly on the available screen.
  void CentreOnScreen();
  // The window manager's frame around the client area, guessed until the window has one.
  QMargins FrameMargins() const;

  struct Placed {
    QPointer<QWidget> control;
    QRectF twips;
  };

  Frame frame_;
  double width_twips_;
  double height_twips_;
  double fit_ = 1;
  std::vector<Placed> placed_;
  QPointer<QAbstractButton> way_out_;
  bool centred_ = false;
  int mouse_pointer_ = kNormalPointer;
  QPointer<QPushButton> default_button_;
};

// Frames the windows use: a window that only its own buttons hide, and the
// main window, which may be minimised but not maximised.
inline constexpr Window::Frame kNoControlBox{false, false, false};
inline constexpr Window::Frame kNoMaxButton{true, true, false};

}  // namespace ui
