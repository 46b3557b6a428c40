#include "ui/dropped_file.h"

#include <QMimeData>
#include <QUrl>

namespace ui {

QString DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return QString();
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return QString();
  return urls.first().toLocalFile();
}

}  // namespace ui
