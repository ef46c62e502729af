// The Screenshots starters and the two window jobs, over a workspace of a
// temporary project; the AI job talks to a fake image service on this machine.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image_fixtures.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "src/workspace/ws/screenshot_jobs.h"
#include "tests/support/workspace_fixture.h"
#include "workspace/jobs/generate/fake_image_service.h"
#include "workspace/jobs/task_runner.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using Phase = GenerationState::Phase;
using test::pixel;

// The fixture's primary colour, "#FF0000", as the pixel a finished screenshot should show in its
// background.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kLightRed{255, 76, 76, 255};  // made from red when no secondary is set

// Fixture for both jobs. A test edits `state`, calls `open()` to save and mount it, starts a job
// through `ws()`, waits in `finish()`, then compares status, log, the project in memory and the
// project on disk.
class ScreenshotJobs : public test::WorkspaceTest {
 protected:
  // Three en-US and two zh-Hans images with one iOS and one Android size switched on, so a full
  // manual run makes 5 screens and 10 files. Tests that count outputs rely on these numbers.
  ScreenshotJobs() {
    state.primary_color = "#FF0000";
    // Left blank so that the second background colour has to be derived from the primary one.
    state.secondary_color = "";
    state.locales = {"en-US", "zh-Hans"};
    state.ios_targets = {false, true, false, false};
    state.android_targets = {true, false};
    for (int i = 1; i <= 3; ++i) state.locale_sources["en-US"].push_back(raw_png(fmt::format("en{}.png", i)));
    for (int i = 1; i <= 2; ++i) state.locale_sources["zh-Hans"].push_back(raw_png(fmt::format("zh{}.png", i)));
    state.locale_texts["en-US"] = {{"Plan", "Week"}};
    state.theme_prompt = "Neon city";
    // Leftovers of an earlier run. They let a test tell whether a start cleared them in memory and
    // whether a save replaced them on disk.
    state.generated_urls = {"/localimg/old"};
    state.output_paths = {{"old", "/old.png"}};
    settings().fal_key = "k";
  }

  // Writes a flat grey image below the project folder and returns its path. The grey differs from
  // both backgrounds and from the AI frame's colour, so a pixel check can tell what it hit. If
  // encoding fails the file is empty.
  std::string raw_png(const std::string& name) const {
    auto png = encode_png(filled_image(60, 120, Rgba{90, 90, 90, 255}));
    return project_dir().write("raw/" + name, png ? *png : std::string()).string();
  }

  // The file has to be written before the mount reads it. Later edits to `state` do not reach the
  // workspace; use `next_case` for those.
  void open() {
    write_project(state);
    mount();
  }
  // Between the cases of one test: the project as `change` leaves it (saved), and
  // the status back at Idle.
  void next_case(const std::function<void(ProjectState&)>& change) {
    (void)ws().change_project(change);
    // Without this reset `finish()` would see the previous case's Generated or Failed and return
    // before the new job has ended.
    ws().job(JobKind::Screenshots).state.set(GenerationState{});
    ws().drawer_open.set(false);
  }
  // The raw text of the project file, so that comparing two readings shows any write that changed
  // its content.
  std::string on_disk() const { return test::slurp(folder() / kProjectFileName); }

  const GenerationState& status() const { return ws().job_state_now<JobKind::Screenshots>(); }
  std::vector<std::string> log() const { return ws().job_log(JobKind::Screenshots).peek().lines(); }
  // Runs the job the starter spawned until it has ended.
  void finish() {
    // Waits for one of the two end phases instead of "not running", since Idle would also pass
    // that. A failed ASSERT here leaves only this helper, so callers still check the phase
    // themselves.
    ASSERT_TRUE(advance_until([&] {
      return status().phase == Phase::Generated || status().phase == Phase::Failed;
    }));
  }

  // `play` is the Play folder name, which can differ from the project's code: zh-Hans is stored
  // under zh-CN. Numbers are padded to two digits, so 1 gives "01.png".
  fs::path phone(std::string_view play, int n) const {
    return folder() / "fastlane/metadata/android" / play / "images/phoneScreenshots" / fmt::format("{:02}.png", n);
  }
  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A file that
  // does not decode fails the test and yields an empty image.
  static RgbaImage decoded(const fs::path& file) {
    auto image = decode_image(test::slurp(file));
    EXPECT_TRUE(image.ok()) << file;
    return image ? *image : RgbaImage();
  }

  // Starts from the defaults, which the constructor bodies then adjust. It is the test's own copy,
  // so it still holds the original values after a run and serves as the expected result.
  ProjectState state = default_project_state();
};

TEST_F(ScreenshotJobs, StartersRefuseWithoutTouchingTheProject) {
  struct Case {
    std::vector<std::string> locales;
    std::string prompt;
    bool ai;
    std::string error;
  };
  // Every language without images is named, in project order; en-US has images and is left out.
  const std::string missing = "No images for locale(s): de-DE, fr-FR. Add images in each language tab.";
  const Case cases[] = {
      {{"en-US", "de-DE", "fr-FR"}, "Neon city", false, missing},
      {{"en-US", "de-DE", "fr-FR"}, "Neon city", true, missing},
      // Missing images are told before a blank prompt.
      {{"en-US", "de-DE", "fr-FR"}, " \n ", true, missing},
      {{"en-US"}, " \n\t ", true, "Please enter a theme prompt for AI generation."},
      // No language at all: nothing would be made.
      {{}, "", true, "Add a language with screenshots in the Languages step"},
  };
  open();
  for (const Case& c : cases) {
    next_case([&](ProjectState& s) {
      s.locales = c.locales;
      s.theme_prompt = c.prompt;
      // If a refused AI start recorded its prompt anyway, this list would change and the
      // comparison with the file would fail.
      s.theme_history = {"Forest"};
    });
    // Read after `next_case` has saved, so a difference can come only from the starter.
    const std::string before = on_disk();
    c.ai ? ws().start_ai_generation() : ws().start_manual_generation();
    // Gives work that should not have been started the chance to run and show itself before the
    // checks.
    host().settle();
    EXPECT_EQ(status(), GenerationState::failed(c.error)) << c.prompt;
    EXPECT_EQ(on_disk(), before);
    EXPECT_FALSE(ws().drawer_open.peek());
    // The single entry is the fixture's old one. A start that goes ahead empties this list, so its
    // presence shows the refusal came first.
    EXPECT_EQ(ws().project.peek().output_paths.size(), 1u);
  }
}

TEST_F(ScreenshotJobs, AiStartRecordsThePromptInTheHistory) {
  std::vector<std::string> twenty, twenty_five;
  // Fills p0 to p19 into `twenty` and p20 to p24 into `twenty_five`; the insert below then puts
  // the first twenty in front, giving p0 to p24 in order.
  for (int i = 0; i < 25; ++i) (i < 20 ? twenty : twenty_five).push_back(fmt::format("p{}", i));
  twenty_five.insert(twenty_five.begin(), twenty.begin(), twenty.end());
  struct Case {
    std::string prompt;
    std::vector<std::string> history, expected;
  };
  // A new prompt takes the first place and pushes out the last: "new" plus p0 to p18 is again 20
  // entries, and p19 is gone.
  std::vector<std::string> nineteen_after(twenty.begin(), twenty.begin() + 19);
  nineteen_after.insert(nineteen_after.begin(), "new");
  // The prompt is trimmed, moved to the front, and its other copies are dropped, even when there
  // are two. The list is then cut to 20, so a stored list of 25 shrinks even if the prompt already
  // led it.
  const Case cases[] = {
      {"  Neon city  ", {"Forest", "Neon city", "Ocean", "Neon city"}, {"Neon city", "Forest", "Ocean"}},
      {"neon city", {"Neon city"}, {"neon city", "Neon city"}},  // letter case counts
      {"new", twenty, nineteen_after},
      {"p0", twenty_five, twenty},
  };
  settings().fal_key = "";  // the job then fails at once, after the history was saved
  open();
  for (const Case& c : cases) {
    next_case([&](ProjectState& s) {
      s.theme_prompt = c.prompt;
      s.theme_history = c.history;
    });
    ws().start_ai_generation();
    finish();
    EXPECT_EQ(read_project().theme_history, c.expected) << c.prompt;
    // Only the history entry is trimmed; the project's own prompt keeps its outer blanks.
    EXPECT_EQ(read_project().theme_prompt, c.prompt);
  }
}

TEST_F(ScreenshotJobs, ManualJobWritesLogsAndSavesTheRun) {
  open();
  ws().start_manual_generation();
  finish();
  ASSERT_EQ(status().phase, Phase::Generated) << status().message;
  EXPECT_TRUE(ws().drawer_open.peek());
  EXPECT_EQ(ws().drawer_job.peek(), JobKind::Screenshots);

  const std::vector<std::string> lines = log();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "─── Generating locale: en-US (3 image(s)) ───");
  EXPECT_EQ(lines[1], "[en-US] Processing image 1/3…");
  EXPECT_EQ(lines.back(), "Done! Manual screenshots generated for 2 locale(s).");

  const ProjectState saved = read_project();
  ASSERT_EQ(saved.output_paths.size(), 10u);  // 5 screens × 2 sizes
  // Outputs go screen by screen, with both sizes of a screen together. Index 1 is the second size
  // of screen 1, and index 9 the second size of the fifth screen, zh-Hans #2. The label keeps the
  // project's code while the path uses the Play one.
  EXPECT_EQ(saved.output_paths[1], (OutputEntry{"Android Phone [en-US] #1", phone("en-US", 1).string()}));
  EXPECT_EQ(saved.output_paths[9], (OutputEntry{"Android Phone [zh-Hans] #2", phone("zh-CN", 2).string()}));
  for (const OutputEntry& entry : saved.output_paths) EXPECT_TRUE(fs::is_regular_file(entry.second)) << entry.second;
  // One address per screen, not per size: 3 + 2.
  ASSERT_EQ(saved.generated_urls.size(), 5u);  // the old address is gone
  EXPECT_TRUE(starts_with(saved.generated_urls[0], "/localimg/"));
  EXPECT_EQ(ws().project.peek().generated_urls, saved.generated_urls);

  // The corner pixel lies in the background, which alternates between the two colours: screens 1
  // and 3 get the primary, screen 2 the derived one.
  EXPECT_EQ(pixel(decoded(phone("en-US", 1)), 1, 1), kRed);
  EXPECT_EQ(pixel(decoded(phone("en-US", 2)), 1, 1), kLightRed);
  EXPECT_EQ(pixel(decoded(phone("en-US", 3)), 1, 1), kRed);
}

TEST_F(ScreenshotJobs, ManualJobRefillsThePlayFolderOfZhHans) {
  // Number 07 is beyond the two images this run writes, so it can only vanish because the folder
  // is emptied, not because it is overwritten.
  const fs::path stale = project_dir().write("fastlane/metadata/android/zh-CN/images/phoneScreenshots/07.png", "old");
  open();
  ws().start_manual_generation();
  finish();
  ASSERT_EQ(status().phase, Phase::Generated) << status().message;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::is_regular_file(phone("zh-CN", 2)));
  EXPECT_FALSE(fs::exists(folder() / "fastlane/metadata/android/zh-Hans"));
}

TEST_F(ScreenshotJobs, AFailedScreenKeepsEarlierOutputsAndSavesNothing) {
  // Begins with the PNG signature but has no valid content, so it fails in decoding. It is the
  // last of the five screens, which leaves four finished ones before it.
  state.locale_sources["zh-Hans"][1] = project_dir().write("raw/corrupt.png", "\x89PNG\r\n\x1a\n broken").string();
  open();
  const std::string before = on_disk();
  ws().start_manual_generation();
  finish();
  ASSERT_EQ(status().phase, Phase::Failed);
  EXPECT_TRUE(starts_with(status().message, "Failed to decode image 2: ")) << status().message;
  EXPECT_EQ(on_disk(), before);
  EXPECT_TRUE(fs::is_regular_file(phone("en-US", 3)));
  EXPECT_TRUE(fs::is_regular_file(phone("zh-CN", 1)));
  EXPECT_EQ(log().back(), "[zh-Hans] Processing image 2/2…");  // the failure is not logged
  // Memory and disk differ after a failure: the start cleared the old lists in memory and each
  // finished screen added its address (3 + 1), while the file still holds the earlier run.
  EXPECT_TRUE(ws().project.peek().output_paths.empty());
  EXPECT_EQ(ws().project.peek().generated_urls.size(), 4u);
}

TEST_F(ScreenshotJobs, AFailedFinalSaveFailsTheRun) {
  test::FakeImageService service;
  state.locales = {"en-US"};
  open();
  // The project file's place is taken by a folder: the rename over it fails.
  fs::remove(folder() / kProjectFileName);
  fs::create_directory(folder() / kProjectFileName);
  for (bool ai : {false, true}) {
    SCOPED_TRACE(ai ? "ai" : "manual");
    // Only the status is reset here; `next_case` would also save the project, which the folder in
    // the file's place prevents.
    ws().job(JobKind::Screenshots).state.set(GenerationState{});
    ai ? ws().start_ai_generation() : ws().start_manual_generation();
    finish();
    ASSERT_EQ(status().phase, Phase::Failed);
    EXPECT_FALSE(status().message.empty());
    EXPECT_TRUE(fs::is_directory(folder() / kProjectFileName));
  }
  // The AI job's closing line comes only after its save.
  EXPECT_EQ(log().back(), "Saved: Android Phone [en-US] #3");
}

TEST_F(ScreenshotJobs, CodesThatAreNoFolderNameStopBothJobsBeforeAnyDeletion) {
  const test::TempDir elsewhere;
  const fs::path absolute = elsewhere.path() / "x";
  const fs::path raw = fs::path(state.locale_sources["en-US"][0]);
  test::FakeImageService service;
  open();
  // An empty code and ".." would resolve to a parent folder, "../../x" climbs further up, and
  // joining an absolute path replaces everything before it, which would lead outside the project.
  for (const std::string& code : {std::string(""), std::string(".."), std::string("../../x"), absolute.string()}) {
    for (bool ai : {false, true}) {
      SCOPED_TRACE(code + (ai ? " ai" : " manual"));
      next_case([&](ProjectState& s) {
        s.platform_type = PlatformType::Desktop;
        s.export_android = true;  // both kinds of folder would be cleared
        s.locales = {"en-US", code};
        // The code needs an image of its own, or the starter would refuse for missing images and
        // the job's folder check would not be reached.
        s.locale_sources[code] = {raw.string()};
      });
      // A sentinel in each folder that the code would have cleared.
      const std::vector<fs::path> sentinels = {
          project_dir().write("fastlane/screenshots/desktop/keep.png", "keep"),
          project_dir().write("fastlane/screenshots/keep.png", "keep"),
          project_dir().write("fastlane/x/keep.png", "keep"),
          project_dir().write("fastlane/metadata/android/images/phoneScreenshots/keep.png", "keep"),
          project_dir().write("fastlane/metadata/images/phoneScreenshots/keep.png", "keep"),
          elsewhere.write("x/keep.png", "keep"),
          project_dir().write("fastlane/metadata/android/en-US/images/phoneScreenshots/keep.png", "keep"),
      };
      ai ? ws().start_ai_generation() : ws().start_manual_generation();
      finish();
      ASSERT_EQ(status().phase, Phase::Failed);
      EXPECT_TRUE(starts_with(status().message, "The language code \"")) << status().message;
      EXPECT_TRUE(ends_with(status().message, "cannot be a folder name: use only letters, digits, \".\", \"_\" and \"-\""))
          << status().message;
      // This includes the folder of en-US, a valid code listed first: all codes have to be checked
      // before the first folder is cleared.
      for (const fs::path& sentinel : sentinels) EXPECT_TRUE(fs::exists(sentinel)) << sentinel;
      EXPECT_TRUE(log().empty());
    }
  }
  EXPECT_TRUE(service.seen().empty());
}

// Narrows the fixture to one language with two images, and keeps a fake image service running for
// the whole test.
class AiJob : public ScreenshotJobs {
 protected:
  AiJob() {
    state.locales = {"en-US"};
    state.locale_sources["en-US"].resize(2);
  }
  test::FakeImageService service;
};

TEST_F(AiJob, TwoScreensOfOneLanguage) {
  open();
  ws().start_ai_generation();
  finish();
  ASSERT_EQ(status().phase, Phase::Generated) << status().message;
  // Built in the order the job works: a screen is read, generated, downloaded, composited and
  // saved in both sizes before the next one begins.
  std::vector<std::string> expected = {"─── AI generating locale: en-US (2 image(s)) ───"};
  for (int n = 1; n <= 2; ++n) {
    expected.push_back(fmt::format("[en-US] Reading image {}/2: en{}.png", n, n));
    expected.push_back(fmt::format("[en-US] Generating frame {}/2 via FLUX…", n));
    expected.push_back(fmt::format("Got frame {}", n));
    expected.push_back(fmt::format("[en-US] Downloading frame {}…", n));
    expected.push_back(fmt::format("[en-US] Compositing screenshot {}…", n));
    expected.push_back(fmt::format("Saved: iOS iPhone 6.7\" Display [en-US] #{}", n));
    expected.push_back(fmt::format("Saved: Android Phone [en-US] #{}", n));
  }
  expected.push_back("Done! AI screenshots generated for 1 locale(s).");
  EXPECT_EQ(log(), expected);

  const auto seen = service.seen();
  ASSERT_EQ(seen.size(), 4u);  // a request and a download per screen
  EXPECT_EQ(seen[0].authorization, "Key k");
  EXPECT_NE(seen[0].body.find("This is frame 1 of 2 in a set."), std::string::npos);
  EXPECT_NE(seen[0].body.find("\"width\":1290,\"height\":2796"), std::string::npos);
  EXPECT_NE(seen[0].body.find("modern smartphone device"), std::string::npos);
  // Requests and downloads alternate, so the second entry is the first screen's picture.
  EXPECT_EQ(seen[1].path, "/frame.png");

  const ProjectState saved = read_project();
  ASSERT_EQ(saved.output_paths.size(), 4u);
  EXPECT_EQ(saved.generated_urls.size(), 2u);
  // The screenshot sits in the frame's grey screen; the frame's own colour is around it.
  const RgbaImage first = decoded(phone("en-US", 1));
  EXPECT_EQ(pixel(first, 1, 1), (Rgba{10, 20, 90, 255}));
  // The centre shows the raw screenshot's grey, so the image was placed inside the frame and not
  // merely the frame saved.
  EXPECT_EQ(pixel(first, first.width / 2, first.height / 2), (Rgba{90, 90, 90, 255}));
}

TEST_F(AiJob, StatusPassesCompositingOncePerScreen) {
  // The run itself, with the window job's first and last states around it.
  write_project(state);
  AiGenerationInputs inputs;
  inputs.fal_key = "k";
  inputs.phone_style = "modern smartphone";
  inputs.locales = state.locales;
  inputs.sources = {{"en-US", state.locale_sources["en-US"]}};
  inputs.project_folder = folder();
  inputs.plan = fastlane_paths(folder(), state);
  inputs.theme_prompt = state.theme_prompt;
  // The first and last phases are added by the test itself. The four between come from the
  // callback, which reports true when compositing begins and false when it is over, once for each
  // of the two screens.
  std::vector<Phase> phases = {Phase::GeneratingAi};
  auto result = test::run_task_to_end(
      host(), run_ai_generation(inputs, JobLog::in_memory(), {}, [&](bool compositing) {
        phases.push_back(compositing ? Phase::Compositing : Phase::GeneratingAi);
      }));
  ASSERT_TRUE(result.ok()) << result.error();
  phases.push_back(Phase::Generated);
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::GeneratingAi, Phase::Compositing, Phase::GeneratingAi,
                                        Phase::Compositing, Phase::GeneratingAi, Phase::Generated}));
}

TEST_F(AiJob, DesktopProjectsAskForALaptopFrame) {
  state.platform_type = PlatformType::Desktop;
  state.export_ios = false;
  state.export_android = false;
  // With a single image the request carries no "frame 1 of 2 in a set" sentence, which the last
  // check relies on.
  state.locale_sources["en-US"].resize(1);
  open();
  ws().start_ai_generation();
  finish();
  ASSERT_EQ(status().phase, Phase::Generated) << status().message;
  const auto seen = service.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen[0].body.find("\"width\":1920,\"height\":1200"), std::string::npos);
  EXPECT_NE(seen[0].body.find("Show a modern laptop computer device"), std::string::npos);
  EXPECT_EQ(seen[0].body.find("in a set"), std::string::npos);
}

TEST_F(AiJob, ARefusedSecondFrameEndsTheRun) {
  // The two replies answer the two frame requests; the picture download between them does not use
  // one up, so screen 1 completes and screen 2 meets the 401.
  service.script({{200, R"({"images":[{"url":")" + service.url("/frame.png") + R"("}]})"},
                  {401, "Invalid key", "text/plain"}});
  open();
  const std::string before = on_disk();
  ws().start_ai_generation();
  finish();
  EXPECT_EQ(status(), GenerationState::failed(
                          "[en-US] Frame generation failed for screen 2: API returned 401 Unauthorized: Invalid key"));
  EXPECT_TRUE(fs::is_regular_file(phone("en-US", 1)));
  EXPECT_FALSE(fs::exists(phone("en-US", 2)));
  EXPECT_EQ(log().back(), "[en-US] Generating frame 2/2 via FLUX…");
  // Only the prompt history was saved, at the start.
  ProjectState expected = read_project();
  // The outputs on disk are still the fixture's old entry, although screen 1 was written to its
  // folder.
  EXPECT_EQ(expected.output_paths, state.output_paths);
}

TEST_F(AiJob, ADownloadThatIsNoPictureFailsAtCompositing) {
  // The reply itself is well formed, so the run gets past the request and the download, and the
  // bad content is noticed only when the picture is needed for compositing.
  service.script({{200, R"({"images":[{"url":")" + service.url("/missing.png") + R"("}]})"}});
  open();
  ws().start_ai_generation();
  finish();
  ASSERT_EQ(status().phase, Phase::Failed);
  EXPECT_TRUE(starts_with(status().message, "[en-US]")) << status().message;
  EXPECT_EQ(log().back(), "[en-US] Compositing screenshot 1…");
}

TEST_F(AiJob, AnEmptyKeySendsNothing) {
  settings().fal_key = "";
  open();
  ws().start_ai_generation();
  finish();
  EXPECT_EQ(status(), GenerationState::failed("No fal.ai API key set. Add it in Settings (the gear in the header)."));
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(service.seen().empty());
  // Unlike a refused start, this one went ahead: the job itself reports the missing key, after the
  // lists in memory were cleared.
  EXPECT_TRUE(ws().project.peek().generated_urls.empty());
  EXPECT_TRUE(ws().project.peek().output_paths.empty());
  EXPECT_EQ(read_project().output_paths, state.output_paths);  // not saved
}

}  // namespace
}  // namespace mq
