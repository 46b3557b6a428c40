#pragma once
// Files dragged in from a file manager arrive as URLs; the windows take the
// first local one, as they take one file at a time from their dialogs.

#include <QString>

class QMimeData;

namespace ui {

// The native path of the first URL of `data` when it is a local file; empty otherwise.
QString DroppedFile(const QMimeData* data);

}  // namespace ui
