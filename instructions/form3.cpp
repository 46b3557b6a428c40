#include "instructions/form3.h"

namespace instructions {

namespace {

const QString kBreak = QStringLiteral("\r\n");

}  // namespace

Form3::Form3() : ui::Window(QStringLiteral("Instructions"), 9030, 6045, Frame{}) {
  text1_ = Place(new QPlainTextEdit, 120, 120, 8895, 5895, QStringLiteral("Instructions"));
  text1_->setReadOnly(true);
  text1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QString Form3::InstructionsText() {
  const QString pieces[] = {
      QStringLiteral("Tarvo 1.0b"),
      QStringLiteral("The Tarvo project") + kBreak + QStringLiteral("Support: the Tarvo team") +
          kBreak + QStringLiteral("On the web: https://tarvo.org/") + kBreak +
          QStringLiteral("Questions and reports: https://tarvo.org/support"),
      QStringLiteral("Tarvo: the archive tool you can trust with every ZIP."),
      QStringLiteral(
          "This program zips and unzips files, that's all!  It doesn't incorporate the "
          "'fancier' zip and unzip functions, just the bare essentials.  For companies and "
          "users who don't want to pay a lot to simply zip and unzip files, this is the "
          "program for you!"),
      QStringLiteral(
          "Each button has bubble help and great effort has been made to make things so "
          "simple anyone can figure them out!"),
      QStringLiteral(
          "The only technical thing you need to be aware of is that when files are zipped "
          "up, path information is saved.  Automatic directory recursion does NOT occur.  If "
          "you want to zip up all the files in the current directory as well as its 2 "
          "subdirectories then you must zip up each directory separately.  When unzipping, "
          "the program will ask you if you would like to retain and utilize the path "
          "information or if you'd like to unzip your files to the selected directory."),
      QStringLiteral(
          "This program is provided as is, without warranty of any kind, express or implied. "
          "In no event shall its authors be liable for any damage or loss of data arising "
          "from its use."),
  };
  QString text;
  for (const QString& piece : pieces) text += piece + kBreak + kBreak;
  return text;
}

void Form3::Load() { text1_->setPlainText(InstructionsText()); }

}  // namespace instructions
