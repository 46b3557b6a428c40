#pragma once
// Keeps the drive map's drives in step with the system's mounts. The kernel
// marks /proc/self/mountinfo with POLLPRI when a mount comes or goes; the
// watcher sees that from the GUI thread's event loop, so the map is changed
// only there (in place: references to it stay good), and the drive lists
// follow through DriveNotice.

#include <QObject>
#include <filesystem>
#include <functional>
#include <vector>

class QSocketNotifier;

namespace ui {

class DriveWatcher : public QObject {
  Q_OBJECT

 public:
  using Volumes = std::function<std::vector<std::filesystem::path>()>;

  // Watches this machine's mounts; without /proc it watches nothing.
  explicit DriveWatcher(QObject* parent = nullptr);
  // Watches `fd`, which it then owns, and takes the volumes from `volumes`
  // each time the fd signals POLLPRI.
  DriveWatcher(int fd, Volumes volumes, QObject* parent = nullptr);
  ~DriveWatcher() override;
  DriveWatcher(const DriveWatcher&) = delete;
  DriveWatcher& operator=(const DriveWatcher&) = delete;

  // Takes the volumes now; the drive lists follow when the drives changed.
  // Also done once at the start, for mounts made before the watch began.
  void Refresh();

 private:
  int fd_;
  Volumes volumes_;
  QSocketNotifier* notifier_ = nullptr;
};

// Raises Changed on the GUI thread after the drive map's drives changed.
class DriveNotice : public QObject {
  Q_OBJECT

 public:
  static DriveNotice& Get();

 signals:
  void Changed();
};

}  // namespace ui
