// The screenshot run against what a user would script with the `vips` tools, both
// starting from the same PNG files on disk and writing the same sizes, for a
// mobile project (iOS and Android sizes from the tall phone canvas: the heavier
// case) and a desktop one (every iOS, Android and desktop size), each of
// 4 languages x 5 screens from real-size (1290x2796) photo-like screenshots:
//   ours:   `marquelind mcp` spawned, handed generate_screenshots, timed from the
//           spawn to its reply: the whole run a user waits for, from the raw
//           screenshots (it also composes each canvas, which the pipeline is
//           handed ready);
//   theirs: the canvas PNGs decoded once each (`vips copy x.png x.v`), then one
//           `vips thumbnail x.v out.png W --height H --crop centre` per output, all
//           of them run `cores` at a time, one thread each (VIPS_CONCURRENCY=1;
//           the canvases are opaque, so no flatten);
//   floor:  encoding the run's own output pixels alone, on all cores, in the
//           channels of each file (checked to give the file's very bytes).
// Each pair of sides runs in turn, round after round; medians and the ratio
// ours / theirs. The program is MQ_BINARY, else ../marquelind beside this
// benchmark's build folder. Last, a run whose second language has a Chinese
// caption (shaped in a system font) against the same run with a Latin one (the
// built-in font).
//
//   ./build/bench/imaging_export_bench [rounds]   (default 7)
//   ./build/bench/imaging_export_bench [rounds] --ours-only   (the mobile run alone)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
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
#include "src/imaging/export_plan.h"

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

// A phone screenshot at the size a current phone takes it, photo-like all over (a
// feed of pictures under a bar of text), so that it compresses as a real one
// does: a few megabytes of PNG.
RgbaImage raw_screenshot(mq::Font& font, int variant) {
  constexpr std::uint32_t kWidth = 1290, kHeight = 2796;
  RgbaImage shot = mq::filled_image(kWidth, kHeight, Rgba{248, 248, 250, 255});
  unsigned seed = 12345u + static_cast<unsigned>(variant) * 7919u;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      const unsigned noise = (seed >> 24) % 24;
      std::uint8_t* p = shot.at(x, y);
      // Soft gradients that change from picture to picture, with grain.
      const std::uint32_t tile = (y / 400) * 3 + x / 430;
      p[0] = static_cast<std::uint8_t>((x / 6 + tile * 37 + noise + variant * 20) & 0xFF);
      p[1] = static_cast<std::uint8_t>((y / 9 + tile * 53 + noise) & 0xFF);
      p[2] = static_cast<std::uint8_t>((120 + (x + y) / 14 + tile * 11 + noise) & 0xFF);
    }
  }
  for (std::uint32_t y = 0; y < 220; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = shot.at(x, y);
      p[0] = static_cast<std::uint8_t>(40 + variant * 30), p[1] = 90, p[2] = 200;
    }
  }
  mq::draw_text(shot, Rgba{255, 255, 255, 255}, 48, 130, {70, 70}, font, "Trips · Summer");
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
  fs::path home;     // the server's HOME
  fs::path project;
  std::vector<fs::path> canvases;          // the composed canvases as PNG, for the pipeline
  std::vector<std::uint32_t> screen_numbers;  // of each canvas
};

// The outputs one canvas gets, as the run makes them: the plan's selected sizes.
std::vector<mq::ExportTarget> targets_for(const mq::ExportPlan& plan, std::uint32_t screen) {
  std::vector<mq::ExportTarget> out;
  auto add = [&](const auto& table, const std::vector<bool>& flags) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (i >= flags.size() || !flags[i]) continue;
      if (table[i].id == "android_feature" && screen != 1) continue;
      out.push_back(table[i]);
    }
  };
  add(mq::kIosExportTargets, plan.ios_targets);
  add(mq::kAndroidExportTargets, plan.android_targets);
  add(mq::kDesktopExportTargets, plan.desktop_targets);
  return out;
}

// A title and a subtitle for a language's screens.
struct Caption {
  std::string title;
  std::string subtitle;
};

Caption latin_caption(const std::string& language) {
  return {fmt::format("Every trip in one place ({})", language), "Plan, pack and go"};
}

Workload make_workload(const fs::path& root, mq::Font& font, const std::string& name,
                       const std::vector<std::string>& languages, int screens, bool desktop,
                       const std::function<Caption(const std::string&)>& caption_of = latin_caption) {
  Workload w;
  w.name = name;
  w.home = root / name / "home";
  w.project = root / name / "project";
  fs::create_directories(w.project);
  fs::create_directories(w.home);
  w.state = mq::default_project_state();
  w.state.app_name = "Trips";
  w.state.project_slug = "trips";
  w.state.ios_bundle_id = "com.example.trips";
  w.state.android_bundle_id = "com.example.trips";
  w.state.platform_type = desktop ? mq::PlatformType::Desktop : mq::PlatformType::IosAndroid;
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
      in.desktop = desktop;
      const RgbaImage canvas = must(mq::compose_manual_canvas(in, font), "canvas");
      const fs::path file = root / name / "canvas" / language / fmt::format("screen{}.png", s + 1);
      fs::create_directories(file.parent_path());
      if (!mq::write_file_atomic(file, must(mq::encode_png(canvas), "canvas png"))) die("write canvas");
      w.canvases.push_back(file);
      w.screen_numbers.push_back(static_cast<std::uint32_t>(s + 1));
    }
  }
  if (!mq::save_project_state(w.project, w.state)) die("cannot save the project");
  return w;
}

fs::path server_binary() {
  if (const char* b = std::getenv("MQ_BINARY")) return b;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "marquelind";
}

// `marquelind mcp` handed initialize and generate_screenshots on its standard
// input; it answers both, sees the input end and exits. Returns the seconds from
// the spawn to the generate_screenshots reply: what a client waits for (a client
// keeps its server for the session; this one then ends at its own pace, and is
// waited for before the next round starts, untimed).
double run_ours(const Workload& w) {
  fs::remove_all(w.project / "fastlane");
  const fs::path requests = w.home / "requests.jsonl";
  {
    std::ofstream out(requests, std::ios::binary);
    out << R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        << R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})" << "\n"
        << R"({"jsonrpc":"2.0","method":"notifications/initialized"})" << "\n"
        << R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"generate_screenshots",)"
        << R"("arguments":{"project":")" << w.project.string() << R"("}}})" << "\n";
  }
  int replies[2];
  if (pipe(replies) != 0) die("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, requests.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, replies[1], 1);
  posix_spawn_file_actions_addclose(&actions, replies[0]);
  posix_spawn_file_actions_addclose(&actions, replies[1]);
  std::string binary = server_binary().string();
  std::string mode = "mcp";
  std::vector<char*> argv{binary.data(), mode.data(), nullptr};
  std::vector<std::string> env{"HOME=" + w.home.string(), "PATH=/usr/local/bin:/usr/bin:/bin",
                               "XDG_RUNTIME_DIR=" + w.home.string()};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(replies[1]);
  if (rc != 0) die("cannot start " + binary);
  // The reply to the call is the second line; the clock stops when it is complete.
  std::string answer;
  double seconds = 0;
  char chunk[65536];
  for (ssize_t n; (n = read(replies[0], chunk, sizeof chunk)) > 0;) {
    answer.append(chunk, static_cast<std::size_t>(n));
    if (seconds == 0 && std::count(answer.begin(), answer.end(), '\n') >= 2) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  close(replies[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (seconds == 0 || answer.find("\"isError\":false") == std::string::npos) {
    die("the run failed: " + (answer.empty() ? std::string("no reply") : answer));
  }
  return seconds;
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
    for (const auto& t : targets_for(mq::fastlane_paths(w.project, w.state), w.screen_numbers[i])) {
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
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (!platform::find_program("vips", std::getenv("PATH") ? std::getenv("PATH") : "")) {
    die("the vips command-line tool is not on PATH (Debian package libvips-tools)");
  }
  std::string pattern = (fs::temp_directory_path() / "mqbench-imaging-XXXXXX").string();
  if (!mkdtemp(pattern.data())) die("mkdtemp failed");
  const fs::path root = pattern;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  mq::Font font = must(mq::Font::builtin(), "font");

  if (!fs::exists(server_binary())) die("no program at " + server_binary().string());
  if (argc > 2 && std::string_view(argv[2]) == "--ours-only") {
    // The mobile run alone, each round's time printed: for profiling the program
    // (`perf record -p`) or trying a change without the other sides' load.
    const Workload w =
        make_workload(root, font, "mobile", {"en-US", "fr-FR", "id", "tr"}, 5, false);
    run_ours(w);
    std::vector<double> times;
    auto children_cpu = [] {
      rusage usage{};
      getrusage(RUSAGE_CHILDREN, &usage);
      auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
      };
      return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    };
    for (int i = 0; i < rounds; ++i) {
      const double cpu_before = children_cpu();
      times.push_back(run_ours(w));
      const double cpu = children_cpu() - cpu_before;
      std::printf(
          "export over MCP, 4 languages x 5 screens, mobile: %s, %.1f s of CPU (%.1f cores busy)\n",
          bench::seconds_text(times.back()).c_str(), cpu, cpu / times.back());
    }
    std::printf("median %s\n", bench::seconds_text(bench::median(times)).c_str());
    fs::remove_all(root);
    return 0;
  }
  std::printf("Screenshot export, %u cores, %d interleaved rounds\n", cores, rounds);
  const Workload workloads[] = {
      make_workload(root, font, "4 languages x 5 screens, mobile", {"en-US", "fr-FR", "id", "tr"}, 5, false),
      make_workload(root, font, "4 languages x 5 screens, desktop", {"en-US", "fr-FR", "id", "tr"}, 5, true),
  };
  for (const Workload& w : workloads) {
    std::size_t files = 0;
    run_ours(w);  // warm: the program's pages and the sources in the page cache
    bench::compare_measured(
        fmt::format("export over MCP, {}", w.name), rounds, [&] { return run_ours(w); },
        [&] {
          return bench::time_once([&] { files = run_pipeline(w, root / w.name / "vips", cores); });
        },
        "vips pipeline");
    const std::vector<Output> outputs = outputs_of(w);
    // The floor runs in turn with the run itself, round after round, so that a
    // change in the machine's load falls on both sides of this ratio too.
    bench::compare_measured(
        fmt::format("export over MCP, {}", w.name), rounds, [&] { return run_ours(w); },
        [&] {
          return bench::time_once([&] {
            run_parallel(outputs.size(), cores,
                         [&](std::size_t i) { (void)must(encode(outputs[i]), "encode"); });
          });
        },
        "encode floor");
    std::printf("  %zu files (ours %zu); encode floor: the run's output pixels encoded alone on all cores\n\n",
                files, outputs.size());
  }
  // What a caption in a script the built-in font lacks costs: shaped and drawn
  // in a system font, against the same screen with a Latin caption. A project
  // always holds en-US (loading puts it first when it is missing, and a run
  // refuses a language without screenshots), so both sides have an en-US screen
  // with a Latin caption and differ in their second language's caption alone.
  const Workload latin = make_workload(root, font, "2 languages x 1 screen, Latin captions",
                                       {"en-US", "fr-FR"}, 1, true);
  const Workload chinese =
      make_workload(root, font, "2 languages x 1 screen, one Chinese caption", {"en-US", "zh-Hans"},
                    1, true, [](const std::string& language) {
                      if (language != "zh-Hans") return latin_caption(language);
                      return Caption{"养成持久的好习惯", "在一个地方记录每一天"};
                    });
  bench::compare_measured(
      "export, 2 x 1 screen x 9 sizes, one Chinese caption", rounds,
      [&] { return run_ours(chinese); }, [&] { return run_ours(latin); }, "Latin caption");
  fs::remove_all(root);
  return 0;
}
