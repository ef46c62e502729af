// The desktop portal reader against a fake portal on the private session bus
// that dbus-run-session gives this process: 1 is dark; 0, 2, a value that is no
// number and a missing portal are light; a portal without ReadOne is asked with Read.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/qt/portal_theme.h"
#include "platform/theme.h"

namespace {

class PortalTheme : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "mq_qt_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "run under dbus-run-session";
    ASSERT_STRNE(MQ_PORTAL_PYTHON, "") << "no python3 with the dbus and gi modules";
    portal_ = std::make_unique<QProcess>();
    portal_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    portal_->start(MQ_PORTAL_PYTHON, QStringList{QString(MQ_TEST_DATA_DIR) + "/fake_portal.py"});
    ASSERT_TRUE(portal_->waitForStarted(30000));
    // The fake prints its bus name once it serves.
    while (!portal_->canReadLine()) ASSERT_TRUE(portal_->waitForReadyRead(30000)) << "the fake portal did not start";
    control_ = QString::fromUtf8(portal_->readLine()).trimmed();
    ASSERT_FALSE(control_.isEmpty());
  }

  void TearDown() override {
    if (!portal_) return;
    portal_->kill();
    portal_->waitForFinished(30000);
  }

  // Puts the fake in `mode`; in force once this returns.
  void serve(const char* mode) {
    QDBusMessage call = QDBusMessage::createMethodCall(control_, "/control", "com.ortavela.test.FakePortal", "Serve");
    call << QString(mode);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  static inline QCoreApplication* app_ = nullptr;
  std::unique_ptr<QProcess> portal_;
  QString control_;
};

TEST_F(PortalTheme, OnlyAPreferenceForDarkIsDark) {
  struct Case {
    const char* mode;
    std::optional<std::uint32_t> scheme;
    bool light;
  };
  const Case cases[] = {
      {"readone:1", 1u, false},
      {"readone:0", 0u, true},
      {"readone:2", 2u, true},
      {"read:1", 1u, false},  // an older portal: Read answers
      {"read:2", 2u, true},
      {"text", std::nullopt, true},
      {"gone", std::nullopt, true},
      {"readone:1", 1u, false},  // back again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    serve(c.mode);
    EXPECT_EQ(platform::portal_color_scheme(QDBusConnection::sessionBus()), c.scheme);
    EXPECT_EQ(platform::portal_prefers_light(), c.light);
  }
}

TEST_F(PortalTheme, TheInstalledReaderIsWhatTheApplicationAsks) {
  platform::set_light_theme_reader(platform::portal_prefers_light);
  serve("readone:1");
  EXPECT_FALSE(platform::system_prefers_light());
  // The window's later reads run on the blocking pool, off the Qt thread.
  bool from_pool = true;
  std::thread pool_thread([&] { from_pool = platform::system_prefers_light(); });
  pool_thread.join();
  EXPECT_FALSE(from_pool);
  serve("gone");
  EXPECT_TRUE(platform::system_prefers_light());
  platform::set_light_theme_reader({});
}

}  // namespace
