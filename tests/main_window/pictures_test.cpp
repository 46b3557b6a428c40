// Every window drawn offscreen at 1x and 2x, as a user would see it: each
// control inside the window and clear of its neighbours, each caption within
// its control, the window wholly on the screen, and every control named for
// screen readers. The pictures are kept in the build directory
// (tests/pictures/) for a reviewer to look at.

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "add/form2.h"
#include "extract/form1.h"
#include "instructions/form3.h"
#include "main_window/tesk_form.h"
#include "tests/support/temp_drives.h"
#include "tests/ui/window_test_support.h"
#include "ui/form_instance.h"

namespace {

struct Shown {
  const char* name;
  ui::Window* window;
};

// The four windows, each shown as its flow shows it.
std::vector<Shown> ShowEveryWindow() {
  std::vector<Shown> shown = {
      {"main", &main_window::TeskForm::Get()},
      {"destination", &extract::Form1::Get()},
      {"add", &add::Form2::Get()},
      {"instructions", &instructions::Form3::Get()},
  };
  for (const Shown& s : shown) s.window->Show();
  QCoreApplication::processEvents();
  return shown;
}

// The controls a window placed: its visible child widgets.
std::vector<QWidget*> Controls(QWidget* window) {
  std::vector<QWidget*> controls;
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible() && !child->isWindow()) controls.push_back(child);
  }
  return controls;
}

std::string Describe(const QWidget* control) {
  return std::string(control->metaObject()->className()) + " \"" +
         control->accessibleName().toStdString() + "\"";
}

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override { window_test_support::EnsureApplication(); }
  void TearDown() override { ui::DestroyAllForms(); }

  testing_support::TempDrives drives_;
};

// Run directly at the scale the process was started with (1x by default);
// FitsAtDoubleScale runs it again in a child at QT_SCALE_FACTOR=2.
TEST_F(PicturesTest, EveryWindowFitsItsScreenAndEveryCaptionItsControl) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
  const QString dir = QStringLiteral(TARVO_PICTURE_DIR);
  QDir().mkpath(dir);
  for (const Shown& s : ShowEveryWindow()) {
    SCOPED_TRACE(s.name);
    QWidget* window = s.window;
    EXPECT_TRUE(area.contains(window->frameGeometry())) << "window off the screen";
    const QRect inside(QPoint(0, 0), window->size());
    const std::vector<QWidget*> controls = Controls(window);
    ASSERT_FALSE(controls.empty());
    for (QWidget* control : controls) {
      SCOPED_TRACE(Describe(control));
      EXPECT_TRUE(inside.contains(control->geometry()))
          << "reaches the window's edge: " << control->geometry().x() << "," << control->geometry().y()
          << " " << control->width() << "x" << control->height() << " in " << window->width() << "x"
          << window->height();
      for (QWidget* other : controls) {
        if (other != control) {
          EXPECT_FALSE(control->geometry().intersects(other->geometry())) << "covers " << Describe(other);
        }
      }
      // A caption is drawn whole: labels and check boxes ask no more room
      // than they have, and a button's text leaves room either side.
      if (auto* button = qobject_cast<QPushButton*>(control)) {
        const QString text = button->text().remove(QLatin1Char('&'));
        EXPECT_LE(button->fontMetrics().horizontalAdvance(text) + 8, button->width()) << "caption cut";
      } else if (qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control)) {
        EXPECT_LE(control->sizeHint().width(), control->width()) << "caption cut";
      }
      if (qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control)) {
        EXPECT_LE(control->fontMetrics().height(), control->height()) << "caption cut";
      }
    }
    const QPixmap picture = window->grab();
    EXPECT_EQ(picture.devicePixelRatio(), ratio);
    const QString file = dir + QStringLiteral("/%1-x%2.png").arg(QLatin1String(s.name)).arg(ratio);
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
  }
}

TEST_F(PicturesTest, FitsAtDoubleScale) {
  // A new process: the scale is read once, when the application starts.
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStringLiteral("/proc/self/exe"),
              {QStringLiteral("--gtest_filter=PicturesTest.EveryWindowFitsItsScreenAndEveryCaptionItsControl")});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Screen readers find each control by its caption, or by the label beside it,
// or else by its tooltip; the tooltip is its description.
TEST_F(PicturesTest, EveryControlHasAnAccessibleNameAndDescription) {
  const struct {
    QWidget* control;
    const char* name;
  } named[] = {
      {&main_window::TeskForm::Get().Text1(), "File currently open"},
      {&add::Form2::Get().Text1(), "Add file(s)"},
      {&add::Form2::Get().Text2(), "to .ZIP file"},
      {&extract::Form1::Get().Text1(), "Shows user where files will be extracted."},
  };
  for (const auto& row : named) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row.control);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(row.name));
  }
  for (const Shown& s : ShowEveryWindow()) {
    SCOPED_TRACE(s.name);
    for (QWidget* control : Controls(s.window)) {
      SCOPED_TRACE(Describe(control));
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
      ASSERT_NE(face, nullptr);
      const QString name = face->text(QAccessible::Name);
      EXPECT_FALSE(name.isEmpty());
      EXPECT_FALSE(name.contains(QLatin1Char('&'))) << "access key marker read aloud";
      if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        EXPECT_EQ(name, button->text().remove(QLatin1Char('&')).trimmed());
      }
      EXPECT_EQ(face->text(QAccessible::Description), control->toolTip());
    }
  }
}

}  // namespace
