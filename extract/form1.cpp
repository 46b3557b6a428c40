#include "extract/form1.h"

#include <exception>
#include <string>

#include "common/failure.h"
#include "common/path_text.h"
#include "main_window/tesk_form.h"
#include "ui/app_icon.h"
#include "ui/dialogs.h"
#include "ui/file_system.h"

namespace extract {

Form1::Form1() : ui::Window("Choose a directory to UNZIP to:", 6390, 5295, ui::kNoControlBox) {
  setWindowIcon(ui::AppIcon());

  text1_ = Place(new QLineEdit("C:\\"), 120, 120, 6135, 375,
                 "Shows user where files will be extracted.");
  text1_->setReadOnly(true);
  drive1_ = Place(new ui::DriveListBox(), 120, 720, 2895, 315, "Choose a drive to unzip to.");
  dir1_ = Place(new ui::DirListBox(), 3240, 720, 3015, 4365,
                "Double-click a directory to unzip to.");
  // As wide as the buttons below it: the designed 3135 reached under the directory list.
  check1_ = Place(new QCheckBox("Remove path info when extracting"), 120, 2760, 3015, 495,
                  "If this is checked, files in the .Zip file are extracted but the path "
                  "information within the file is ignored.");
  command1_ = Place(new QPushButton("Unzip to the chosen directory"), 120, 3360, 3015, 495,
                    "Unzip the file into the directory you've chosen.");
  command3_ = Place(new QPushButton("Create directory "), 120, 3960, 3015, 495,
                    "Create a directory within the currently selected directory.");
  command2_ = Place(new QPushButton("Cancel"), 120, 4560, 3015, 495, "Oops, get me outta here!");

  SetWayOut(command2_);

  // No default button: Enter presses only a button that has the focus.
  for (QPushButton* button : {command1_, command3_, command2_}) {
    button->setDefault(false);
    button->setAutoDefault(false);
  }

  setTabOrder(drive1_, dir1_);
  setTabOrder(dir1_, text1_);
  setTabOrder(text1_, command1_);
  setTabOrder(command1_, command2_);
  setTabOrder(command2_, command3_);
  setTabOrder(command3_, check1_);
  drive1_->setFocus();

  drive1_->OnChange([this] { Drive1_Change(); });
  dir1_->OnChange([this] { Dir1_Change(); });
  connect(command1_, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(command3_, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(command2_, &QPushButton::clicked, this, &Form1::Command2_Click);
  unzipctrl_.setStopFlag(&stop_);
}

Form1::~Form1() = default;

// Initial drive: C. When the list was elsewhere this raises the drive change.
void Form1::Load() {
  try {
    drive1_->SetDrive("c:\\");
  } catch (const std::exception&) {
    // A machine without drive C: stay on the current drive, as the lists started.
  }
}

void Form1::Dir1_Change() { text1_->setText(QString::fromStdString(dir1_->Path())); }

// Drive change: the directory list moves to the drive's current directory. A
// drive that is not ready leaves the list and the destination where they were.
void Form1::Drive1_Change() {
  try {
    dir1_->SetPath(drive1_->Drive());
    text1_->setText(QString::fromStdString(dir1_->Path()));
  } catch (const std::exception&) {
    ui::MsgBox("Error: The drive is not ready or the path is incorrect.", ui::Buttons::kOkOnly,
               "Attention");
  }
}

// Create directory: makes the typed name under the destination and moves
// there. What was done before a failure stays done, the current directory
// change included.
void Form1::Command3_Click() {
  try {
    std::string selected = text1_->text().toStdString();
    const QString answer = ui::InputBox("Enter directory name to add to selected path:",
                                        "Enter directory name");
    ui::ChangeDirectory(selected);
    selected = common::StripTrailingBackslash(selected);
    const std::string made = selected + "\\" + answer.toStdString();
    ui::MakeDirectory(made);
    text1_->setText(QString::fromStdString(made));
    dir1_->SetPath(text1_->text().toStdString());
  } catch (const std::exception&) {
    ui::MsgBox("There was a problem creating the directory", ui::Buttons::kOkOnly, "Attention");
  }
}

// Cancel: the window only hides, keeping everything in it.
void Form1::Command2_Click() {
  Hide();
  main_window::TeskForm::Get().SetFocus();
}

}  // namespace extract
