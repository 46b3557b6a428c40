// Form1 keeps drawing while its extraction run works through a large entry:
// repaints asked for meanwhile reach it under the hourglass, and the run's
// steps and messages stay as they were.

#include <QEvent>
#include <QTimer>

#include "extract/form1.h"
#include "tests/extract/form1_test_support.h"

namespace {

using extract::Form1;
using main_window::TeskForm;

// Notes each paint of the window, and what the window showed as it came.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(Form1& form) : form_(form) { form.installEventFilter(this); }
  ~PaintWatch() override { form_.removeEventFilter(this); }

  struct Paint {
    int pointer;
    int boxes_shown;
  };
  std::vector<Paint> paints;
  const ui::ScriptedDialogs* dialogs = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &form_ && event->type() == QEvent::Paint) {
      paints.push_back({form_.MousePointer(), dialogs ? static_cast<int>(dialogs->shown().size()) : -1});
    }
    return false;
  }

 private:
  Form1& form_;
};

class ExtractionDrawingTest : public form1_test_support::Form1Test {};

TEST_F(ExtractionDrawingTest, RepaintsReachTheWindowDuringALongExtraction) {
  // 128 MiB of zeros: a small archive that takes a while to write out.
  const auto made = testing_support::RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('big.bin', bytes(128 << 20))\n",
      testing_support::ShellQuote(Native("C:\\big.zip").string()));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  std::filesystem::create_directory(Native("C:\\out"));

  Form1& form = ShownForm1();
  TeskForm::Get().Text1().setText("C:\\big.zip");
  form.Text1().setText("C:\\out");
  ui::ScriptedDialogs dialogs;
  PaintWatch watch(form);
  watch.dialogs = &dialogs;
  // Repaints asked for while the run goes on, as the window system asks when
  // the window is uncovered.
  QTimer repaint;
  QObject::connect(&repaint, &QTimer::timeout, &form, [&form] { form.update(); });
  repaint.start(5);
  form.Command1().click();
  repaint.stop();

  EXPECT_EQ(form1_test_support::Boxes(dialogs), std::vector<std::string>{"Attention!: Extraction complete"});
  EXPECT_EQ(std::filesystem::file_size(Native("C:\\out\\big.bin")), 128u << 20);
  int during = 0;
  for (const auto& paint : watch.paints) {
    if (paint.boxes_shown == 0 && paint.pointer == ui::kHourglass) ++during;
  }
  EXPECT_GE(during, 2) << "paints: " << watch.paints.size();
  EXPECT_EQ(form.windowTitle(), "Choose a directory to UNZIP to:");
}

}  // namespace
