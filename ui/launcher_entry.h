#pragma once
// The program's entry in the desktop's launcher: the taskbar button or dock
// icon. Progress goes there through the launcher-entry signal
// (com.canonical.Unity.LauncherEntry, "Update"), which KDE Plasma and the
// GNOME docks show as a bar over the icon. Without a session bus nothing is
// sent and nothing fails.

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace ui {

// The installed desktop file's name without ".desktop", from the build.
inline constexpr char kDesktopFileId[] = TARVO_DESKTOP_ID;
// The desktop file the launchers know the program by.
inline constexpr char kLauncherAppUri[] = "application://" TARVO_DESKTOP_ID ".desktop";

class LauncherEntry {
 public:
  // The session bus, looked for at the first signal.
  LauncherEntry() = default;
  // A given connection (a test's private bus).
  explicit LauncherEntry(QDBusConnection bus) : bus_(std::move(bus)), looked_(true) {}

  // `fraction` from 0 to 1.
  void ShowProgress(double fraction);
  void HideProgress();

 private:
  void Send(const QVariantMap& properties);

  std::optional<QDBusConnection> bus_;
  bool looked_ = false;
};

}  // namespace ui
