#pragma once
// The file dialog control: the caller sets its properties, then ShowOpen or
// ShowSave runs the modal dialog. Paths go in and come out in Windows form;
// the dialog starts in the current directory of the current drive, and a name
// the user types may be in Windows form too (see ui/file_dialog.h).

#include <QString>

namespace ui {

class CommonDialog {
 public:
  // When true, cancelling the dialog throws common::Failure(kCancelled).
  bool CancelError = false;
  // Offered before, the chosen full path after.
  QString FileName;
  QString DialogTitle;
  // "description|pattern|description|pattern..."
  QString Filter;
  // The pair chosen when the dialog opens, counting from 1.
  int FilterIndex = 0;

  void ShowOpen();
  void ShowSave();

 private:
  void Show(bool save);
};

}  // namespace ui
