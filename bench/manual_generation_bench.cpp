// The whole "Generate Manual" run (`run_manual_generation`) over 4 languages × 5
// screens at the mobile sizes (4 iOS + 2 Android), beside the figure of one screen
// composed and exported on its own (`compose_manual_screen`, as the imaging
// benchmark measures it). The difference per screen is what the run adds: the
// folder checks and clearing, the log, the hops to the pool and back.
//
//   ./build/bench/manual_generation_bench [rounds]   (default 2)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/core/files.h"
#include "src/imaging/export_plan.h"
#include "src/imaging/image.h"
#include "src/imaging/manual_screen.h"
#include "src/project/project_file.h"
#include "src/workspace/jobs/generate/manual_generation.h"
#include "ui/headless.h"

namespace {

namespace fs = std::filesystem;
using mq::Rgba;
using mq::RgbaImage;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "manual_generation_bench: %s\n", why.c_str());
  std::exit(1);
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best_of(int rounds, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) best = std::min(best, seconds_of(work));
  return best;
}

// A phone-sized screenshot with bars and a noisy block, so the PNGs compress
// like real ones.
RgbaImage raw_screenshot(int variant) {
  RgbaImage shot = mq::filled_image(1170, 2532, Rgba{248, 248, 250, 255});
  unsigned seed = 777u + static_cast<unsigned>(variant);
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    for (std::uint32_t x = 0; x < shot.width; ++x) {
      std::uint8_t* p = shot.at(x, y);
      if (y < 260) {
        p[0] = static_cast<std::uint8_t>(40 + variant * 30), p[1] = 90, p[2] = 200;
      } else if (y > 320 && y < 1020 && x > 48 && x < 1122) {
        seed = seed * 1103515245u + 12345u;
        p[0] = static_cast<std::uint8_t>(seed >> 24), p[1] = static_cast<std::uint8_t>(seed >> 16), p[2] = 120;
      }
    }
  }
  return shot;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  std::string pattern = (fs::temp_directory_path() / "mqbench-generation-XXXXXX").string();
  if (!mkdtemp(pattern.data())) die("mkdtemp failed");
  const fs::path root = pattern;
  const fs::path project = root / "app";
  fs::create_directories(project);

  mq::ProjectState state = mq::default_project_state();
  state.locales = {"en-US", "de-DE", "fr-FR", "ja"};
  state.platform_type = mq::PlatformType::IosAndroid;
  state.export_ios = true;
  state.export_android = true;
  const int screens = 5;
  for (int s = 0; s < screens; ++s) {
    const fs::path raw = root / "raw" / fmt::format("screen{}.png", s + 1);
    fs::create_directories(raw.parent_path());
    auto png = mq::encode_png(raw_screenshot(s));
    if (!png || !mq::write_file_atomic(raw, *png)) die("write raw");
    for (const std::string& language : state.locales) {
      state.locale_sources[language].push_back(raw.string());
      state.locale_texts[language].push_back({fmt::format("Build habits that last ({})", language),
                                              "Track every day in one place"});
    }
  }

  // One screen on its own, as the imaging benchmark measures it.
  mq::ManualScreen one;
  one.raw_path = state.locale_sources["en-US"][0];
  one.title = state.locale_texts["en-US"][0].first;
  one.subtitle = state.locale_texts["en-US"][0].second;
  one.language = "en-US";
  one.play_code = "en-US";
  one.plan = mq::fastlane_paths(project, state);
  one.screen = 1;
  one.background = Rgba{59, 130, 246, 255};
  const double per_screen = best_of(rounds, [&] {
    if (!mq::compose_manual_screen(one)) die("compose");
  });

  std::size_t files = 0;
  const double run = best_of(rounds, [&] {
    ui::TestHost host;
    std::optional<mq::Result<std::vector<mq::ExportedImage>>> result;
    auto body = [](mq::ProjectState s, fs::path folder,
                   std::optional<mq::Result<std::vector<mq::ExportedImage>>>* out) -> ui::Task<void> {
      auto generating = mq::run_manual_generation(std::move(s), std::move(folder), mq::JobLog::in_memory(), {});
      out->emplace(co_await std::move(generating));
    };
    host.runtime().spawn(body(state, project, &result), host.runtime().root_scope());
    while (!result) host.settle();  // waits for the pool instead of spinning
    if (!*result) die(result->error());
    files = (*result)->size();
  });

  const int total = static_cast<int>(state.locales.size()) * screens;
  std::printf("Manual generation, mobile plan (4 iOS + 2 Android sizes), best of %d\n", rounds);
  std::printf("  one screen composed and exported        %7.3f s\n", per_screen);
  std::printf("  run_manual_generation, %d screens, %zu files %7.3f s   %.3f s per screen   ratio %.2f\n",
              total, files, run, run / total, (run / total) / per_screen);
  fs::remove_all(root);
  return 0;
}
