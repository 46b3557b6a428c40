// The main window's create command: name a target archive, new or existing,
// and hand it to the add window.

#include <exception>
#include <string>

#include "add/form2.h"
#include "main_window/tesk_form.h"
#include "ui/dialogs.h"
#include "ui/file_system.h"

namespace main_window {

// Create: the main window is cleared first, so it is clear even when the
// user cancels. A cancelled dialog or a failed lookup ends the command
// quietly; by then Form2's Text2 may already hold the new target.
void TeskForm::Command4_Click() {
  list_view1_->ListItems().Clear();
  text1_->setText(QString());
  common_dialog1_.CancelError = true;
  try {
    common_dialog1_.FileName = QString();
    common_dialog1_.DialogTitle = "Type in the name of the .ZIP file you wish to create/add to:";
    common_dialog1_.Filter = "All Files (*.zip)|*.zip|ZIP File (*.zip)|*.zip";
    common_dialog1_.FilterIndex = 2;
    common_dialog1_.ShowSave();

    const QString path = common_dialog1_.FileName;
    // The first write creates the add window.
    add::Form2& form2 = add::Form2::Get();
    form2.Text2().setText(path);
    // Only an ordinary file counts: a directory or a hidden file is no archive to add to.
    if (!ui::FindNormalFile(path.toStdString()).empty()) {
      ui::MsgBox("You will be adding to an existing ZIP file...", ui::Buttons::kOkOnly,
                 "Attention");
    }
    form2.Show();
    form2.SetFocus();
  } catch (const std::exception&) {
    // The trap: end here, undoing nothing.
  }
}

}  // namespace main_window
