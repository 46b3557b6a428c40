#pragma once
// The drive list: a drop-down of the drive map's letters, each shown as "c:"
// or, with the map's label, "c: [home]", "z: [/]", "d: [usb]". A not-ready drive is listed and can
// be chosen; the failure comes when a directory list is moved there. The list
// follows the drive map as drives come and go (DriveNotice), keeping its
// choice and raising nothing: a chosen drive that goes stays listed and
// chosen, not ready, until the user picks another.

#include <QComboBox>
#include <functional>
#include <string>
#include <string_view>

namespace ui {

class DriveListBox : public QComboBox {
  Q_OBJECT

 public:
  // Starts at the drive map's current drive; the chosen drive is then the list's own.
  explicit DriveListBox(QWidget* parent = nullptr);

  // The chosen drive as shown: the lower-case letter and colon, then any label.
  std::string Drive() const;
  // Chooses the drive whose letter begins `text` ("C", "c:\", "d: [usb]"),
  // in either case. Fails with 68 for a drive the map does not have. Raises
  // Change, to its end, before returning when the chosen drive changes.
  void SetDrive(std::string_view text);

  // Runs whenever the chosen drive changes, by the user or by SetDrive. A
  // failure escaping it during a user's pick is dropped, since only the event
  // loop lies above; handlers trap their own.
  void OnChange(std::function<void()> handler) { on_change_ = std::move(handler); }

 private:
  void Fill();
  void Reload();
  void UserPicked();

  std::function<void()> on_change_;
  bool setting_ = false;  // SetDrive raises Change itself
};

}  // namespace ui
