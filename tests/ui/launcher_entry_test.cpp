// The launcher entry's progress, as a dock listening on a private session bus hears it.

#include "ui/launcher_entry.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/window_test_support.h"

namespace {

// Keeps every signal it is given.
class Listener : public QObject {
  Q_OBJECT

 public:
  // Filled in the order Hear is called; the test reads index 0 as the show and index 1 as the
  // hide.
  std::vector<QDBusMessage> heard;

 public slots:
  void Hear(const QDBusMessage& message) { heard.push_back(message); }
};

class LauncherEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_test_support::EnsureApplication();
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    // Without the daemon there is no private bus to test against, so the test is skipped rather
    // than failed.
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    // --nofork keeps the daemon as this QProcess's own child, so kill ends it; --print-address=1
    // writes the bus address to standard output, which is read as the first line below.
    daemon_.start(daemon, {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon_.waitForReadyRead(5000)) << "dbus-daemon did not start";
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  void TearDown() override {
    // Dropping the named connections lets the next test's connectToBus under the same names open
    // fresh ones to its own daemon.
    QDBusConnection::disconnectFromBus("launcher-sender");
    QDBusConnection::disconnectFromBus("launcher-listener");
    daemon_.kill();
    daemon_.waitForFinished();
  }

  // The signals the listener heard once `count` have come, or five seconds passed.
  void WaitFor(const Listener& listener, size_t count) {
    QElapsedTimer waited;
    waited.start();
    // Each round lets queued D-Bus messages reach Hear for up to 10 ms; the assertion after
    // WaitFor catches any shortfall.
    while (listener.heard.size() < count && waited.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }

  QProcess daemon_;
  QString address_;
};

TEST_F(LauncherEntryTest, ProgressGoesOutAsTheLauncherEntrySignal) {
  QDBusConnection sender = QDBusConnection::connectToBus(address_, "launcher-sender");
  QDBusConnection listening = QDBusConnection::connectToBus(address_, "launcher-listener");
  ASSERT_TRUE(sender.isConnected() && listening.isConnected());
  Listener listener;
  // Empty service and path match any sender and object, so only the interface and signal name
  // filter what Hear receives.
  ASSERT_TRUE(listening.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &listener,
                                SLOT(Hear(QDBusMessage))));

  ui::LauncherEntry entry(sender);
  entry.ShowProgress(0.45);
  entry.HideProgress();
  WaitFor(listener, 2);
  ASSERT_EQ(listener.heard.size(), 2u);

  struct Expected {
    double progress;  // -1: not sent
    bool visible;
  };
  const Expected expected[] = {{0.45, true}, {-1, false}};
  for (size_t i = 0; i < 2; ++i) {
    const QList<QVariant> args = listener.heard[i].arguments();
    ASSERT_EQ(args.size(), 2);
    // The name the package installs the desktop entry under.
    EXPECT_EQ(args[0].toString(), "application://org.tarvo.Tarvo.desktop");
    const QVariantMap properties = qdbus_cast<QVariantMap>(args[1]);
    EXPECT_EQ(properties.value("progress-visible").toBool(), expected[i].visible);
    // Hiding sends only progress-visible, set to false, with no progress key.
    if (expected[i].progress < 0) {
      EXPECT_FALSE(properties.contains("progress"));
    } else {
      EXPECT_DOUBLE_EQ(properties.value("progress").toDouble(), expected[i].progress);
    }
  }
}

TEST_F(LauncherEntryTest, WithoutABusNothingFails) {
  // A socket under a missing directory, so connecting fails; the test passes if both calls return
  // on the disconnected connection.
  QDBusConnection nowhere = QDBusConnection::connectToBus("unix:path=/nonexistent/tarvo-bus", "launcher-sender");
  ASSERT_FALSE(nowhere.isConnected());
  ui::LauncherEntry entry(nowhere);
  entry.ShowProgress(0.5);
  entry.HideProgress();
}

}  // namespace

#include "launcher_entry_test.moc"
