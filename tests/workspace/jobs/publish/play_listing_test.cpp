// The Google Play listing upload against the loopback Play Developer API.
#include "src/workspace/jobs/publish/play_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "src/workspace/jobs/publish/play_image_rules.h"
#include "tests/workspace/jobs/publish/publish_test_support.h"

namespace mq {
namespace {

using Lines = std::vector<std::string>;
using Ops = std::vector<std::string>;

// Runs upload_play_listing against a local server that stands in for the Play API. store_ holds
// the reply for each operation and keeps the requests it has seen, so a test fills inputs_, calls
// run() and then compares the outcome, the order of requests and the log. A good run opens an
// edit, sends texts and images and commits; a failure before the commit discards the edit.
// Requests pile up over several runs, so tests that loop compare counts from before and after.
class PlayListing : public test::PublishJobTest {
 protected:
  PlayListing() {
    write_keys();
    // A later on() for the same operation replaces its reply, which is how tests turn a working
    // server into one that refuses.
    store_.on("edits.insert", {json(200, R"({"id":"e1"})")});
    store_.on("edits.listings.update", {json(200, R"({"language":"x"})")});
    store_.on("edits.images.upload", {json(200, R"({"image":{"id":"i"}})")});
    inputs_.project_folder = project_.path();
    inputs_.android_package = "com.example.android";
    inputs_.app_name = "Fancy App";
    inputs_.version = "1.2.0";
    // A callback, so a test can still change languages_ after the fixture has been built.
    inputs_.languages = [this] { return languages_; };
  }
  PublishOutcome run() {
    return test::run_task([&] { return upload_play_listing(inputs_, log_); });
  }
  // An exported image of a size Play takes for its kind.
  ExportedImage image(std::string label, std::string file) {
    // Worked out before label is moved from in the return statement. Every label without
    // "Feature", the iOS one included, gets the portrait phone size.
    const bool feature = label.find("Feature") != std::string::npos;
    return {std::move(label), project_.write("out/" + file, feature ? test::png_header(1024, 500)
                                                                     : test::png_header(1080, 1920))};
  }
  std::vector<std::string> paths(std::string_view operation) {
    std::vector<std::string> out;
    for (const auto& r : store_.seen(operation)) out.push_back(r.path);
    return out;
  }

  PlayListingInputs inputs_;
  // The chosen languages come first, then the current one, which counts when the list is empty.
  PlayLanguages languages_{{"en-US"}, "en-US"};
  JobLog log_ = JobLog::in_memory();
};

TEST_F(PlayListing, TextsAndImagesOfEveryLanguageInOneEdit) {
  // fr-FR is current but not in the list, so no request or log line may mention it.
  languages_ = {{"en-US", "hi"}, "fr-FR"};
  // The first field becomes the full description and the last the short one. The outer spaces have
  // to be gone in the request.
  inputs_.store_texts["en-US"] = StoreText{" A great app ", "", "", "", " Great "};
  // Without a short description the hi listing is skipped, but its images are still uploaded.
  inputs_.store_texts["hi"] = StoreText{"Only a description", "", "", "", ""};
  // Four of the six count: deleted.png was never written to disk and the iOS image is not for
  // Play. The untagged phone image goes to hi, which has none of its own, and not to en-US, which
  // has two.
  inputs_.output_entries = {image("Android Phone [en-US] #1", "p1.png"),
                            image("Android Feature [en-US] #1", "f.png"),
                            image("Android Phone [en-US] #2", "p2.png"),
                            image("Android Phone #1", "untagged.png"),
                            {"Android Phone [en-US] #3", project_ / "out/deleted.png"},
                            image("iOS iPhone 6.7\" Display [en-US] #1", "ios.png")};
  PublishOutcome got = run();
  EXPECT_EQ(got.status, JobStatus::finished("Uploaded"));
  EXPECT_EQ(got.release, (ReleaseEntry{"android", "1.2.0", 0, "Listing uploaded"}));

  // Old images are cleared once per language and kind, right before the first upload of that kind.
  // Clearing before each file would make p2.png wipe out p1.png. The feature graphic follows both
  // phone images although it sits between them in the input.
  EXPECT_EQ(store_.operations(),
            (Ops{"google.token", "edits.insert", "edits.listings.update", "edits.images.deleteall",
                 "edits.images.upload", "edits.images.upload", "edits.images.deleteall", "edits.images.upload",
                 "edits.images.deleteall", "edits.images.upload", "edits.commit"}));
  const std::string edit = "/androidpublisher/v3/applications/com.example.android/edits/e1";
  // The project's hi becomes hi-IN in Play's paths.
  EXPECT_EQ(paths("edits.images.deleteall"), (std::vector<std::string>{edit + "/listings/en-US/phoneScreenshots",
                                                                       edit + "/listings/en-US/featureGraphic",
                                                                       edit + "/listings/hi-IN/phoneScreenshots"}));
  auto uploads = store_.seen("edits.images.upload");
  EXPECT_EQ(uploads[0].path, "/upload" + edit + "/listings/en-US/phoneScreenshots");
  EXPECT_EQ(uploads[0].query.find("uploadType")->second, "media");
  EXPECT_EQ(uploads[0].body, test::png_header(1080, 1920));
  // Index 3 is the untagged image, after the three uploads for en-US.
  EXPECT_EQ(uploads[3].path, "/upload" + edit + "/listings/hi-IN/phoneScreenshots");
  // Compared as parsed JSON, so key order and spacing do not matter. The title is taken from
  // app_name.
  EXPECT_EQ(StoreJson::parse(store_.seen("edits.listings.update")[0].body),
            StoreJson::parse(R"({"language":"en-US","title":"Fancy App","fullDescription":"A great app",
                                 "shortDescription":"Great"})"));
  // A committed edit must not be deleted as well.
  EXPECT_TRUE(store_.seen("edits.delete").empty());

  EXPECT_EQ(log_.lines(),
            (Lines{"🔑 Authenticating with Google…",
                   "📦 Package: com.example.android",
                   "✅ Authenticated",
                   "📝 Creating edit…",
                   "   Edit ID: e1",
                   "🖼  Found 4 Android screenshot(s) to upload across 2 locale(s)",
                   "─── Locale: en-US (Play: en-US) ───",
                   "📝 [en-US] Updating store listing…",
                   "⬆  [en-US] Uploading p1.png (phoneScreenshots)…",
                   "   ✅ p1.png",
                   "⬆  [en-US] Uploading p2.png (phoneScreenshots)…",
                   "   ✅ p2.png",
                   "⬆  [en-US] Uploading f.png (featureGraphic)…",
                   "   ✅ f.png",
                   "─── Locale: hi (Play: hi-IN) ───",
                   "   ⚠️  [hi-IN] Listing skipped — Play needs both a description and a short description",
                   "⬆  [hi] Uploading untagged.png (phoneScreenshots)…",
                   "   ✅ untagged.png",
                   "💾 Committing edit…",
                   "🎉 Google Play listing uploaded (store text + screenshots)"}));
}

TEST_F(PlayListing, FailuresInsideTheEditDiscardIt) {
  // arrange runs after the loop's reset. image_deletes is the number of image sets the run may
  // clear before it fails; 0 means that no clearing request was sent.
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string error;
    std::size_t image_deletes;
  };
  const Case cases[] = {
      {"nothing to upload",
       [&] {
         // A short description alone does not count as store text. A full description alone does,
         // and ends in a different message in the test for an edit with nothing uploaded.
         inputs_.store_texts["en-US"] = StoreText{"", "", "", "", "Short only"};
       },
       "Nothing to upload: no Android screenshots and no store text. Generate screenshots or fill in the Store text "
       "step.",
       0},
      {"too many phone screenshots",
       [&] {
         // Nine is one over the limit of 8, and the count is checked before the old screenshots
         // are cleared.
         for (int i = 1; i <= 9; ++i) {
           inputs_.output_entries.push_back(
               image("Android Phone [en-US] #" + std::to_string(i), "p" + std::to_string(i) + ".png"));
         }
       },
       "[en-US] Android Phone: 9 screenshots; Google Play takes at most 8", 0},
      {"listing refused",
       [&] {
         inputs_.store_texts["en-US"] = StoreText{"Long", "", "", "", "Short"};
         // From a JSON error body the message is picked out; the plain text body of the next case
         // is shown as it is.
         store_.on("edits.listings.update", {json(400, R"({"error":{"code":400,"message":"Title too long"}})")});
       },
       "[en-US] Listing: HTTP 400 Bad Request · Title too long", 0},
      {"second upload refused",
       [&] {
         inputs_.output_entries = {image("Android Phone [en-US] #1", "a.png"),
                                   image("Android Phone [en-US] #2", "b.png")};
         // Replies are used in order: a.png is accepted and b.png refused. The old screenshots
         // were cleared once by then, and discarding the edit keeps that from taking effect.
         store_.on("edits.images.upload", {json(200, "{}"), test::StoreServer::text(403, "denied")});
       },
       "[en-US] Upload failed for b.png: HTTP 403 Forbidden: denied", 1},
  };
  for (const Case& c : cases) {
    // Puts back empty inputs and friendly replies, since the previous case may have left refusals
    // behind.
    inputs_.output_entries.clear();
    inputs_.store_texts.clear();
    store_.on("edits.listings.update", {json(200, "{}")});
    store_.on("edits.images.upload", {json(200, "{}")});
    c.arrange();
    // The server's record spans all cases, so each one is judged by the difference.
    std::size_t deletes = store_.seen("edits.delete").size();
    std::size_t image_deletes = store_.seen("edits.images.deleteall").size();
    PublishOutcome got = run();
    EXPECT_EQ(got.status, JobStatus::failed(c.error)) << c.what;
    EXPECT_FALSE(got.release) << c.what;
    EXPECT_EQ(store_.seen("edits.delete").size(), deletes + 1) << c.what;
    EXPECT_EQ(store_.seen("edits.images.deleteall").size(), image_deletes + c.image_deletes) << c.what;
  }
  // Checked once for all the cases together.
  EXPECT_TRUE(store_.seen("edits.commit").empty());
}

TEST_F(PlayListing, ARefusedCommitLeavesTheEditOpen) {
  inputs_.output_entries = {image("Android Phone [en-US] #1", "p1.png")};
  store_.on("edits.commit", {test::StoreServer::text(409, "conflict")});
  PublishOutcome got = run();
  EXPECT_EQ(got.status, JobStatus::failed("Failed to commit edit: HTTP 409 Conflict: conflict"));
  // Unlike the failures before it, a refused commit is not followed by a delete request.
  EXPECT_TRUE(store_.seen("edits.delete").empty());
}

TEST_F(PlayListing, AnEditWithNothingUploadedIsDiscardedNotCommitted) {
  // There is text, but no language has both descriptions, and no images.
  inputs_.store_texts["en-US"] = StoreText{"Long", "", "", "", ""};
  PublishOutcome got = run();
  EXPECT_EQ(got.status, JobStatus::failed("Nothing was uploaded to Google Play, so the edit was discarded: a listing "
                                          "needs both a description and a short description, or Android "
                                          "screenshots."));
  EXPECT_FALSE(got.release);
  // The edit is opened and deleted with no listing or image request between.
  EXPECT_EQ(store_.operations(), (Ops{"google.token", "edits.insert", "edits.delete"}));
  const Lines lines = log_.lines();
  // The closing line that reports success starts with this sign and must not appear.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("🎉") == 0; }), 0);
}

TEST_F(PlayListing, ImagesOverPlaysLimitsFailBeforeTheEditIsOpened) {
  struct Case {
    std::string what;
    std::string label;
    std::string bytes;
    std::string error;  // empty: taken
  };
  // The header is 33 bytes, so the padding brings the file to 15728641 bytes, one more than 15
  // MiB.
  const std::string big_png = test::png_header(1080, 1920) + std::string(15'728'640 - 33 + 1, '\0');
  // Each refused size breaks a single rule. 319×600 is within the ratio, as 600 is below 638, and
  // 2000×3841 is too, as 3841 is below 4000. 500×1001 has valid sides but is 1 px over twice 500.
  // The accepted 320×640 and 3840×1920 are exactly twice as long as wide.
  const Case cases[] = {
      {"a phone screenshot Play takes", "Android Phone [en-US] #1", test::png_header(1080, 1920), ""},
      {"the smallest and largest sides", "Android Phone [en-US] #1", test::png_header(320, 640), ""},
      {"a landscape one", "Android Phone [en-US] #1", test::png_header(3840, 1920), ""},
      {"over 15 MiB", "Android Phone [en-US] #1", big_png,
       "shot.png: 15728641 bytes; Google Play takes images up to 15 MiB (15728640 bytes)"},
      {"a side under 320 px", "Android Phone [en-US] #1", test::png_header(319, 600),
       "shot.png: 319×600 px; a phone screenshot's sides must be 320 to 3840 px"},
      {"a side over 3,840 px", "Android Phone [en-US] #1", test::png_header(2000, 3841),
       "shot.png: 2000×3841 px; a phone screenshot's sides must be 320 to 3840 px"},
      {"more than twice as long as wide", "Android Phone [en-US] #1", test::png_header(500, 1001),
       "shot.png: 500×1001 px; a phone screenshot's long side may be at most twice its short side"},
      {"a feature graphic of the one size", "Android Feature [en-US] #1", test::png_header(1024, 500), ""},
      {"a feature graphic of another size", "Android Feature [en-US] #1", test::png_header(1024, 512),
       "shot.png: 1024×512 px; a feature graphic must be 1024×500 px"},
      {"not an image", "Android Phone [en-US] #1", "text",
       "shot.png: not a PNG or JPEG image; Google Play takes PNG or JPEG images"},
  };
  for (const Case& c : cases) {
    // Every case overwrites the same file, which is why all the messages start with shot.png.
    inputs_.output_entries = {{c.label, project_.write("out/shot.png", c.bytes)}};
    // Counts requests of every operation, and is taken anew for each case because the accepted
    // images add to it.
    const std::size_t before = store_.seen().size();
    PublishOutcome got = run();
    if (c.error.empty()) {
      EXPECT_EQ(got.status, JobStatus::finished("Uploaded")) << c.what;
      continue;
    }
    EXPECT_EQ(got.status, JobStatus::failed(c.error)) << c.what;
    EXPECT_EQ(store_.seen().size(), before) << c.what;  // not even the token exchange
  }
}

TEST(PlayImageSize, ReadFromPngAndJpegHeaders) {
  EXPECT_EQ(encoded_image_size(test::png_header(1242, 2688))->width, 1242u);
  EXPECT_EQ(encoded_image_size(test::png_header(1242, 2688))->height, 2688u);
  // A JPEG: SOI, an APP0 segment, then the baseline frame header (height, width).
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x01\xF4\x04\x00", 17);
  Result<ImageSize> size = encoded_image_size(jpeg);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, 1024u);
  EXPECT_EQ(size->height, 500u);
  // Neither a bare PNG signature nor a JPEG that stops inside its first segment holds a size, so
  // both must give an error.
  EXPECT_FALSE(encoded_image_size("\x89PNG\r\n\x1a\n"));
  EXPECT_FALSE(encoded_image_size(std::string("\xFF\xD8\xFF\xE0\x00\x01", 6)));
}

TEST_F(PlayListing, NoPackageStopsBeforeAnyEdit) {
  // Replaces the .env with one that has no package name, and the input is cleared too, so there is
  // nowhere left to take it from.
  project_.write(".env", "GOOGLE_PLAY_JSON_KEY=" + (project_ / "sa.json").string() + "\n");
  inputs_.android_package = "";
  PublishOutcome got = run();
  EXPECT_EQ(got.status.phase(), JobPhase::Failed);
  EXPECT_EQ(log_.lines(), (Lines{"🔑 Authenticating with Google…"}));
  // The package is settled before the token exchange, so the server hears nothing.
  EXPECT_TRUE(store_.seen().empty());
}

TEST_F(PlayListing, AnEmptyLanguageListUsesTheCurrentLanguage) {
  // With no list the current language tr is used, and Play knows it as tr-TR.
  languages_ = {{}, "tr"};
  inputs_.output_entries = {image("Android Feature [tr] #1", "f.png")};
  EXPECT_EQ(run().status, JobStatus::finished("Uploaded"));
  auto uploads = store_.seen("edits.images.upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].path_values.at("language"), "tr-TR");
  EXPECT_EQ(uploads[0].path_values.at("imageType"), "featureGraphic");
}

TEST_F(PlayListing, AStrayAmbientPackageIsRefusedBeforeAnyRequest) {
  // The check is shared with the release tests and takes the run as a callback.
  expect_stray_ambient_package_refused([this] { return run(); });
}

}  // namespace
}  // namespace mq
