// Store-size export against a `vips` command-line pipeline that makes the same
// outputs: for each size a Lanczos3 resize to cover, a centred crop, a flatten
// onto white for iOS and a PNG save. Prints wall-clock times and their ratio
// (pipeline ÷ program; above 1 means the program is faster).
//
//   ./build/bench/imaging_export_bench [rounds]   (default 2; the one-by-one
//   pipeline over 104 files takes most of the few minutes this runs)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/process.h"
#include "src/core/files.h"
#include "src/imaging/caption_text.h"
#include "src/imaging/cover_crop.h"
#include "src/imaging/manual_screen.h"
#include "src/imaging/store_export.h"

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

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of `rounds`, each after `reset`.
double best_of(int rounds, const std::function<void()>& reset, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    reset();
    best = std::min(best, seconds_of(work));
  }
  return best;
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

mq::ExportPlan mobile_plan(const fs::path& root) {
  mq::ExportPlan plan;
  plan.ios_dir = root / "fastlane" / "screenshots" / "ios";
  plan.android_dir = root / "fastlane" / "metadata" / "android";
  plan.desktop_dir = root / "fastlane" / "screenshots" / "desktop";
  plan.ios_targets = {true, true, true, true};
  plan.android_targets = {true, true};
  return plan;
}

// One output of the pipeline: the commands that make it, run one after another.
using Chain = std::vector<std::vector<std::string>>;

std::vector<Chain> vips_chains(const fs::path& canvas, std::uint32_t width, std::uint32_t height,
                               const fs::path& out_dir, std::uint32_t screen) {
  std::vector<Chain> chains;
  auto add = [&](const mq::ExportTarget& t, bool flatten, const std::string& name) {
    const mq::CoverGeometry g = mq::cover_geometry(width, height, t.width, t.height);
    const std::string tag = fmt::format("{}-{}", t.id, screen);
    const std::string scaled = (out_dir / (tag + "-scaled.v")).string();
    const std::string cut = (out_dir / (tag + "-cut.v")).string();
    const std::string out = (out_dir / name).string();
    Chain c;
    c.push_back({"vips", "resize", canvas.string(), scaled,
                 fmt::format("{}", static_cast<double>(g.scaled_width) / width), "--vscale",
                 fmt::format("{}", static_cast<double>(g.scaled_height) / height), "--kernel",
                 "lanczos3"});
    c.push_back({"vips", "crop", scaled, cut, std::to_string(g.kept.x), std::to_string(g.kept.y),
                 std::to_string(g.kept.width), std::to_string(g.kept.height)});
    if (flatten) {
      c.push_back({"vips", "flatten", cut, out, "--background", "255"});
    } else {
      c.push_back({"vips", "copy", cut, out});
    }
    chains.push_back(std::move(c));
  };
  for (const auto& t : mq::kIosExportTargets) {
    add(t, true, fmt::format("{}-{:02}.png", t.label, screen));
  }
  add(mq::kAndroidExportTargets[0], false, fmt::format("phone-{:02}.png", screen));
  if (screen == 1) add(mq::kAndroidExportTargets[1], false, "featureGraphic.png");
  return chains;
}

void run_chain(const Chain& chain) {
  for (const auto& argv : chain) {
    platform::ProcessSpec spec;
    spec.argv = argv;
    auto r = platform::run_process(spec);
    if (!r || !r->status.success()) {
      die(fmt::format("{} failed: {}", argv[1], r ? r->err : r.error()));
    }
  }
}

// Runs the chains `jobs` at a time, each chain in its own order.
void run_chains(const std::vector<Chain>& chains, unsigned jobs) {
  std::vector<std::thread> workers;
  std::atomic<std::size_t> next{0};
  for (unsigned i = 0; i < jobs; ++i) {
    workers.emplace_back([&] {
      for (std::size_t k; (k = next++) < chains.size();) run_chain(chains[k]);
    });
  }
  for (auto& w : workers) w.join();
}

void reset_dir(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

std::size_t bytes_under(const fs::path& dir) {
  std::size_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".png") total += e.file_size();
  }
  return total;
}

void report(const char* what, double program, double pipeline) {
  std::printf("  %-44s program %7.3f s   vips pipeline %7.3f s   ratio %5.2f\n", what, program,
              pipeline, pipeline / program);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  if (!platform::find_program("vips", std::getenv("PATH") ? std::getenv("PATH") : "")) {
    die("the vips command-line tool is not on PATH (Debian package libvips-tools)");
  }
  std::string pattern = (fs::temp_directory_path() / "mqbench-imaging-XXXXXX").string();
  if (!mkdtemp(pattern.data())) die("mkdtemp failed");
  const fs::path root = pattern;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  mq::Font font = must(mq::Font::builtin(), "font");
  const std::vector<std::string> languages = {"en-US", "de-DE", "fr-FR", "ja"};
  const int screens = 5;

  // The raw screenshots and the composed canvases (as the compositor makes
  // them); the pipeline reads the canvases from PNG files.
  std::vector<mq::ManualScreen> inputs;
  std::vector<fs::path> canvas_files;
  std::vector<RgbaImage> canvases;
  for (int s = 0; s < screens; ++s) {
    const fs::path raw = root / "raw" / fmt::format("screen{}.png", s + 1);
    fs::create_directories(raw.parent_path());
    const auto png = must(mq::encode_png(raw_screenshot(font, s)), "raw png");
    if (!mq::write_file_atomic(raw, png)) die("write raw");
  }
  for (const auto& language : languages) {
    for (int s = 0; s < screens; ++s) {
      mq::ManualScreen in;
      in.raw_path = root / "raw" / fmt::format("screen{}.png", s + 1);
      in.title = fmt::format("Build habits that last ({})", language);
      in.subtitle = "Track every day in one place";
      in.language = language;
      in.play_code = language;
      in.plan = mobile_plan(root / "program");
      in.screen = static_cast<std::uint32_t>(s + 1);
      in.background = s % 2 == 0 ? Rgba{59, 130, 246, 255} : Rgba{117, 167, 248, 255};
      RgbaImage canvas = must(mq::compose_manual_canvas(in, font), "canvas");
      const fs::path file = root / "canvas" / language / fmt::format("screen{}.png", s + 1);
      fs::create_directories(file.parent_path());
      if (!mq::write_file_atomic(file, must(mq::encode_png(canvas), "canvas png"))) {
        die("write canvas");
      }
      canvas_files.push_back(file);
      canvases.push_back(std::move(canvas));
      inputs.push_back(std::move(in));
    }
  }

  const fs::path program_out = root / "program";
  const fs::path vips_out = root / "vips";
  auto reset_program = [&] { reset_dir(program_out); };
  auto reset_vips = [&] { reset_dir(vips_out); };

  std::printf("Store-size export, mobile plan (4 iOS + 2 Android sizes), best of %d, %u cores\n",
              rounds, cores);

  // One screen to all mobile sizes.
  {
    const RgbaImage& canvas = canvases.front();
    const mq::ExportPlan plan = mobile_plan(program_out);
    const auto chains = vips_chains(canvas_files.front(), canvas.width, canvas.height, vips_out, 1);
    const double parallel = best_of(rounds, reset_program, [&] {
      must(mq::export_store_sizes(canvas, 1, "en-US", "en-US", plan), "export");
    });
    const double sequential = best_of(rounds, reset_program, [&] {
      must(mq::export_store_sizes(canvas, 1, "en-US", "en-US", plan, mq::SizeWork::Sequential),
           "export");
    });
    const double from_png = best_of(rounds, reset_program, [&] {
      const std::string bytes = *mq::read_file_bytes(canvas_files.front());
      must(mq::export_store_sizes(bytes, 1, "en-US", "en-US", plan), "export");
    });
    const std::size_t program_bytes = bytes_under(program_out);
    const double vips_serial = best_of(rounds, reset_vips, [&] { run_chains(chains, 1); });
    const double vips_parallel = best_of(rounds, reset_vips, [&] { run_chains(chains, cores); });
    std::printf("One screen, 6 files (program %.1f MB, pipeline %.1f MB of PNG)\n",
                program_bytes / 1e6, bytes_under(vips_out) / 1e6);
    report("sizes in parallel vs pipeline one by one", parallel, vips_serial);
    report("sizes in parallel vs pipeline all at once", parallel, vips_parallel);
    report("from the canvas PNG vs pipeline all at once", from_png, vips_parallel);
    report("sizes one by one vs pipeline one by one", sequential, vips_serial);
  }

  // 4 languages × 5 screens, screens one after another as the generation job
  // runs them.
  {
    std::vector<Chain> chains;
    for (std::size_t i = 0; i < canvases.size(); ++i) {
      const fs::path dir = vips_out / inputs[i].language;
      for (auto& c : vips_chains(canvas_files[i], canvases[i].width, canvases[i].height, dir,
                                 inputs[i].screen)) {
        chains.push_back(std::move(c));
      }
    }
    auto make_vips_dirs = [&] {
      reset_vips();
      for (const auto& language : languages) fs::create_directories(vips_out / language);
    };
    const double exports = best_of(rounds, reset_program, [&] {
      for (std::size_t i = 0; i < canvases.size(); ++i) {
        must(mq::export_store_sizes(canvases[i], inputs[i].screen, inputs[i].language,
                                    inputs[i].play_code, inputs[i].plan),
             "export");
      }
    });
    const double composed = best_of(rounds, reset_program, [&] {
      for (const auto& in : inputs) must(mq::compose_manual_screen(in), "compose");
    });
    const double vips_serial = best_of(rounds, make_vips_dirs, [&] { run_chains(chains, 1); });
    const double vips_parallel =
        best_of(rounds, make_vips_dirs, [&] { run_chains(chains, cores); });
    std::printf("4 languages x 5 screens, %zu files\n", chains.size());
    report("export vs pipeline one by one", exports, vips_serial);
    report("export vs pipeline all at once", exports, vips_parallel);
    report("compose + export vs pipeline all at once", composed, vips_parallel);
  }

  fs::remove_all(root);
  return 0;
}
