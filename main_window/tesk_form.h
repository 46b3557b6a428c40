#pragma once
// TeskForm: the start-up window and the hub of every flow. It lists the open
// archive's entries in ListView1 and names that archive in Text1; the other
// windows read and write those two controls.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <atomic>
#include <functional>

#include "engine/unzip_control.h"
#include "ui/common_dialog.h"
#include "ui/form_instance.h"
#include "ui/list_view.h"
#include "ui/window.h"

namespace main_window {

class TeskForm : public ui::Window, public ui::FormInstance<TeskForm> {
  Q_OBJECT

 public:
  TeskForm();
  ~TeskForm() override;

  QPushButton& Command1() { return *command1_; }  // open
  QPushButton& Command2() { return *command2_; }  // exit
  QPushButton& Command3() { return *command3_; }  // clear
  QPushButton& Command4() { return *command4_; }  // create
  QPushButton& Command5() { return *command5_; }  // instructions
  ui::ListView& ListView1() { return *list_view1_; }
  QLabel& Label1() { return *label1_; }
  // The status box: the path of the archive currently open. Read-only to the user.
  QLineEdit& Text1() { return *text1_; }
  ui::CommonDialog& CommonDialog1() { return common_dialog1_; }

  // Opens an archive handed over from outside (the command line, a drop) as
  // if it had been chosen in the open dialog. `native_path` may be relative
  // to the current directory; it reaches the windows through the drive map.
  void OpenFile(const QString& native_path);

 protected:
  void Load() override;
  // A local file dropped on the window is opened with OpenFile, once the drop has ended.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The open after its dialog: `choose` names the archive in Windows form or throws.
  void Open(const std::function<QString()>& choose);
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();  // create_command.cpp
  void Command5_Click();

  QPushButton* command1_;
  QPushButton* command4_;
  QPushButton* command5_;
  QPushButton* command3_;
  QPushButton* command2_;
  ui::ListView* list_view1_;
  QLabel* label1_;
  QLineEdit* text1_;
  ui::CommonDialog common_dialog1_;
  engine::UnzipControl unzipctrl_;
  // Set by Escape, Exit or the window's close while the open reads the archive.
  std::atomic<bool> stop_{false};
};

// Brings up the destination window after an open that was not answered No.
void ShowDestinationWindow();

}  // namespace main_window
