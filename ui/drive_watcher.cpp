#include "ui/drive_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <utility>

#include "common/drive_map.h"

namespace ui {

DriveWatcher::DriveWatcher(QObject* parent)
    : DriveWatcher(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC), &common::DriveMap::MachineVolumes,
                   parent) {}

DriveWatcher::DriveWatcher(int fd, Volumes volumes, QObject* parent)
    : QObject(parent), fd_(fd), volumes_(std::move(volumes)) {
  if (fd_ >= 0) {
    // poll() reports a mount change as POLLPRI (and the check itself clears
    // it), so a change made while we read is seen on the next round.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DriveWatcher::Refresh);
  }
  Refresh();
}

DriveWatcher::~DriveWatcher() {
  delete notifier_;  // before its fd goes
  if (fd_ >= 0) ::close(fd_);
}

void DriveWatcher::Refresh() {
  if (common::DriveMap::Current().SetVolumes(volumes_())) emit DriveNotice::Get().Changed();
}

DriveNotice& DriveNotice::Get() {
  static auto* notice = new DriveNotice;  // never destroyed: lists may outlive any static order
  return *notice;
}

}  // namespace ui
