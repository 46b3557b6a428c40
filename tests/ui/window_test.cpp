#include "ui/window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include "tests/ui/window_test_support.h"
#include "ui/form_instance.h"
#include "ui/program.h"
#include "ui/twips.h"

namespace {

int g_loads = 0;

// A window with a control box, as the instructions window is.
class BoxedForm : public ui::Window, public ui::FormInstance<BoxedForm> {
 public:
  BoxedForm() : ui::Window("Boxed", 9030, 6045, {}) {
    default_ = Place(new QPushButton("Default"), 120, 120, 1200, 495);
    other_ = Place(new QPushButton("Other"), 1440, 120, 1200, 495, "tip");
    edit_ = Place(new QLineEdit(), 120, 720, 2400, 285);
    SetDefaultButton(default_);
    connect(default_, &QPushButton::clicked, [this] { ++default_clicks; });
    connect(other_, &QPushButton::clicked, [this] { ++other_clicks; });
  }
  void Load() override { ++g_loads; }

  QPushButton* default_;
  QPushButton* other_;
  QLineEdit* edit_;
  int default_clicks = 0;
  int other_clicks = 0;
};

// A window without a control box, as the destination and add windows are.
class BareForm : public ui::Window, public ui::FormInstance<BareForm> {
 public:
  BareForm() : ui::Window("Bare", 6390, 5295, {false, false, false}) {}
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_test_support::EnsureApplication();
    g_loads = 0;
  }
  void TearDown() override { ui::DestroyAllForms(); }
};

void PressEnter(QWidget* widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

TEST_F(WindowTest, FormsAreCreatedAndLoadedAtFirstUse) {
  EXPECT_FALSE(BoxedForm::Exists());
  BoxedForm& form = BoxedForm::Get();
  EXPECT_TRUE(BoxedForm::Exists());
  EXPECT_EQ(&BoxedForm::Get(), &form);
  EXPECT_EQ(g_loads, 1);
  EXPECT_FALSE(form.isVisible());  // created, not shown

  // Closing through the control box destroys it; the next use creates and loads it again.
  form.Show();
  form.close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(BoxedForm::Exists());
  BoxedForm::Get();
  EXPECT_EQ(g_loads, 2);

  // Without a control box a window only hides and keeps its contents.
  BareForm& bare = BareForm::Get();
  bare.Show();
  bare.close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(BareForm::Exists());

  ui::DestroyAllForms();
  EXPECT_FALSE(BoxedForm::Exists());
  EXPECT_FALSE(BareForm::Exists());
}

TEST_F(WindowTest, FrameFlagsSizeAndPlacement) {
  BoxedForm& boxed = BoxedForm::Get();
  BareForm& bare = BareForm::Get();
  EXPECT_TRUE(boxed.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(boxed.windowFlags() & Qt::WindowSystemMenuHint);
  const Qt::WindowFlags no_box = Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
  EXPECT_TRUE(bare.windowFlags() & Qt::CustomizeWindowHint);
  EXPECT_FALSE(bare.windowFlags() & no_box);
  EXPECT_EQ(boxed.size(), QSize(ui::TwipsToPixels(9030), ui::TwipsToPixels(6045)));
  EXPECT_EQ(boxed.other_->geometry(), ui::TwipsRect(1440, 120, 1200, 495));
  EXPECT_EQ(boxed.other_->toolTip(), "tip");

  boxed.Show();
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // Within a title bar's height: the frame is the window system's.
  EXPECT_LE((boxed.geometry().center() - centre).manhattanLength(), 40);
  // A window without a maximise button is never maximised, whatever the window manager offers.
  bare.Show();
  bare.setWindowState(Qt::WindowMaximized);
  EXPECT_FALSE(bare.windowState() & Qt::WindowMaximized);
  // Resizing moves nothing.
  boxed.resize(boxed.width() * 2, boxed.height() * 2);
  EXPECT_EQ(boxed.other_->geometry(), ui::TwipsRect(1440, 120, 1200, 495));
}

TEST_F(WindowTest, MousePointerHourglassAndBack) {
  BoxedForm& form = BoxedForm::Get();
  form.SetMousePointer(ui::kHourglass);
  EXPECT_EQ(form.MousePointer(), ui::kHourglass);
  EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
  form.SetMousePointer(ui::kNormalPointer);
  EXPECT_EQ(form.MousePointer(), ui::kNormalPointer);
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(WindowTest, EnterPressesTheDefaultButtonUnlessAnotherHasFocus) {
  BoxedForm& form = BoxedForm::Get();
  form.Show();
  form.SetFocus();
  form.edit_->setFocus();
  ASSERT_EQ(form.focusWidget(), form.edit_);
  PressEnter(form.edit_);  // a text box passes Enter on
  EXPECT_EQ(form.default_clicks, 1);
  form.other_->setFocus();
  PressEnter(form.other_);  // a focused button takes it itself
  EXPECT_EQ(form.default_clicks, 1);
  EXPECT_EQ(form.other_clicks, 1);
}

TEST(Program, EndProgramRunsTheInstalledAction) {
  window_test_support::EnsureApplication();
  int ended = 0;
  auto previous = ui::SetEndProgramAction([&] { ++ended; });
  ui::EndProgram();
  EXPECT_EQ(ended, 1);
  ui::SetEndProgramAction(previous);
}

}  // namespace
