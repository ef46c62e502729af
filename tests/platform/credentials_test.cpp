/*
 * Holds two credential stores to the same rules: a secret not yet stored reads as success with an
 * empty optional, a second write replaces the first, and another service name finds nothing. The
 * in-memory store is tested directly. The libsecret store needs a session bus and an unlocked
 * keyring, so one test sets these up and runs this same program again inside them, filtered to the
 * disabled round trip.
 */
#include "platform/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

TEST(InMemoryCredentialStore, StoresReplacesAndFails) {
  InMemoryCredentialStore store;
  auto missing = store.read_secret("Framequill", "a");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(store.write_secret("Framequill", "a", "one").ok());
  ASSERT_TRUE(store.write_secret("Framequill", "a", "two").ok());
  EXPECT_EQ(store.read_secret("Framequill", "a")->value_or(""), "two");
  EXPECT_FALSE(store.read_secret("Other", "a")->has_value());
  // Three reads so far: the missing secret, the replaced one and the other service; the two writes
  // do not count.
  EXPECT_EQ(store.read_count(), 3);

  store.set_failure("locked");
  EXPECT_EQ(store.read_secret("Framequill", "a").error(), "locked");
  EXPECT_EQ(store.write_secret("Framequill", "a", "x").error(), "locked");
}

// Runs inside the private session that the test below starts; it must never touch
// the keyring of the user who runs the tests, so it refuses to run elsewhere.
TEST(LibsecretSession, DISABLED_RoundTrip) {
  if (std::getenv("MQ_PRIVATE_KEYRING") == nullptr) GTEST_SKIP() << "needs the private keyring";
  LibsecretCredentialStore store;
  // Both the account and the first secret hold non-ASCII letters, which have to survive the trip.
  const std::string account = "android-keystore:/tmp/k\u00e9ys/upload.jks";

  auto before = store.read_secret("Framequill", account);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_FALSE(before->has_value());

  ASSERT_TRUE(store.write_secret("Framequill", account, "first p\u00e4ss").ok());
  auto first = store.read_secret("Framequill", account);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->value_or(""), "first p\u00e4ss");

  auto replaced = store.write_secret("Framequill", account, "second");
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(store.read_secret("Framequill", account)->value_or(""), "second");

  EXPECT_FALSE(store.read_secret("Framequill", account + "x")->has_value());
  EXPECT_FALSE(store.read_secret("Other", account)->has_value());
}

// Starts a session bus of its own with a freshly unlocked GNOME keyring in a
// temporary home, runs the round trip above inside it, and stops the keyring.
TEST(LibsecretStore, StoresAndReadsBackInAPrivateSession) {
  const std::string path = child_path_value({});
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "gdbus"}) {
    if (!find_program(tool, path)) GTEST_SKIP() << tool << " is not installed";
  }
  mq::test::TempDir home;
  const auto runtime = home / "run";
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);

  // The exit codes tell which setup step failed: 90 for the keyring, 91 for its name not appearing
  // on the bus. The result of the inner tests is kept in rc before the kill, whose own status
  // would otherwise replace it, and the kill runs only when pid is all digits.
  const std::string script = R"(
echo session-started
printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90
gdbus wait --session --timeout 30 org.freedesktop.secrets || exit 91
pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets |
  sed -E 's/.*uint32 ([0-9]+).*/\1/')
"$1" --gtest_also_run_disabled_tests --gtest_filter='LibsecretSession.*'
rc=$?
case "$pid" in ''|*[!0-9]*) ;; *) kill "$pid" ;; esac
exit $rc
)";
  // After the script, bash takes "session" as $0 and this program's own path as $1.
  ProcessSpec spec{{"dbus-run-session", "--", "bash", "-c", script, "session",
                    std::filesystem::read_symlink("/proc/self/exe").string()}};
  spec.env["HOME"] = home.path().string();
  spec.env["XDG_DATA_HOME"] = (home / "data").string();
  spec.env["XDG_CONFIG_HOME"] = (home / "config").string();
  spec.env["XDG_RUNTIME_DIR"] = runtime.string();
  spec.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  spec.env["DISPLAY"] = std::nullopt;
  spec.env["MQ_PRIVATE_KEYRING"] = "1";
  auto run = run_process(spec);
  ASSERT_TRUE(run.ok()) << run.error();
  // Without the marker the script never began, so the test is skipped, not failed.
  if (run->out.find("session-started") == std::string::npos) {
    GTEST_SKIP() << "no session bus could be started: " << run->err;
  }
  EXPECT_TRUE(run->status.success()) << describe_exit(run->status) << "\n" << run->out << run->err;
  // A filter that matches nothing, or a skipped test, can also exit with 0, so the output must say
  // that one test passed.
  EXPECT_NE(run->out.find("[  PASSED  ] 1 test"), std::string::npos) << run->out;
}

}  // namespace
}  // namespace platform
