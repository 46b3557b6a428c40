#pragma once
// The directory list: the directory shown and its ancestors above it, each a
// step further in, then its subdirectories one step further still, as the
// classic Windows directory list draws them. A double-click or Enter opens an
// entry; a single click only selects it. Subdirectories that appear or vanish
// while shown are picked up (the directory is watched), without a Change.

#include <QListView>
#include <functional>
#include <string>
#include <string_view>

class QFileSystemWatcher;
class QTimer;

namespace ui {

class DirListModel;

class DirListBox : public QListView {
  Q_OBJECT

 public:
  // Each row's indent step (0 for the root) and its full Windows-form path.
  static constexpr int kLevelRole = Qt::UserRole + 1;
  static constexpr int kPathRole = Qt::UserRole + 2;

  // Starts at the current drive's current directory. When that cannot be
  // read the list is empty and Path still names it.
  explicit DirListBox(QWidget* parent = nullptr);

  // The directory shown, in Windows form; ends in "\" only at a drive root.
  std::string Path() const { return path_; }
  // Moves to `text`, any Windows form; a drive as the drive list reads it
  // ("c:", "d: [label]") means that drive's current directory. Fails with 68
  // when the drive is not ready and 76 when there is no such directory,
  // keeping what was shown. Re-reads the directory even when it is the same;
  // raises Change, to its end, before returning only when Path changed.
  // Never changes the drive map's current directory.
  void SetPath(std::string_view text);

  // Runs whenever Path changes, by the user or by SetPath. A failure escaping
  // it while the user opens a directory is dropped, since only the event loop
  // lies above; handlers trap their own.
  void OnChange(std::function<void()> handler) { on_change_ = std::move(handler); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Show(const std::string& full);
  void Watch(const std::string& full);
  void Refresh();
  void UserOpened(const QModelIndex& index);

  DirListModel* model_;
  QFileSystemWatcher* watcher_;
  QTimer* refresh_;
  std::string path_;
  std::function<void()> on_change_;
};

}  // namespace ui
