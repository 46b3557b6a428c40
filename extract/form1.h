#pragma once
// Form1: the destination window. The user picks a drive and a directory, or
// creates one, and extracts the archive named in the main window's status box
// into it. It has no control box: its buttons only hide it, so it keeps its
// contents from visit to visit and is created, and loaded, once.

#include <QCheckBox>
#include <atomic>
#include <QLineEdit>
#include <QPushButton>

#include "engine/unzip_control.h"
#include "ui/dir_list_box.h"
#include "ui/drive_list_box.h"
#include "ui/form_instance.h"
#include "ui/window.h"

namespace extract {

class Form1 : public ui::Window, public ui::FormInstance<Form1> {
  Q_OBJECT

 public:
  Form1();
  ~Form1() override;

  // The destination; only the handlers write it.
  QLineEdit& Text1() { return *text1_; }
  ui::DriveListBox& Drive1() { return *drive1_; }
  ui::DirListBox& Dir1() { return *dir1_; }
  // Checked: stored paths are dropped on extraction.
  QCheckBox& Check1() { return *check1_; }
  QPushButton& Command1() { return *command1_; }  // unzip to the chosen directory
  QPushButton& Command3() { return *command3_; }  // create directory
  QPushButton& Command2() { return *command2_; }  // cancel

 protected:
  void Load() override;

 private:
  void Drive1_Change();
  void Dir1_Change();
  // The extraction run (extraction_run.cpp).
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();

  QLineEdit* text1_;
  ui::DriveListBox* drive1_;
  ui::DirListBox* dir1_;
  QCheckBox* check1_;
  QPushButton* command1_;
  QPushButton* command3_;
  QPushButton* command2_;
  engine::UnzipControl unzipctrl_;
  // Set by Cancel, Escape or a close while a run goes on; cleared as a run starts.
  std::atomic<bool> stop_{false};
};

}  // namespace extract
