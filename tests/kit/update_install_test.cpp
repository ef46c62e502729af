// The in-place installer with fake curl and PowerShell programs on PATH (neither
// the Windows curl.exe with its https download nor PowerShell exists here).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "desktop-kit/src/update_install.h"
#include "tests/kit/service_fixture.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;
using kit::InstallStage;
using kit::test::ServiceEnv;
namespace fs = std::filesystem;

// curl: records its arguments, then writes FAKE_CURL_BODY to --output, or fails
// with FAKE_CURL_ERR on standard error and exit code 22.
const char* kFakeCurl = R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE_DIR/curl.args"
out=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--output" ]; then out="$2"; fi
  shift
done
if [ -n "$FAKE_CURL_FAIL" ]; then
  printf '%s' "$FAKE_CURL_ERR" >&2
  exit 22
fi
printf '%s' "$FAKE_CURL_BODY" > "$out"
)";

// powershell: the signature query prints the subject listed for KIT_FILE in
// $FAKE_DIR/signers ("path|subject" lines); the installer run writes its
// variables and arguments into the FIFO $FAKE_DIR/script.out.
const char* kFakePowershell = R"(#!/bin/sh
case "$4" in
  *Get-AuthenticodeSignature*)
    if [ -f "$FAKE_DIR/signers" ]; then
      grep -F "$KIT_FILE|" "$FAKE_DIR/signers" | cut -d'|' -f2
    fi
    exit 0 ;;
esac
{
  env | grep '^KIT_' | sort
  printf 'arg=%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$8"
} > "$FAKE_DIR/script.out"
)";

// Sets up a program that qualifies for an in-place update, with the fake curl and powershell ahead
// of the system's programs, and runs install_update_for on it. Members are initialised in order:
// env_ provides the folder that the variables after it point into, and offer_ needs digest_. The
// variables hold for one test only.
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    write_program("bin/curl", kFakeCurl);
    write_program("bin/powershell", kFakePowershell);
    program_ = env_.temp().write("app/marquelind", "old");
    env_.temp().write("app/unins000.exe", "");
    // TMPDIR already names this folder, but nothing has created it before this point.
    fs::create_directories(env_.temp() / "tmp");
  }
  void write_program(const char* rel, const char* text) {
    auto path = env_.temp().write(rel, text);
    // The owner's execute bit is what lets the fake be started through PATH.
    fs::permissions(path, fs::perms::owner_all);
  }
  // Stages are appended to stages_, which is not cleared between calls.
  std::optional<std::string> install(const kit::UpdateOffer& offer) {
    return kit::install_update_for(
        offer, [this](InstallStage s) { stages_.push_back(s); }, program_);
  }
  std::string script_output() {
    // Opening a FIFO for reading blocks until the script opens it for writing, and the read ends
    // when the script closes it. That makes this the wait for a process the test has no handle on;
    // without a writer it would hang.
    std::ifstream in(fake_dir() / "script.out");  // waits for the detached script to write
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path fake_dir() const { return env_.temp().path(); }
  // Built from the version in offer_; an offer with another version downloads elsewhere.
  fs::path download_dir() const { return env_.temp() / "tmp" / "marquelind-update-0.2.0"; }

  kit::KitApp app_ = kit::test::test_app();
  ServiceEnv env_{&app_};
  fs::path program_;
  std::vector<InstallStage> stages_;
  // The system folders stay on the path because the fakes call grep, cut, env and sort.
  mq::test::ScopedEnv path_{"PATH", (env_.temp() / "bin").string() + ":/usr/bin:/bin"};
  mq::test::ScopedEnv tmp_{"TMPDIR", (env_.temp() / "tmp").string()};
  mq::test::ScopedEnv fake_{"FAKE_DIR", env_.temp().path().string()};
  mq::test::ScopedEnv body_{"FAKE_CURL_BODY", "new setup"};
  mq::test::ScopedEnv fail_{"FAKE_CURL_FAIL", std::nullopt};
  // With the Program Files variables unset, the scope doesn't depend on the machine that runs the
  // test.
  mq::test::ScopedEnv pf1_{"ProgramFiles", std::nullopt};
  mq::test::ScopedEnv pf2_{"ProgramFiles(x86)", std::nullopt};
  mq::test::ScopedEnv pf3_{"ProgramW6432", std::nullopt};
  // sha256("new setup")
  const std::string digest_ = kit::file_sha256(env_.temp().write("digest-source", "new setup")).value();
  kit::UpdateOffer offer_{"0.2.0", "", "https://d/setup.exe?src=updater", digest_};
};

TEST_F(Installer, DownloadsChecksAndHandsOverToTheScript) {
  // Must exist before the installation starts: otherwise the script's redirection would create a
  // plain file, and the reader could come too early.
  ASSERT_EQ(mkfifo((fake_dir() / "script.out").c_str(), 0600), 0);
  kit::UpdateOffer offer = offer_;
  // Surrounding blanks and upper case must not matter when digests are compared.
  offer.sha256 = "  " + digest_ + " ";
  for (auto& c : offer.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // upper case matches
  ASSERT_EQ(install(offer), std::nullopt);  // else nothing would write the FIFO
  const std::string setup = (download_dir() / "setup.exe").string();
  // The fake writes one argument per line. --fail turns an HTTP error into a failed run instead of
  // a saved error page, and "=https" permits that protocol alone, for the first request and for
  // redirects.
  EXPECT_EQ(mq::test::slurp(fake_dir() / "curl.args"),
            "--fail\n--silent\n--show-error\n--location\n--proto\n=https\n--proto-redir\n=https\n--retry\n2\n"
            "--connect-timeout\n15\n--user-agent\nmarquelind/0.1.68 (update)\n--output\n" +
                setup + "\n--url\nhttps://d/setup.exe?src=updater\n");
  const auto record = env_.ortavela() / "updates" / "marquelind.txt";
  // Only the version is recorded before the script runs. If nothing more happens,
  // read_update_record reports at the next start that the update didn't finish.
  EXPECT_EQ(mq::test::slurp(record), "0.2.0\n");
  // The fake sorts the variables, so their order here is alphabetical. The script text is the
  // eighth argument; the fourth is "Bypass", which is how the fake tells this run from a signature
  // query, whose command stands fourth.
  EXPECT_EQ(script_output(), "KIT_APP=" + program_.string() + "\nKIT_DIR=" + download_dir().string() +
                                 "\nKIT_PID=" + std::to_string(getpid()) + "\nKIT_RECORD=" + record.string() +
                                 "\nKIT_SCOPE=/CURRENTUSER\nKIT_SETUP=" + setup +
                                 "\narg=-NoProfile\narg=-NonInteractive\narg=-ExecutionPolicy\narg=Bypass\n"
                                 "arg=-WindowStyle\narg=Hidden\narg=-Command\narg=" +
                                 kit::installer_script() + "\n");
  EXPECT_EQ(mq::test::slurp(setup), "new setup");
  // The number of download reports in between is left open, so the last two stages are counted
  // from the end.
  ASSERT_GE(stages_.size(), 3u);
  EXPECT_EQ(stages_.front(), (InstallStage{InstallStage::Kind::Downloading, 0}));
  EXPECT_EQ(stages_[stages_.size() - 2], (InstallStage{InstallStage::Kind::Checking, 0}));
  EXPECT_EQ(stages_.back(), (InstallStage{InstallStage::Kind::Installing, 0}));
}

TEST_F(Installer, FailuresBeforeTheScriptLeaveNoDownload) {
  struct Case {
    const char* name;
    // No value means that curl succeeds; an empty text means that it fails without a word.
    std::optional<std::string> curl_err;  // the download fails with this stderr
    std::string sha256;
    std::string signers;  // "path|subject" lines
    std::string error;
  };
  const std::string setup = (download_dir() / "setup.exe").string();
  // The signature rule depends on the running program: once it has a signer, the download needs
  // the same one. The successful test above lists no signers at all, and there an unsigned
  // download is accepted.
  const Case cases[] = {
      {"curl's words", "curl: (22) The requested URL returned error: 404\n", digest_, "",
       "the download failed ((22) The requested URL returned error: 404)"},
      {"curl silent", "", digest_, "", "the download failed"},
      {"wrong digest", std::nullopt, "ab" + digest_.substr(2), "", "the download doesn't match the published digest"},
      {"empty digest", std::nullopt, "", "", "the download doesn't match the published digest"},
      {"unsigned download", std::nullopt, digest_, program_.string() + "|CN=Maker\n", "the new version isn't signed"},
      {"other signer", std::nullopt, digest_, program_.string() + "|CN=Maker\n" + setup + "|CN=Someone\n",
       "the new version is signed by someone else"},
  };
  for (const auto& c : cases) {
    // The variable is removed, not set to "0", for a success, because the fake takes any non-empty
    // value as a failure.
    mq::test::ScopedEnv fail("FAKE_CURL_FAIL", c.curl_err ? std::optional<std::string>("1") : std::nullopt);
    mq::test::ScopedEnv err("FAKE_CURL_ERR", c.curl_err.value_or(""));
    env_.temp().write("signers", c.signers);
    kit::UpdateOffer offer = offer_;
    offer.sha256 = c.sha256;
    EXPECT_EQ(install(offer), c.error) << c.name;
    EXPECT_FALSE(fs::exists(download_dir())) << c.name;
    EXPECT_FALSE(fs::exists(env_.ortavela() / "updates" / "marquelind.txt")) << c.name;
  }
}

TEST_F(Installer, WhatMayInstallAndWithWhichScope) {
  fs::remove(env_.temp() / "app" / "unins000.exe");
  EXPECT_EQ(install(offer_), "this copy can't update itself");
  env_.temp().write("app/unins000.exe", "");
  {
    kit::ScopedServiceApp none(nullptr);
    EXPECT_EQ(install(offer_), "the app isn't named");
  }
  kit::UpdateOffer escaping = offer_;
  // The version still reads as 1.2.3, since the part after the dash is dropped. Used in a folder
  // name, though, it would climb from tmp/marquelind-update-1.2.3- through tmp to the victim
  // folder beside it, so it has to be refused before any folder is touched.
  escaping.version = "1.2.3-/../../victim";
  fs::create_directories(env_.temp() / "victim");
  EXPECT_EQ(install(escaping), "the offered version 1.2.3-/../../victim can't name a folder");
  EXPECT_TRUE(fs::exists(env_.temp() / "victim"));
  fs::remove(env_.temp() / "bin" / "powershell");
  // Only the start of the message is compared; the reason in brackets comes from the system.
  EXPECT_EQ(install(offer_)->rfind("couldn't start the install (", 0), 0u) << "no PowerShell here";
  // A record left behind would be read at the next start as an update that didn't finish.
  EXPECT_FALSE(fs::exists(env_.ortavela() / "updates" / "marquelind.txt")) << "the record goes again";
  EXPECT_TRUE(fs::exists(download_dir())) << "the download stays";

  mq::test::ScopedEnv pf("ProgramFiles", (env_.temp() / "app").string());
  EXPECT_EQ(kit::install_scope(program_), "/ALLUSERS");
  EXPECT_EQ(kit::install_scope(env_.temp() / "data" / "marquelind"), "/CURRENTUSER");
  // "application" begins with the letters of "app" but is a different folder; a plain text prefix
  // test would answer /ALLUSERS.
  EXPECT_EQ(kit::install_scope(env_.temp() / "application"), "/CURRENTUSER") << "component by component";
}

TEST(InstallerText, TheScriptAndCurlsErrors) {
  // Pins the script's length, so an edit that changes it has to change this number too.
  EXPECT_EQ(kit::installer_script().size(), 599u);
  // Blanks around the text and both "curl: " prefixes go; when nothing is left, the brackets go as
  // well.
  EXPECT_EQ(kit::download_error("  curl: curl: (6) no host\n"), "the download failed ((6) no host)");
  EXPECT_EQ(kit::download_error(" \n"), "the download failed");
}

TEST(InstallerTask, ShowsTheStageAndReportsTheFailure) {
  ui::TestHost host;
  // Starts filled, as while an installation is shown, so that the task's clearing of it can be
  // seen.
  auto stage = ui::make_signal(std::optional<InstallStage>(InstallStage{}));
  auto error = ui::make_signal(std::optional<std::string>());
  bool installed = false;
  // Takes the installer's place: it reports progress and returns an error text, or nothing for
  // success.
  auto fail = [](const kit::UpdateOffer& offer, const kit::InstallProgress& progress) -> std::optional<std::string> {
    progress({InstallStage::Kind::Checking, 0});
    return "failed for " + offer.version;
  };
  ui::spawn(kit::install_update_task_with({"0.2.0", "", "u", "d"}, stage, error, fail, [&] { installed = true; }));
  host.settle();
  host.advance(200ms);
  host.settle();
  EXPECT_EQ(error.peek(), "failed for 0.2.0");
  EXPECT_FALSE(stage.peek());
  EXPECT_FALSE(installed);

  // An exception must not escape the task; the user gets a fixed sentence, and "boom" doesn't
  // appear in it.
  auto throws = [](const kit::UpdateOffer&, const kit::InstallProgress&) -> std::optional<std::string> {
    throw std::runtime_error("boom");
  };
  ui::spawn(kit::install_update_task_with({"0.2.0", "", "u", "d"}, stage, error, throws, [&] { installed = true; }));
  host.settle();
  host.advance(200ms);
  host.settle();
  EXPECT_EQ(error.peek(), "the installation stopped without an answer");

  auto works = [](const kit::UpdateOffer&, const kit::InstallProgress&) -> std::optional<std::string> {
    return std::nullopt;
  };
  // The last argument runs only on success; the failed run above left installed at false.
  ui::spawn(kit::install_update_task_with({"0.2.0", "", "u", "d"}, stage, error, works, [&] { installed = true; }));
  host.settle();
  host.advance(200ms);
  host.settle();
  EXPECT_TRUE(installed);
}

}  // namespace
