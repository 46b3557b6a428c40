#pragma once
// The real open and save dialog: Qt's own file dialog, which also takes the
// Windows-form names the rest of the program shows ("C:\tmp\a.zip").

#include <QString>
#include <optional>

#include "ui/dialogs.h"

namespace ui {

// Runs the modal dialog `request` describes; the chosen native path, or
// nothing when cancelled. A name typed with a drive letter and colon, or
// holding "\", goes through the drive map (see TypedNameToNative).
std::optional<QString> RunFileDialog(const FileRequest& request);

}  // namespace ui
