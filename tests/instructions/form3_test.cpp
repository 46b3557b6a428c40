#include "instructions/form3.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include "tests/ui/window_test_support.h"
#include "ui/form_instance.h"

namespace {

using instructions::Form3;

class Form3Test : public ::testing::Test {
 protected:
  void SetUp() override { window_test_support::EnsureApplication(); }
  void TearDown() override { ui::DestroyAllForms(); }
};

TEST_F(Form3Test, TextIsSevenPiecesEachFollowedByAnEmptyLine) {
  const QString text = Form3::InstructionsText();
  const QStringList pieces = text.split(QStringLiteral("\r\n\r\n"));
  // Seven pieces, and the text ends with the separator.
  ASSERT_EQ(pieces.size(), 8);
  EXPECT_TRUE(pieces[7].isEmpty());
  EXPECT_TRUE(pieces[0].contains("Tarvo") && pieces[0].contains("1.0b"));
  EXPECT_EQ(pieces[1].count(QStringLiteral("\r\n")), 3);  // four contact lines
  EXPECT_EQ(pieces[3],
            "This program zips and unzips files, that's all!  It doesn't incorporate the "
            "'fancier' zip and unzip functions, just the bare essentials.  For companies and "
            "users who don't want to pay a lot to simply zip and unzip files, this is the "
            "program for you!");
  EXPECT_EQ(pieces[4],
            "Each button has bubble help and great effort has been made to make things so "
            "simple anyone can figure them out!");
  EXPECT_TRUE(pieces[5].startsWith("The only technical thing you need to be aware of is that "
                                   "when files are zipped up, path information is saved.  "
                                   "Automatic directory recursion does NOT occur.  If you"));
  EXPECT_TRUE(pieces[5].endsWith("or if you'd like to unzip your files to the selected directory."));
  for (int i : {3, 4, 5}) EXPECT_FALSE(pieces[i].contains('\n')) << i;
  EXPECT_TRUE(pieces[6].contains("warranty"));
}

TEST_F(Form3Test, WindowShowsTheTextReadOnlyAndWrapped) {
  Form3& form = Form3::Get();
  form.Show();
  EXPECT_EQ(form.windowTitle(), "Instructions");
  EXPECT_TRUE(form.HasControlBox());
  EXPECT_EQ(form.Text1().toolTip(), "Instructions");
  EXPECT_TRUE(form.Text1().isReadOnly());
  EXPECT_EQ(form.Text1().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form.Text1().toPlainText(),
            QString(Form3::InstructionsText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

  // Typing changes nothing.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QCoreApplication::sendEvent(&form.Text1(), &key);
  EXPECT_FALSE(form.Text1().toPlainText().contains("xTarvo"));
  EXPECT_EQ(form.Text1().toPlainText().size(),
            QString(Form3::InstructionsText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).size());
}

TEST_F(Form3Test, ShownTwiceIsOneWindowWithItsTextBuiltOnce) {
  Form3& first = Form3::Get();
  first.Show();
  first.Text1().verticalScrollBar()->setValue(first.Text1().verticalScrollBar()->maximum());
  first.Text1().setPlainText("marker");  // a rebuild would overwrite this
  Form3& second = Form3::Get();
  second.Show();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.Text1().toPlainText(), "marker");
}

TEST_F(Form3Test, ClosedThenShownAgainRebuildsTheTextFromItsStart) {
  Form3::Get().Show();
  Form3::Get().Text1().setPlainText("marker");
  Form3::Get().close();  // the control box destroys the window
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Form3::Exists());

  Form3& again = Form3::Get();
  again.Show();
  EXPECT_TRUE(again.Text1().toPlainText().startsWith("Tarvo 1.0b"));
  EXPECT_EQ(again.Text1().verticalScrollBar()->value(), 0);
}

}  // namespace
