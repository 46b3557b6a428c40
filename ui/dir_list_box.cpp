#include "ui/dir_list_box.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFileSystemWatcher>
#include <QFont>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "common/drive_map.h"
#include "common/failure.h"
#include "ui/file_system.h"

namespace ui {

// Rows: the root and each ancestor down to the directory shown (open
// folders), then its subdirectories (closed folders). The subdirectories may
// number many thousands, so their rows are built only when drawn.
class DirListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  void Reset(const std::string& full, std::vector<QString> subdirs) {
    beginResetModel();
    full_ = QString::fromStdString(full);
    ancestors_.clear();
    ancestor_paths_.clear();
    QString root = full_.left(3);  // "C:\"
    ancestors_.push_back(root);
    ancestor_paths_.push_back(root);
    if (full_.size() > 3) {
      QString path = full_.left(2);
      for (const QString& part : full_.mid(3).split('\\')) {
        path += '\\' + part;
        ancestors_.push_back(part);
        ancestor_paths_.push_back(path);
      }
    }
    subdirs_ = std::move(subdirs);
    endResetModel();
  }

  int CurrentRow() const { return static_cast<int>(ancestors_.size()) - 1; }

  // Takes the subdirectories as they are now (sorted as ListEntries sorts):
  // rows that went are removed and rows that came are inserted, a run at a
  // time, so the view keeps its selection and scroll position.
  void Update(std::vector<QString> fresh) {
    const int base = static_cast<int>(ancestors_.size());
    auto before = [](const QString& a, const QString& b) {
      return std::make_pair(a.toCaseFolded(), std::cref(a)) < std::make_pair(b.toCaseFolded(), std::cref(b));
    };
    size_t i = 0, j = 0;  // i walks subdirs_ as it is edited, j walks fresh
    while (i < subdirs_.size() || j < fresh.size()) {
      if (i < subdirs_.size() && j < fresh.size() && subdirs_[i] == fresh[j]) {
        ++i;
        ++j;
      } else if (j == fresh.size() || (i < subdirs_.size() && before(subdirs_[i], fresh[j]))) {
        size_t end = i + 1;
        while (end < subdirs_.size() && (j == fresh.size() || before(subdirs_[end], fresh[j]))) ++end;
        beginRemoveRows({}, base + static_cast<int>(i), base + static_cast<int>(end) - 1);
        subdirs_.erase(subdirs_.begin() + i, subdirs_.begin() + end);
        endRemoveRows();
      } else {
        size_t end = j + 1;
        while (end < fresh.size() && (i == subdirs_.size() || before(fresh[end], subdirs_[i]))) ++end;
        beginInsertRows({}, base + static_cast<int>(i), base + static_cast<int>(i + end - j) - 1);
        subdirs_.insert(subdirs_.begin() + i, fresh.begin() + j, fresh.begin() + end);
        endInsertRows();
        i += end - j;
        j = end;
      }
    }
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(ancestors_.size() + subdirs_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    int row = index.row();
    int ancestors = static_cast<int>(ancestors_.size());
    bool is_ancestor = row < ancestors;
    switch (role) {
      case Qt::DisplayRole:
        return is_ancestor ? ancestors_[row] : subdirs_[row - ancestors];
      case Qt::DecorationRole:
        return QApplication::style()->standardIcon(is_ancestor ? QStyle::SP_DirOpenIcon
                                                               : QStyle::SP_DirClosedIcon);
      case Qt::FontRole:
        // The directory opened stands out from the highlight that the arrow
        // keys move: Enter or a double-click opens the highlighted one.
        if (row == CurrentRow()) {
          QFont bold;  // only the weight is set; the rest is the list's own face
          bold.setBold(true);
          return bold;
        }
        return {};
      case DirListBox::kLevelRole:
        return is_ancestor ? row : ancestors;
      case DirListBox::kPathRole:
        if (is_ancestor) return ancestor_paths_[row];
        return (full_.endsWith('\\') ? full_ : full_ + '\\') + subdirs_[row - ancestors];
      default:
        return {};
    }
  }

 private:
  QString full_;
  std::vector<QString> ancestors_;
  std::vector<QString> ancestor_paths_;
  std::vector<QString> subdirs_;
};

namespace {

// Shifts each row right by its level, which a plain list view cannot do.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem shifted = option;
    shifted.rect.setLeft(option.rect.left() + Indent(index));
    QStyledItemDelegate::paint(painter, shifted, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width() + Indent(index), size.height()};
  }

 private:
  static int Indent(const QModelIndex& index) { return 12 * index.data(DirListBox::kLevelRole).toInt(); }
};

}  // namespace

DirListBox::DirListBox(QWidget* parent)
    : QListView(parent), model_(new DirListModel(this)), watcher_(new QFileSystemWatcher(this)),
      refresh_(new QTimer(this)) {
  setModel(model_);
  setItemDelegate(new IndentDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(this, &QAbstractItemView::doubleClicked, this, &DirListBox::UserOpened);
  // An extraction makes many folders at once; one re-read after the burst will do.
  refresh_->setSingleShot(true);
  refresh_->setInterval(150);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, refresh_, qOverload<>(&QTimer::start));
  connect(refresh_, &QTimer::timeout, this, &DirListBox::Refresh);

  const auto& drives = common::DriveMap::Current();
  path_ = drives.CurrentDir(drives.CurrentDrive());
  try {
    Show(path_);
  } catch (const common::Failure&) {
    // A drive that is not ready at start-up leaves the list empty until moved.
  }
}

void DirListBox::SetPath(std::string_view text) {
  std::string full = ResolveListDirectory(text);
  Show(full);
  if (full == path_) return;
  path_ = full;
  if (on_change_) on_change_();
}

void DirListBox::Show(const std::string& full) {
  std::vector<QString> subdirs = ListEntries(full, EntryKind::kDirectory);
  model_->Reset(full, std::move(subdirs));
  QModelIndex current = model_->index(model_->CurrentRow());
  setCurrentIndex(current);
  scrollTo(current);
  Watch(full);
}

void DirListBox::Watch(const std::string& full) {
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  try {
    watcher_->addPath(QString::fromStdString(common::DriveMap::Current().ToNative(full).string()));
  } catch (const common::Failure&) {
    // Listed a moment ago; a drive gone since simply is not watched.
  }
}

void DirListBox::Refresh() {
  std::vector<QString> subdirs;
  try {
    subdirs = ListEntries(path_, EntryKind::kDirectory);
  } catch (const common::Failure&) {
    return;  // the directory itself went: keep what is shown until the list is moved
  }
  model_->Update(std::move(subdirs));
  // A directory removed and made again is a new one to the watcher.
  if (watcher_->directories().isEmpty()) Watch(path_);
}

void DirListBox::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    UserOpened(currentIndex());
    return;
  }
  QListView::keyPressEvent(event);
}

void DirListBox::UserOpened(const QModelIndex& index) {
  if (!index.isValid()) return;
  try {
    SetPath(index.data(kPathRole).toString().toStdString());
  } catch (const std::exception&) {
    // A directory gone since it was listed, or a failing handler: nothing
    // above the event loop could take it; see OnChange.
  }
}

}  // namespace ui
