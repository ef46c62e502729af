// The Play release against the loopback Play Developer API.
#include "src/workspace/jobs/publish/play_release.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/core/files.h"
#include "tests/workspace/jobs/publish/publish_test_support.h"

namespace mq {
namespace {

using Lines = std::vector<std::string>;
using Ops = std::vector<std::string>;

// Runs run_play_release against the local Play server: open an edit, compare version codes if a
// Gradle file is there, upload the bundle, point the track at it and commit. The fixture provides
// a bundle, a draft release for the internal track and replies that accept everything. Tests add a
// Gradle file or swap a reply, call run(), and check the status, the requests and the log. Without
// a Gradle file the tracks are not asked for, so tests of that comparison must write one first.
class PlayRelease : public test::PublishJobTest {
 protected:
  PlayRelease() {
    write_keys();
    store_.on("edits.insert", {json(200, R"({"id":"e1"})")});
    // The release takes its code from this reply, so 45 differs on purpose from the Gradle values
    // used below.
    store_.on("edits.bundles.upload", {json(200, R"({"versionCode":45,"sha256":"x"})")});
    store_.on("edits.tracks.update", {json(200, R"({"track":"internal"})")});
    // The file has to exist before its time can be read for the inputs. The 9 is its size, the
    // length of "aab-bytes".
    auto aab = project_.write("build/app-release.aab", "aab-bytes");
    inputs_ = {project_.path(),
               "my-app",
               "com.example.android",
               ListedFile{aab, std::filesystem::last_write_time(aab), 9},
               "internal",
               "1.2.0",
               "draft",
               {{"en-US", "Small fixes"}, {"zh-CN", "修复"}}};
  }
  void gradle_version_code(std::string line) {
    // The my-app in this path has to match the second field of inputs_, or the file is not found.
    project_.write("target/dx/my-app/release/android/app/app/build.gradle.kts",
                   "android {\n    defaultConfig {\n        " + line + "\n    }\n}\n");
  }
  void tracks(std::string reply) { store_.on("edits.tracks.list", {json(200, std::move(reply))}); }
  PublishOutcome run() {
    return test::run_task([&] { return run_play_release(inputs_, log_); });
  }

  PlayReleaseInputs inputs_;
  JobLog log_ = JobLog::in_memory();
};

TEST_F(PlayRelease, UploadsTheBundleAndPointsTheTrackAtIt) {
  // 8 is above production's 7, so the upload may go ahead.
  gradle_version_code("versionCode = 8");
  tracks(R"({"tracks":[{"track":"production","releases":[{"versionCodes":["7"],"status":"completed"}]}]})");
  PublishOutcome got = run();
  // The uploaded versionCode, not the Gradle file's, names the release.
  EXPECT_EQ(got.status, JobStatus::finished("1.2.0 (45) on internal"));
  EXPECT_EQ(got.release, (ReleaseEntry{"android", "1.2.0", 45, "Released to internal (draft)"}));
  // The tracks are read before the upload, so an outdated bundle can be refused without sending
  // it.
  EXPECT_EQ(store_.operations(), (Ops{"google.token", "edits.insert", "edits.tracks.list", "edits.bundles.upload",
                                      "edits.tracks.update", "edits.commit"}));
  auto upload = store_.seen("edits.bundles.upload")[0];
  EXPECT_EQ(upload.body, "aab-bytes");
  EXPECT_EQ(upload.content_type, "application/octet-stream");
  auto update = store_.seen("edits.tracks.update")[0];
  EXPECT_EQ(update.path, "/androidpublisher/v3/applications/com.example.android/edits/e1/tracks/internal");
  // Compared as exact text: the code goes out as the string "45", and the notes keep the order of
  // the inputs.
  EXPECT_EQ(update.body,
            R"js({"releases":[{"name":"1.2.0 (45)","releaseNotes":[{"language":"en-US","text":"Small fixes"},)js"
            R"js({"language":"zh-CN","text":"修复"}],"status":"draft","versionCodes":["45"]}],"track":"internal"})js");
  Lines lines = log_.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "🔑 Authenticating with Google…");
  // Only the start is compared, since the rest of the line is not fixed. Nine bytes round to 0.0
  // MB.
  EXPECT_EQ(lines[1].rfind("⬆  Uploading app-release.aab · 0.0 MB · ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "✅ Bundle accepted — versionCode 45");
  EXPECT_EQ(lines[3], "🚦 Setting internal track to 1.2.0 (45), status draft…");
  EXPECT_EQ(lines[4], "💾 Committing edit…");
  EXPECT_TRUE(store_.seen("edits.delete").empty());
}

TEST_F(PlayRelease, ABundleNotNewerThanPlaysIsRefusedBeforeTheUpload) {
  // An equal code is refused too. Production and beta both hold 7, once as a string and once as a
  // number, and the first of them is named in the message; internal's 5 is lower.
  gradle_version_code("versionCode = 7");
  tracks(R"({"tracks":[{"track":"production","releases":[{"versionCodes":["7"]}]},
                       {"track":"internal","releases":[{"versionCodes":[5]}]},
                       {"track":"beta","releases":[{"versionCodes":[7]}]}]})");
  PublishOutcome got = run();
  EXPECT_EQ(got.status,
            JobStatus::failed("versionCode 7 is not above 7 on production — build again after raising it"));
  EXPECT_FALSE(got.release);
  // The edit was already open when the codes were compared, so it has to be discarded.
  EXPECT_EQ(store_.seen("edits.delete").size(), 1u);
  EXPECT_TRUE(store_.seen("edits.bundles.upload").empty());
}

TEST_F(PlayRelease, Failures) {
  // deleted tells whether the run sends a delete request for its edit, which holds for every case
  // but the refused tracks request.
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string error;  // a prefix when it ends in ": "
    bool deleted;
  };
  const Case cases[] = {
      {"tracks request refused",
       [&] {
         // Needed to make the run ask for the tracks at all.
         gradle_version_code("versionCode = 9");
         store_.on("edits.tracks.list", {json(500, R"({"error":{"code":500,"message":"Backend"}})")});
       },
       "HTTP 500 Internal Server Error · Backend", false},
      {"no versionCode in the reply", [&] { store_.on("edits.bundles.upload", {json(200, R"({"sha1":"x"})")}); },
       R"(No versionCode in {"sha1":"x"})", true},
      {"track refused",
       [&] { store_.on("edits.tracks.update", {json(400, R"({"error":{"code":400,"message":"Bad track"}})")}); },
       "HTTP 400 Bad Request · Bad track", true},
      {"commit refused", [&] { store_.on("edits.commit", {test::StoreServer::text(409, "busy")}); },
       "HTTP 409 Conflict: busy", true},
      {"bundle gone", [&] { inputs_.aab.path = project_ / "gone.aab"; },
       "Cannot read " + path_text(project_ / "gone.aab") + ": ", true},
  };
  for (const Case& c : cases) {
    c.arrange();
    std::size_t deletes = store_.seen("edits.delete").size();
    PublishOutcome got = run();
    ASSERT_EQ(got.status.phase(), JobPhase::Failed) << c.what;
    std::string text(*got.status.text());
    // The system's own reason follows such a prefix and may differ, so the end is left unchecked.
    if (c.error.ends_with(": ")) {
      EXPECT_EQ(text.rfind(c.error, 0), 0u) << c.what << ": " << text;
    } else {
      EXPECT_EQ(text, c.error) << c.what;
    }
    EXPECT_EQ(store_.seen("edits.delete").size(), deletes + (c.deleted ? 1 : 0)) << c.what;
    // back to a release that works
    std::filesystem::remove(project_ / "target/dx/my-app/release/android/app/app/build.gradle.kts");
    store_.on("edits.bundles.upload", {json(200, R"({"versionCode":"46"})")});
    store_.on("edits.tracks.update", {json(200, "{}")});
    store_.on("edits.commit", {json(200, "{}")});
  }
  // Without a Gradle file no tracks are read and the string versionCode counts.
  std::size_t listed = store_.seen("edits.tracks.list").size();
  inputs_.aab.path = project_ / "build/app-release.aab";
  // 46 comes from the reply set at the end of the loop, where it is a string and not a number.
  EXPECT_EQ(run().status, JobStatus::finished("1.2.0 (46) on internal"));
  EXPECT_EQ(store_.seen("edits.tracks.list").size(), listed);
}

TEST(PlayVersionCodes, TheHighestCodeOnAnyTrack) {
  struct Case {
    std::string reply;
    std::optional<std::pair<std::uint32_t, std::string>> highest;
  };
  // In the first reply "x", -3 and 1.5 are passed over and 12 counts. The nameless track then
  // raises the highest to 40, and c's equal 40 does not replace it, so the name stays empty. In
  // the last reply the codes are reduced to 32 bits: 4294967296 becomes 0 and 4294967297 becomes
  // 1.
  const Case cases[] = {
      {R"({"tracks":[{"track":"a","releases":[{"versionCodes":["12","x",-3,1.5]}]},
                     {"releases":[{"versionCodes":[40]}]},
                     {"track":"c","releases":[{"versionCodes":["40"]}]}]})",
       std::pair<std::uint32_t, std::string>{40, ""}},
      {R"({"tracks":[{"track":"a","releases":[]},{"track":"b"}]})", std::nullopt},
      {R"({"kind":"x"})", std::nullopt},
      {R"({"tracks":[{"track":"a","releases":[{"versionCodes":["4294967296"]},{"versionCodes":[4294967297]}]}]})",
       std::pair<std::uint32_t, std::string>{1, "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(highest_play_version_code(StoreJson::parse(c.reply)), c.highest) << c.reply;
  // No notes give an empty array and not null.
  EXPECT_EQ(release_notes_json({}), StoreJson::array());
}

TEST_F(PlayRelease, AStrayAmbientPackageIsRefusedBeforeAnyRequest) {
  expect_stray_ambient_package_refused([this] { return run(); });
  // Run from the project's own folder, the ambient file is the project's .env.
  ScopedAmbientEnvFolders from_the_project({project_.path()});
  write_keys("ANDROID_PACKAGE_NAME=com.mine.app\n");
  // Leaves the project's own .env to name the package.
  std::filesystem::remove(project_ / "fastlane/.env");
  run();
  // Stops here if no edit was requested, as back() needs an element.
  ASSERT_FALSE(store_.seen("edits.insert").empty());
  // The name from the .env wins over com.example.android in the inputs.
  EXPECT_EQ(store_.seen("edits.insert").back().path, "/androidpublisher/v3/applications/com.mine.app/edits");
}

}  // namespace
}  // namespace mq
