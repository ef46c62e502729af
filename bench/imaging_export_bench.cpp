// The screenshot run against what a user would script with the `vips` tools, both
// starting from the same PNG files on disk and writing the same sizes:
//   ours:   the manual generation run over a desktop project exporting every size
//           (9 for screen 1, 8 for the others: all iOS, Android and desktop sizes),
//           from the raw screenshots: it also composes each canvas, which the
//           pipeline is handed ready;
//   theirs: the canvas PNGs decoded once each (`vips copy x.png x.v`), then one
//           `vips thumbnail x.v out.png W --height H --crop centre` per output, all
//           of them run `cores` at a time, one thread each (VIPS_CONCURRENCY=1;
//           the canvases are opaque, so no flatten);
//   floor:  encoding the run's own output pixels alone, on all cores, in the
//           channels of each file (checked to give the file's very bytes).
// Each pair of sides runs in turn, round after round; medians and the ratio
// ours / theirs. Last, the run over one screen with a Chinese caption (shaped in
// a system font) against the same screen with a Latin one (the built-in font).
//
//   ./build/bench/imaging_export_bench [rounds]   (default 3)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/interleaved.h"
#include "platform/process.h"
#include "src/core/files.h"
#include "src/imaging/caption_text.h"
#include "src/imaging/image.h"
#include "src/imaging/manual_screen.h"
#include "src/project/project_file.h"
#include "src/workspace/jobs/generate/manual_generation.h"
#include "tests/workspace/jobs/task_runner.h"
#include "ui/headless.h"

namespace {

namespace fs = std::filesystem;
using mq::Rgba;
using mq::RgbaImage;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "imaging_export_bench: %s\n", why.c_str());
  std::exit(1);
}

template <typename T>
T must(mq::Result<T> r, const char* what) {
  if (!r) die(fmt::format("{}: {}", what, r.error()));
  return std::move(r).value();
}

// A phone screenshot that compresses like a real one: flat bars and cards,
// lines of real text, one photo-like block with noise.
RgbaImage raw_screenshot(mq::Font& font, int variant) {
  RgbaImage shot = mq::filled_image(1170, 2532, Rgba{248, 248, 250, 255});
  auto fill = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, Rgba c) {
    for (std::uint32_t row = y; row < y + h; ++row) {
      for (std::uint32_t col = x; col < x + w; ++col) {
        std::uint8_t* p = shot.at(col, row);
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
    }
  };
  fill(0, 0, 1170, 260, Rgba{static_cast<std::uint8_t>(40 + variant * 30), 90, 200, 255});
  mq::draw_text(shot, Rgba{255, 255, 255, 255}, 48, 150, {70, 70}, font, "Habit Tracker");
  unsigned seed = 12345u + static_cast<unsigned>(variant);
  for (std::uint32_t y = 320; y < 1020; ++y) {
    for (std::uint32_t x = 48; x < 1122; ++x) {
      seed = seed * 1103515245u + 12345u;
      std::uint8_t* p = shot.at(x, y);
      p[0] = static_cast<std::uint8_t>((x / 5 + (seed >> 24) / 8) & 0xFF);
      p[1] = static_cast<std::uint8_t>((y / 4 + (seed >> 16) % 32) & 0xFF);
      p[2] = static_cast<std::uint8_t>(140 + (seed >> 8) % 40);
    }
  }
  for (std::uint32_t i = 0; i < 9; ++i) {
    const std::uint32_t top = 1080 + i * 150;
    fill(48, top, 1074, 130, Rgba{255, 255, 255, 255});
    fill(72, top + 25, 80, 80, Rgba{static_cast<std::uint8_t>(60 + i * 20), 180, 120, 255});
    mq::draw_text(shot, Rgba{30, 30, 30, 255}, 180, top + 20, {44, 44}, font,
                  fmt::format("Morning run {} · {} km", i + 1, 3 + i));
    mq::draw_text(shot, Rgba{120, 120, 130, 255}, 180, top + 72, {34, 34}, font,
                  "Streak kept, tap to see the week");
  }
  return shot;
}

// Runs `jobs(i)` for i in [0, n), `workers` at a time.
void run_parallel(std::size_t n, unsigned workers, const std::function<void(std::size_t)>& job) {
  std::vector<std::thread> threads;
  std::atomic<std::size_t> next{0};
  for (unsigned w = 0; w < std::min<std::size_t>(workers, n); ++w) {
    threads.emplace_back([&] {
      for (std::size_t k; (k = next++) < n;) job(k);
    });
  }
  for (auto& t : threads) t.join();
}

void run_tool(const std::vector<std::string>& argv) {
  platform::ProcessSpec spec;
  spec.argv = argv;
  // One thread each: the pipeline runs `cores` processes at a time already.
  spec.env.insert_or_assign(std::string("VIPS_CONCURRENCY"), std::optional<std::string>("1"));
  auto r = platform::run_process(spec);
  if (!r || !r->status.success()) die(fmt::format("{} failed: {}", argv[1], r ? r->err : r.error()));
}

struct Workload {
  std::string name;
  mq::ProjectState state;
  fs::path project;
  std::vector<fs::path> canvases;          // the composed canvases as PNG, for the pipeline
  std::vector<std::uint32_t> screen_numbers;  // of each canvas
};

// The outputs one canvas gets, as the run makes them.
std::vector<mq::ExportTarget> targets_for(std::uint32_t screen) {
  std::vector<mq::ExportTarget> out(mq::kIosExportTargets.begin(), mq::kIosExportTargets.end());
  for (const auto& t : mq::kAndroidExportTargets) {
    if (t.id != "android_feature" || screen == 1) out.push_back(t);
  }
  out.insert(out.end(), mq::kDesktopExportTargets.begin(), mq::kDesktopExportTargets.end());
  return out;
}

// A title and a subtitle for a language's screens.
struct Caption {
  std::string title;
  std::string subtitle;
};

Caption latin_caption(const std::string& language) {
  return {fmt::format("Build habits that last ({})", language), "Track every day in one place"};
}

Workload make_workload(const fs::path& root, mq::Font& font, const std::string& name,
                       const std::vector<std::string>& languages, int screens,
                       const std::function<Caption(const std::string&)>& caption_of = latin_caption) {
  Workload w;
  w.name = name;
  w.project = root / name / "project";
  fs::create_directories(w.project);
  w.state = mq::default_project_state();
  w.state.platform_type = mq::PlatformType::Desktop;
  w.state.locales = languages;
  for (const auto& language : languages) {
    for (int s = 0; s < screens; ++s) {
      const fs::path raw = root / name / "raw" / language / fmt::format("screen{}.png", s + 1);
      fs::create_directories(raw.parent_path());
      if (!mq::write_file_atomic(raw, must(mq::encode_png(raw_screenshot(font, s)), "raw png"))) die("write raw");
      w.state.locale_sources[language].push_back(raw.string());
      const Caption caption = caption_of(language);
      w.state.locale_texts[language].push_back({caption.title, caption.subtitle});
      mq::ManualScreen in;
      in.raw_path = raw;
      in.title = w.state.locale_texts[language].back().first;
      in.subtitle = w.state.locale_texts[language].back().second;
      in.background = s % 2 == 0 ? Rgba{59, 130, 246, 255} : Rgba{255, 255, 255, 255};
      in.language = language;
      in.desktop = true;
      const RgbaImage canvas = must(mq::compose_manual_canvas(in, font), "canvas");
      const fs::path file = root / name / "canvas" / language / fmt::format("screen{}.png", s + 1);
      fs::create_directories(file.parent_path());
      if (!mq::write_file_atomic(file, must(mq::encode_png(canvas), "canvas png"))) die("write canvas");
      w.canvases.push_back(file);
      w.screen_numbers.push_back(static_cast<std::uint32_t>(s + 1));
    }
  }
  return w;
}

void run_ours(const Workload& w) {
  fs::remove_all(w.project / "fastlane");
  ui::TestHost host;
  auto result = mq::test::run_task_to_end(
      host, mq::run_manual_generation(w.state, w.project, mq::JobLog::in_memory(), nullptr));
  if (!result) die("the run failed: " + result.error());
}

std::size_t run_pipeline(const Workload& w, const fs::path& out, unsigned cores) {
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> decoded(w.canvases.size());
  run_parallel(w.canvases.size(), cores, [&](std::size_t i) {
    decoded[i] = (out / fmt::format("canvas-{}.v", i)).string();
    run_tool({"vips", "copy", w.canvases[i].string(), decoded[i]});
  });
  std::vector<std::vector<std::string>> commands;
  for (std::size_t i = 0; i < w.canvases.size(); ++i) {
    for (const auto& t : targets_for(w.screen_numbers[i])) {
      commands.push_back({"vips", "thumbnail", decoded[i], (out / fmt::format("{}-{}.png", i, t.id)).string(),
                          std::to_string(t.width), "--height", std::to_string(t.height), "--crop", "centre"});
    }
  }
  run_parallel(commands.size(), cores, [&](std::size_t i) { run_tool(commands[i]); });
  return commands.size();
}

// One file the run wrote, decoded into the channels the file has: the floor
// encodes exactly what the run encoded (RGB where it flattened, RGBA elsewhere).
struct Output {
  fs::path file;
  std::string bytes;
  mq::RgbaImage rgba;
  mq::RgbImage rgb;  // set instead of rgba for a file without alpha
};

mq::Result<std::string> encode(const Output& o) {
  return o.rgb.empty() ? mq::encode_png(o.rgba) : mq::encode_png(o.rgb);
}

std::vector<Output> outputs_of(const Workload& w) {
  std::vector<Output> outputs;
  for (const auto& e : fs::recursive_directory_iterator(w.project / "fastlane")) {
    if (!e.is_regular_file() || e.path().extension() != ".png") continue;
    Output o;
    o.file = e.path();
    auto bytes = mq::read_file_bytes(e.path());
    if (!bytes) die("cannot read " + e.path().string());
    o.bytes = std::move(*bytes);
    mq::RgbaImage rgba = must(mq::decode_image(o.bytes), "decode output");
    // Colour type 2 in the header: RGB, no alpha.
    if (o.bytes.size() > 25 && o.bytes[25] == 2) {
      o.rgb = mq::RgbImage(rgba.width, rgba.height);
      for (std::size_t i = 0, n = std::size_t{rgba.width} * rgba.height; i < n; ++i) {
        std::copy_n(&rgba.pixels[i * 4], 3, &o.rgb.pixels[i * 3]);
      }
    } else {
      o.rgba = std::move(rgba);
    }
    outputs.push_back(std::move(o));
  }
  // The floor is fair only with the run's own encoder settings: each encode must
  // give the file's very bytes.
  for (const Output& o : outputs) {
    if (must(encode(o), "encode") != o.bytes) die("the floor's encode differs from " + o.file.string());
  }
  return outputs;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!platform::find_program("vips", std::getenv("PATH") ? std::getenv("PATH") : "")) {
    die("the vips command-line tool is not on PATH (Debian package libvips-tools)");
  }
  std::string pattern = (fs::temp_directory_path() / "mqbench-imaging-XXXXXX").string();
  if (!mkdtemp(pattern.data())) die("mkdtemp failed");
  const fs::path root = pattern;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  mq::Font font = must(mq::Font::builtin(), "font");

  std::printf("Screenshot export, %u cores, %d interleaved rounds\n", cores, rounds);
  const Workload workloads[] = {
      make_workload(root, font, "1 screen", {"en-US"}, 1),
      make_workload(root, font, "4 languages x 5 screens", {"en-US", "de-DE", "fr-FR", "ja"}, 5),
  };
  for (const Workload& w : workloads) {
    std::size_t files = 0;
    bench::compare(fmt::format("export, {}", w.name), rounds, [&] { run_ours(w); },
                   [&] { files = run_pipeline(w, root / w.name / "vips", cores); }, "vips pipeline");
    const std::vector<Output> outputs = outputs_of(w);
    // The floor runs in turn with the run itself, round after round, so that a
    // change in the machine's load falls on both sides of this ratio too.
    bench::compare(fmt::format("export, {}", w.name), rounds, [&] { run_ours(w); },
                   [&] {
                     run_parallel(outputs.size(), cores,
                                  [&](std::size_t i) { (void)must(encode(outputs[i]), "encode"); });
                   },
                   "encode floor");
    std::printf("  %zu files (ours %zu); encode floor: the run's output pixels encoded alone on all cores\n\n",
                files, outputs.size());
  }
  // What a caption in a script the built-in font lacks costs: shaped and drawn
  // in a system font, against the same screen with a Latin caption.
  const Workload latin = make_workload(root, font, "1 screen, Latin caption", {"en-US"}, 1);
  const Workload chinese = make_workload(root, font, "1 screen, Chinese caption", {"zh-Hans"}, 1, [](const std::string&) {
    return Caption{"养成持久的好习惯", "在一个地方记录每一天"};
  });
  bench::compare("export, 1 screen x 9 sizes, Chinese caption", rounds, [&] { run_ours(chinese); },
                 [&] { run_ours(latin); }, "Latin caption");
  fs::remove_all(root);
  return 0;
}
