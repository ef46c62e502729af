// The IPA upload with stand-ins for the Mac tools (unzip, plutil, xcrun) on PATH.
#include "src/workspace/jobs/publish/ipa_upload.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "src/core/files.h"
#include "src/core/text.h"
#include "tests/workspace/jobs/publish/publish_test_support.h"
#include "tests/workspace/jobs/task_runner.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Runs upload_ipa and read_ipa_version with small bash scripts in place of the Mac tools. Tests
// steer the scripts through FAKE_ environment variables, and the xcrun script writes what it was
// given to files in tools_, which the tests read back after run(). TMPDIR points at temp_, so a
// key folder left behind by an upload shows up there. The fields set up a working upload except
// for the keys, so a test calls write_keys() first and then breaks one thing at a time.
class IpaUpload : public test::PublishJobTest {
 protected:
  IpaUpload() {
    // Called with -Z1 it prints the listing; otherwise it prints its third argument behind PLIST:,
    // so the member name that was asked for travels on to plutil.
    tool("unzip", "if [ \"$1\" = -Z1 ]; then printf '%s' \"$FAKE_LISTING\"; else printf 'PLIST:%s' \"$3\"; fi\n");
    // Answers with the JSON when stdin names FAKE_MEMBER. For another member the test in brackets
    // fails, so the script prints nothing and exits with 1.
    tool("plutil", "[ \"$(cat)\" = \"PLIST:$FAKE_MEMBER\" ] && printf '%s' \"$FAKE_PLIST_JSON\"\n");
    // The folder list is appended to, so it covers every upload of a test, while the record starts
    // afresh with each call. Modes and the key comparison are taken here because the copy is gone
    // once the upload returns.
    tool("xcrun",
         "echo \"$API_PRIVATE_KEYS_DIR\" >> \"$FAKE_FOLDERS\"\n"
         "echo \"$@\" > \"$FAKE_RECORD\"\n"
         "stat -c %a \"$API_PRIVATE_KEYS_DIR\" \"$API_PRIVATE_KEYS_DIR\"/AuthKey_K1.p8 >> \"$FAKE_RECORD\"\n"
         "cmp -s \"$API_PRIVATE_KEYS_DIR\"/AuthKey_K1.p8 \"$FAKE_KEY\" && echo same-key >> \"$FAKE_RECORD\"\n"
         "echo 'No errors uploading'\n"
         "exit \"${FAKE_EXIT:-0}\"\n");
    ipa_ = project_.write("build/App.ipa", "zip");
  }
  void tool(const std::string& name, const std::string& body) {
    fs::path path = tools_.write(name, "#!/bin/bash\n" + body);
    // Without the execute bit the script could not be started from PATH.
    fs::permissions(path, fs::perms::owner_all);
  }
  PublishOutcome run() {
    ui::TestHost host;
    return test::run_task_to_end(host, upload_ipa(project_.path(), ipa_, log_));
  }
  // The key folders the uploads so far handed to xcrun, in order.
  std::vector<fs::path> key_folders() const {
    // Stays empty when folders.txt does not exist, which is how a test sees that xcrun was not
    // started.
    std::vector<fs::path> out;
    const std::string text = read_text_or_empty(tools_ / "folders.txt");
    for (std::string_view line : split_lines(text)) {
      if (!line.empty()) out.emplace_back(line);
    }
    return out;
  }
  // What the uploads left in the temporary folder.
  std::vector<fs::path> left_in_temp() const {
    // Lists the top level only and in no fixed order, which is enough for tests that expect no
    // entry or a single one.
    std::vector<fs::path> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp_.path())) out.push_back(entry.path());
    return out;
  }

  test::TempDir tools_;
  test::TempDir temp_;
  test::ScopedEnv path_{"PATH", tools_.path().string() + ":" + std::getenv("PATH")};
  test::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
  // A framework's plist comes before the app's own and another app's after it, so taking the first
  // Info.plist in the list would be wrong. The CRLF line ends must not end up in the member name.
  test::ScopedEnv listing_{"FAKE_LISTING",
                           "Payload/\r\nPayload/App.app/Frameworks/K.framework/Info.plist\r\n"
                           "Payload/App.app/Info.plist\r\nPayload/Other.app/Info.plist\r\n"};
  test::ScopedEnv member_{"FAKE_MEMBER", "Payload/App.app/Info.plist"};
  test::ScopedEnv plist_{"FAKE_PLIST_JSON", R"({"CFBundleShortVersionString":"1.2.0","CFBundleVersion":"7"})"};
  test::ScopedEnv record_{"FAKE_RECORD", (tools_ / "record.txt").string()};
  test::ScopedEnv folders_{"FAKE_FOLDERS", (tools_ / "folders.txt").string()};
  test::ScopedEnv key_{"FAKE_KEY", (project_ / "AuthKey_K1.p8").string()};
  // With no value the script's default applies and xcrun exits with 0.
  test::ScopedEnv exit_{"FAKE_EXIT", std::nullopt};
  fs::path ipa_;
  JobLog log_ = JobLog::in_memory();
};

TEST_F(IpaUpload, TheVersionOfTheAppsOwnInfoPlist) {
  using Version = std::optional<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(read_ipa_version(ipa_), (Version{{"1.2.0", 7}}));
  struct Case {
    std::string env, value;
  };
  // In turn: a build number that is not a whole number, a version that is a JSON number instead of
  // a string, text that does not parse, and a listing whose one plist belongs to a framework.
  for (const Case& c : {Case{"FAKE_PLIST_JSON", R"({"CFBundleShortVersionString":"1.2.0","CFBundleVersion":"1.2"})"},
                        Case{"FAKE_PLIST_JSON", R"({"CFBundleShortVersionString":1,"CFBundleVersion":"7"})"},
                        Case{"FAKE_PLIST_JSON", "not json"},
                        Case{"FAKE_LISTING", "Payload/App.app/Frameworks/K.framework/Info.plist\n"}}) {
    // Undone at the end of each pass, so every case differs from the working setup in one
    // variable.
    test::ScopedEnv changed(c.env, c.value);
    EXPECT_EQ(read_ipa_version(ipa_), Version()) << c.value;
  }
}

TEST_F(IpaUpload, UploadsWithACopyOfTheKeyThatGoesAfterwards) {
  write_keys();
  PublishOutcome got = run();
  EXPECT_EQ(got.status, JobStatus::finished("Uploaded 1.2.0 (7)"));
  EXPECT_EQ(got.release, (ReleaseEntry{"ios", "1.2.0", 7, "Uploaded build"}));
  EXPECT_EQ(log_.lines(), (Lines{"📦 App.ipa — version 1.2.0 (7)",
                                 "⬆  Uploading with xcrun altool (this can take a few minutes)…", "No errors uploading",
                                 "🎉 Uploaded. App Store Connect needs a few minutes to process it before it can be "
                                 "submitted."}));
  // The command line is followed by the modes of the folder (700) and of the key file (600), both
  // open to the owner alone, and by the line that cmp adds when the copy matches.
  EXPECT_EQ(read_text_or_empty(tools_ / "record.txt"), "altool --upload-app --type ios --file " + ipa_.string() +
                                                           " --apiKey K1 --apiIssuer issuer-1\n700\n600\n"
                                                           "same-key\n");
  ASSERT_EQ(key_folders().size(), 1u);
  EXPECT_EQ(key_folders()[0].parent_path(), temp_.path());
  EXPECT_FALSE(fs::exists(key_folders()[0]));
  EXPECT_TRUE(left_in_temp().empty());
}

TEST_F(IpaUpload, EachUploadHasAKeyFolderOfItsOwn) {
  write_keys();
  // A folder planted under the name an upload might pick is not used.
  const fs::path planted = temp_ / ("marquelind-keys-" + std::to_string(getpid()));
  fs::create_directory(planted);
  // Mode 777 would show in the record if the upload took this folder over as it is.
  fs::permissions(planted, fs::perms::all);
  for (int upload = 0; upload < 2; ++upload) {
    EXPECT_EQ(run().status, JobStatus::finished("Uploaded 1.2.0 (7)"));
    // The record is rewritten by each xcrun call, so this checks the current upload and not the
    // first one.
    EXPECT_NE(read_text_or_empty(tools_ / "record.txt").find("\n700\n600\nsame-key\n"), std::string::npos);
  }
  const std::vector<fs::path> folders = key_folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_NE(folders[0], folders[1]);
  for (const fs::path& folder : folders) {
    EXPECT_NE(folder, planted);
    EXPECT_EQ(folder.parent_path(), temp_.path());
    EXPECT_FALSE(fs::exists(folder)) << folder;
  }
  EXPECT_EQ(left_in_temp(), std::vector<fs::path>{planted});
  EXPECT_TRUE(fs::is_empty(planted));
}

TEST_F(IpaUpload, AFailedKeyCopyLeavesNoFolder) {
  write_keys();
  // A key that cannot be read: the copy fails after its folder was made.
  fs::remove(project_ / "AuthKey_K1.p8");
  fs::create_directory(project_ / "AuthKey_K1.p8");
  PublishOutcome got = run();
  ASSERT_EQ(got.status.phase(), JobPhase::Failed);
  // rfind from position 0 is a prefix check; the path and the system's reason follow.
  EXPECT_EQ(got.status.text()->rfind("Cannot read .p8 key at ", 0), 0u) << *got.status.text();
  EXPECT_TRUE(key_folders().empty());  // the tool never ran
  EXPECT_TRUE(left_in_temp().empty());
}

TEST_F(IpaUpload, Failures) {
  // No keys are written yet, and the check comes before the first log line.
  EXPECT_EQ(run().status, JobStatus::failed("Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env"));
  EXPECT_TRUE(log_.lines().empty());

  write_keys();
  {
    // The log is still empty afterwards, so the version is read before anything is logged.
    test::ScopedEnv no_build("FAKE_PLIST_JSON", R"({"CFBundleShortVersionString":"1.2.0"})");
    EXPECT_EQ(run().status, JobStatus::failed("Could not read the version from the IPA's Info.plist"));
    EXPECT_TRUE(log_.lines().empty());
  }
  {
    test::ScopedEnv refused("FAKE_EXIT", "1");
    PublishOutcome got = run();
    EXPECT_EQ(got.status, JobStatus::failed("altool exited with code 1"));
    EXPECT_FALSE(got.release);
    // The folder must also go when the tool itself reports failure; the assertion keeps back() off
    // an empty list.
    ASSERT_FALSE(key_folders().empty());
    EXPECT_FALSE(fs::exists(key_folders().back()));
  }
  fs::remove(project_ / "AuthKey_K1.p8");
  PublishOutcome no_key = run();
  ASSERT_EQ(no_key.status.phase(), JobPhase::Failed);
  EXPECT_EQ(no_key.status.text()->rfind("Cannot read .p8 key at " + (project_ / "AuthKey_K1.p8").string() + ": ", 0),
            0u)
      << *no_key.status.text();
  // The version line is last because the key is copied before the line about uploading is logged.
  EXPECT_EQ(log_.lines().back(), "📦 App.ipa — version 1.2.0 (7)");
  EXPECT_TRUE(left_in_temp().empty());  // nor after a copy that failed

  // A Key ID that is not one plain file name would put the copy elsewhere.
  write_keys("APP_STORE_CONNECT_API_KEY_KEY_ID=../K1\n");
  EXPECT_EQ(run().status, JobStatus::failed("\"../K1\" isn't a Key ID"));
  EXPECT_TRUE(left_in_temp().empty());
}

}  // namespace
}  // namespace mq
