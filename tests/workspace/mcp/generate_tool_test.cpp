/*
 * Runs the generate_screenshots tool on a small project in a temporary folder and compares its
 * answer, the project file and the images on disk. The fixture holds the project as a state in
 * memory, but the tool is given only the folder, so a change to the state counts only once save()
 * has written it. The tests then read the file back, parsed or as raw text, to see what a run
 * recorded or left alone.
 */
#include "src/workspace/mcp/generate_tool.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/imaging/image.h"
#include "src/project/project_file.h"
#include "src/workspace/mcp/tools.h"
#include "workspace/mcp/mcp_home.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// A project of English with two screenshots and French with one, exporting the
// iPhone 6.7" and Android phone sizes, whose file still lists an earlier run.
class GenerateTool : public test::McpHome {
 protected:
  // Built from the base class's dir, which exists by the time this member is initialised; the tool
  // receives this path as its project argument.
  fs::path folder = dir / "apps" / "demo";
  ProjectState state = default_project_state();

  void SetUp() override {
    state.app_name = "Demo";
    state.project_slug = "demo";
    state.ios_bundle_id = "com.example.demo";
    state.android_bundle_id = "com.example.demo";
    state.version = "1.0.0";
    state.ios_build_number = 2;
    state.android_version_code = 2;
    state.locales = {"en-US", "fr-FR"};
    state.ios_targets = {false, true, false, false};
    state.android_targets = {true, false};
    state.locale_sources["en-US"] = {raw_png("en1.png"), raw_png("en2.png")};
    state.locale_sources["fr-FR"] = {raw_png("fr1.png")};
    state.locale_texts["en-US"] = {{"Plan", "Your week"}};
    // These old entries show whether a run replaces the lists or adds to them: added to, the lists
    // would hold 4 and 7 entries instead of the 3 and 6 expected below.
    state.generated_urls = {"/localimg/old"};
    state.output_paths = {{"old", "/old/place/old.png"}};
    fs::create_directories(folder);
    save();
  }

  // Uses EXPECT because ASSERT needs a function that returns void. Returns the full path, which is
  // what locale_sources stores.
  std::string raw_png(const std::string& name) const {
    auto png = encode_png(filled_image(40, 80, Rgba{20, 20, 20, 255}));
    EXPECT_TRUE(png.ok());
    return dir.write("raw/" + name, *png).string();
  }

  // A failed ASSERT here leaves only save() itself: the test is marked as failed, but its caller
  // carries on.
  void save() { ASSERT_TRUE(save_project_state(folder, state).ok()); }
  std::string file_text() const { return test::slurp(project_state_path(folder)); }
  ToolResult generate() const {
    return run_mcp_tool("generate_screenshots", McpJson{{"project", folder.string()}});
  }

  std::string ios_folder(std::string_view lang) const {
    return (folder / "fastlane/screenshots/ios" / lang).string();
  }
  std::string phone_folder(std::string_view play) const {
    return (folder / "fastlane/metadata/android" / play / "images/phoneScreenshots").string();
  }
};

TEST_F(GenerateTool, WritesEveryScreenAndRecordsOnlyThisRun) {
  // French has one screenshot, so a run writes only 01.png there. 07.png can vanish only because
  // the folder is cleared, not because it is overwritten.
  const fs::path stale = dir.write("apps/demo/fastlane/metadata/android/fr-FR/images/phoneScreenshots/07.png", "old");
  // Read from disk before the first run, so both runs are compared with the same starting record,
  // after the same trip through the file.
  const ProjectState loaded = load_project_state(folder);
  // The second run starts with the images and records of the first. Getting the same answer and
  // the same counts again shows that nothing piles up between runs.
  for (int run = 0; run < 2; ++run) {
    auto answer = generate();
    ASSERT_TRUE(answer.ok()) << answer.error();
    // Two English images and one French, each in two sizes, make 6 files. The log goes by
    // language, then image, then size, while the folders are listed with the Android ones first.
    EXPECT_EQ(*answer,
              (McpJson{{"files", 6},
                       {"folders", {phone_folder("en-US"), phone_folder("fr-FR"), ios_folder("en-US"),
                                    ios_folder("fr-FR")}},
                       {"log",
                        {"─── Generating locale: en-US (2 image(s)) ───",
                         "[en-US] Processing image 1/2…",
                         "Saved: iOS iPhone 6.7\" Display [en-US] #1",
                         "Saved: Android Phone [en-US] #1",
                         "[en-US] Processing image 2/2…",
                         "Saved: iOS iPhone 6.7\" Display [en-US] #2",
                         "Saved: Android Phone [en-US] #2",
                         "─── Generating locale: fr-FR (1 image(s)) ───",
                         "[fr-FR] Processing image 1/1…",
                         "Saved: iOS iPhone 6.7\" Display [fr-FR] #1",
                         "Saved: Android Phone [fr-FR] #1",
                         "Done! Manual screenshots generated for 2 locale(s)."}}}))
        << "run " << run;

    const ProjectState saved = load_project_state(folder);
    ASSERT_EQ(saved.output_paths.size(), 6u);
    EXPECT_EQ(saved.output_paths[0],
              (OutputEntry{"iOS iPhone 6.7\" Display [en-US] #1",
                           ios_folder("en-US") + "/iPhone 6.7\" Display-01.png"}));
    // English takes entries 0 to 3, so French has 4 (iOS) and 5 (Android). Numbering starts again
    // at 01 in each language.
    EXPECT_EQ(saved.output_paths[5], (OutputEntry{"Android Phone [fr-FR] #1", phone_folder("fr-FR") + "/01.png"}));
    for (const OutputEntry& entry : saved.output_paths) EXPECT_TRUE(fs::is_regular_file(entry.second)) << entry.second;
    // One preview per screen, the 6.7" image of each.
    ASSERT_EQ(saved.generated_urls.size(), 3u);
    EXPECT_TRUE(starts_with(saved.generated_urls[0], "/localimg/")) << saved.generated_urls[0];
    // Looks only for the end of the file name, so the test does not depend on how the URL writes
    // the spaces and the inch mark before it.
    EXPECT_NE(saved.generated_urls[0].find("Display-01.png"), std::string::npos);
    EXPECT_NE(saved.generated_urls[2].find("fr-FR"), std::string::npos);
    // Nothing else of the project changed.
    ProjectState expected = loaded;
    // Copies over the two fields a run may change, then compares the whole record, so a change to
    // some other compared field fails the test.
    expected.output_paths = saved.output_paths;
    expected.generated_urls = saved.generated_urls;
    EXPECT_EQ(saved, expected);
  }
  EXPECT_FALSE(fs::exists(stale));
}

TEST_F(GenerateTool, FailuresKeepTheProjectFileAsItWas) {
  const fs::path stale = dir.write("apps/demo/fastlane/metadata/android/en-US/images/phoneScreenshots/07.png", "old");
  // One way to break the project. The change is a plain function pointer, so its lambdas cannot
  // capture and get the raw folder as an argument. Only the start of the error is compared, as the
  // read and decode messages go on after it. stale_kept tells whether the failure comes before the
  // old images are cleared: the first three cases stop earlier, while the last two fail on a
  // French image when the English folder has already been emptied.
  struct Case {
    std::string name;
    void (*change)(ProjectState&, const fs::path& raw);
    std::string error_start;
    bool stale_kept;
  };
  const Case cases[] = {
      {"language without images",
       [](ProjectState& s, const fs::path&) { s.locales.push_back("hi"); },
       "No images for locale(s): hi. Add images in each language tab.", true},
      {"unsafe code",
       [](ProjectState& s, const fs::path& raw) {
         // The bad code gets an image too, so the check for languages without images cannot be
         // what stops it.
         s.locales.push_back("../x");
         s.locale_sources["../x"] = {(raw / "en1.png").string()};
       },
       "The language code \"../x\" cannot be a folder name", true},
      {"caption no font can draw",
       [](ProjectState& s, const fs::path&) { s.locale_texts["fr-FR"] = {{"Semaine \uE000", ""}}; },
       "[fr-FR] screen 1: no installed font can draw \u201c\uE000\u201d (U+E000)", true},
      {"missing screenshot",
       [](ProjectState& s, const fs::path& raw) { s.locale_sources["fr-FR"] = {(raw / "gone.png").string()}; },
       "Failed to read image 1: ", false},
      {"corrupt screenshot",
       [](ProjectState& s, const fs::path& raw) {
         s.locale_sources["fr-FR"] = {(raw / "corrupt.png").string()};
       },
       "Failed to decode image 1: ", false},
  };
  // A file that exists but holds no image, so reading succeeds and decoding fails.
  dir.write("raw/corrupt.png", "not an image at all");
  const ProjectState good = state;
  for (const Case& c : cases) {
    // Each case starts from the good project again, so the changes do not add up.
    state = good;
    c.change(state, dir / "raw");
    save();
    // Written anew each time, since an earlier case may have cleared it.
    dir.write("apps/demo/fastlane/metadata/android/en-US/images/phoneScreenshots/07.png", "old");
    const std::string before = file_text();

    auto answer = generate();
    ASSERT_FALSE(answer.ok()) << c.name;
    EXPECT_TRUE(starts_with(answer.error(), c.error_start)) << c.name << ": " << answer.error();
    // Compares the raw text, so even a rewrite with equal values in another layout would fail, and
    // the record of the earlier run must still be there.
    EXPECT_EQ(file_text(), before) << c.name;
    EXPECT_EQ(fs::exists(stale), c.stale_kept) << c.name;
  }
}

TEST_F(GenerateTool, AnUnreadableProjectFileIsNeverReplaced) {
  // Overwrites the valid file that SetUp saved with text that does not parse.
  dir.write("apps/demo/marquelind.json", "{ not json");
  auto answer = generate();
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("is not a readable project file"), std::string::npos) << answer.error();
  EXPECT_EQ(file_text(), "{ not json");
  // SetUp creates only the project folder itself, so a fastlane folder here could come only from
  // the tool.
  EXPECT_FALSE(fs::exists(folder / "fastlane"));
}

}  // namespace
}  // namespace mq
