#include "ui/drive_list_box.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "common/drive_map.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "ui/drive_watcher.h"

namespace ui {
namespace {

// "c:", or "c: [home]" when the map says what the drive is.
QString ItemText(char letter, const std::string& label) {
  QString text = QString("%1:").arg(QChar(common::Lower(letter)));
  return label.empty() ? text : text + " [" + QString::fromStdString(label) + "]";
}

// Each item's drive root: a letter that comes back for another volume is another drive.
constexpr int kRootRole = Qt::UserRole + 1;

}  // namespace

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent) {
  Fill();
  setCurrentIndex(findData(QChar(common::DriveMap::Current().CurrentDrive())));
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (!setting_) UserPicked();
  });
  connect(&DriveNotice::Get(), &DriveNotice::Changed, this, &DriveListBox::Reload);
}

void DriveListBox::Fill() {
  const auto& drives = common::DriveMap::Current();
  for (char letter : drives.Letters()) {
    addItem(ItemText(letter, drives.Label(letter)), QChar(letter));
    setItemData(count() - 1, QString::fromStdString(drives.Root(letter).string()), kRootRole);
  }
}

void DriveListBox::Reload() {
  const QVariant letter = currentData();
  const QVariant root = currentData(kRootRole);
  const QString text = currentText();
  setting_ = true;
  clear();
  Fill();
  int index = -1;
  for (int i = 0; letter.isValid() && i < count(); ++i) {
    if (itemData(i) == letter && itemData(i, kRootRole) == root) index = i;
  }
  if (index < 0 && letter.isValid()) {
    // The chosen drive went: it stays listed and chosen, as a drive that is
    // not ready does, so that the window's choice stays the user's and what
    // depends on it fails rather than quietly goes elsewhere.
    index = 0;
    while (index < count() && itemData(index).toChar() <= letter.toChar()) ++index;
    insertItem(index, text, letter);
    setItemData(index, root, kRootRole);
  }
  setCurrentIndex(std::max(index, 0));
  setting_ = false;
}

std::string DriveListBox::Drive() const { return currentText().toStdString(); }

void DriveListBox::SetDrive(std::string_view text) {
  char letter = text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  int index = letter == '\0' ? -1 : findData(QChar(letter));
  if (index < 0) {
    throw common::Failure(common::kDeviceUnavailable,
                          "Device unavailable: there is no drive " + std::string(text.substr(0, 2)));
  }
  if (index == currentIndex()) return;
  setting_ = true;
  setCurrentIndex(index);
  setting_ = false;
  if (on_change_) on_change_();
}

void DriveListBox::UserPicked() {
  try {
    if (on_change_) on_change_();
  } catch (const std::exception&) {
    // Nothing above the event loop could take it; see OnChange.
  }
}

}  // namespace ui
