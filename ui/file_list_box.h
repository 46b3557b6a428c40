#pragma once
// The file list: the regular files of one directory, hidden (dot) files left
// out, sorted without regard to case; one file selected at a time.

#include <QListView>
#include <functional>
#include <string>
#include <string_view>

namespace ui {

class FileListModel;

class FileListBox : public QListView {
  Q_OBJECT

 public:
  // Starts at the current drive's current directory; when that cannot be
  // read the list is empty and Path still names it.
  explicit FileListBox(QWidget* parent = nullptr);

  // The directory listed, in Windows form; ends in "\" only at a drive root.
  std::string Path() const { return path_; }
  // Lists `text`, taken as the directory list takes it. Fails with 68 when the
  // drive is not ready, 76 when there is no such directory, or as the system
  // says when it cannot be read, keeping what was shown. Always re-reads the
  // directory; the selection is cleared and Click is not raised.
  void SetPath(std::string_view text);

  // The selected file's bare name, or "" when none is selected.
  std::string FileName() const;
  // Selects the listed file named `name`, in either case, and raises Click.
  // Fails with 53 when no listed file has that name.
  void SetFileName(std::string_view name);

  // Runs when the user selects a file (a click on it, or a move of the
  // selection by keyboard) and after SetFileName. A failure escaping it during
  // a user's selection is dropped; handlers trap their own.
  void OnClick(std::function<void()> handler) { on_click_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void UserSelected();

  FileListModel* model_;
  std::string path_;
  std::function<void()> on_click_;
  bool quiet_ = false;  // selection changes by code or by a mouse press raise nothing here
};

}  // namespace ui
