#include "ui/file_list_box.h"

#include <QAbstractListModel>
#include <QMouseEvent>
#include <exception>
#include <vector>

#include "common/drive_map.h"
#include "common/failure.h"
#include "ui/file_system.h"

namespace ui {

class FileListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  void Reset(std::vector<QString> names) {
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
  }

  // The row of `name` compared without regard to case, or -1.
  int Find(const QString& name) const {
    for (size_t row = 0; row < names_.size(); ++row) {
      if (names_[row].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(row);
    }
    return -1;
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return names_[index.row()];
  }

 private:
  std::vector<QString> names_;
};

FileListBox::FileListBox(QWidget* parent) : QListView(parent), model_(new FileListModel(this)) {
  setModel(model_);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A mouse selection raises Click on release over the same file; a keyboard
  // one as soon as the selection moves.
  connect(this, &QAbstractItemView::clicked, this, [this] {
    if (!FileName().empty()) UserSelected();
  });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!quiet_ && !FileName().empty()) UserSelected();
  });

  const auto& drives = common::DriveMap::Current();
  path_ = drives.CurrentDir(drives.CurrentDrive());
  try {
    SetPath(path_);
  } catch (const common::Failure&) {
    // A drive that is not ready at start-up leaves the list empty until moved.
  }
}

void FileListBox::SetPath(std::string_view text) {
  std::string full = ResolveListDirectory(text);
  std::vector<QString> names = ListEntries(full, EntryKind::kFile);
  quiet_ = true;
  model_->Reset(std::move(names));
  quiet_ = false;
  path_ = full;
}

std::string FileListBox::FileName() const {
  QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? std::string() : selected.front().data().toString().toStdString();
}

void FileListBox::SetFileName(std::string_view name) {
  int row = model_->Find(QString::fromStdString(std::string(name)));
  if (row < 0) throw common::Failure(common::kFileNotFound, "File not found: " + std::string(name));
  QModelIndex index = model_->index(row);
  quiet_ = true;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  quiet_ = false;
  scrollTo(index);
  if (on_click_) on_click_();
}

void FileListBox::mousePressEvent(QMouseEvent* event) {
  quiet_ = true;
  QListView::mousePressEvent(event);
  quiet_ = false;
}

void FileListBox::UserSelected() {
  try {
    if (on_click_) on_click_();
  } catch (const std::exception&) {
    // Nothing above the event loop could take it; see OnClick.
  }
}

}  // namespace ui
