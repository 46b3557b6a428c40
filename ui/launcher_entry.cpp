#include "ui/launcher_entry.h"

#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>

namespace ui {

namespace {

// Where the signal comes from; launchers match on the app URI, not the path.
constexpr char kObjectPath[] = "/com/canonical/unity/launcherentry/tarvo";
constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";

// libdbus would otherwise try to start a bus of its own ("autolaunch") when
// none is announced; a program that only reports progress has no business
// doing that.
bool SessionBusAnnounced() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

}  // namespace

void LauncherEntry::ShowProgress(double fraction) {
  Send({{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
}

void LauncherEntry::HideProgress() { Send({{QStringLiteral("progress-visible"), false}}); }

void LauncherEntry::Send(const QVariantMap& properties) {
  if (!looked_) {
    looked_ = true;
    if (SessionBusAnnounced()) bus_ = QDBusConnection::sessionBus();
  }
  if (!bus_ || !bus_->isConnected()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
                                 QStringLiteral("Update"));
  signal << QString::fromLatin1(kLauncherAppUri) << properties;
  bus_->send(signal);
}

}  // namespace ui
