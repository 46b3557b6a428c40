#pragma once
// Form2: the add window. The user picks or types an item (a file, a
// directory's files as "dir\*.*", or a wildcard) in Text1 and adds it to the
// target archive in Text2, one request to this window's own zip control per
// add. Each add is echoed in the main window: the item on top of its list,
// the target in its status box.
//
// The window has no control box and no Load handler. It is created when the
// create command first writes its Text2, and "Finish/Cancel" only hides it, so
// it keeps its lists and Text1 from visit to visit.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>

#include "engine/zip_control.h"
#include "ui/dir_list_box.h"
#include "ui/drive_list_box.h"
#include "ui/file_list_box.h"
#include "ui/form_instance.h"
#include "ui/window.h"

namespace add {

class Form2 : public ui::Window, public ui::FormInstance<Form2> {
  Q_OBJECT

 public:
  Form2();
  ~Form2() override;

  ui::DriveListBox& Drive1() { return *drive1_; }
  ui::DirListBox& Dir1() { return *dir1_; }
  ui::FileListBox& File1() { return *file1_; }
  QLabel& Label1() { return *label1_; }
  QLabel& Label2() { return *label2_; }
  // The item to add, editable.
  QLineEdit& Text1() { return *text1_; }
  // The target archive, written by the main window's create command; read-only to the user.
  QLineEdit& Text2() { return *text2_; }
  QPushButton& Command1() { return *command1_; }  // finish
  QPushButton& Command2() { return *command2_; }  // add

 protected:
  // A local file dropped on the window becomes the item, as if picked in
  // the lists: a file as itself, a directory as all its files.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The item box would paste a dropped URL as text; the window takes or refuses it instead.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The item for a dropped native path; empty when no drive holds it.
  QString DroppedItem(const QMimeData* mime) const;
  void Drive1_Change();
  void Dir1_Change();
  void File1_Click();
  void Command1_Click();
  void Command2_Click();

  ui::DriveListBox* drive1_;
  ui::DirListBox* dir1_;
  ui::FileListBox* file1_;
  QLabel* label1_;
  QLineEdit* text1_;
  QLabel* label2_;
  QLineEdit* text2_;
  QPushButton* command2_;
  QPushButton* command1_;
  engine::ZipControl zipctrl_;
  // Set by Finish/Cancel, Escape or a close while an add runs; cleared as one starts.
  std::atomic<bool> stop_{false};
};

}  // namespace add
