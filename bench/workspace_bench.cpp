// The two costs of an open project that the user meets most: a rise of `refresh`
// (every derived check looks at the files again, the real git among them) and one
// keystroke in a field (the setter saves the whole project file, then the render
// pass it causes). The real project view runs on the headless host, under a
// temporary HOME, with the real checks over an in-memory credential store.
//   build/bench/workspace_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/credentials.h"
#include "src/project/project_file.h"
#include "src/project/project_state.h"
#include "src/project/settings.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/view/project_view.h"
#include "src/workspace/ws/ws.h"
#include "ui/headless.h"
#include "ui/hooks.h"
#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;

fs::path make_temp_dir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A temporary HOME and configuration folders for the whole run, so that nothing
// the checks read or the view writes is the user's, and no ambient ".env".
struct BenchHome {
  BenchHome() : home(make_temp_dir("mqbench-home")) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  }
  ~BenchHome() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  fs::path home;
  mq::ScopedAmbientEnvFolders no_ambient_env;
};

BenchHome& bench_home() {
  static BenchHome home;
  return home;
}

mq::ProjectState bench_project(std::size_t releases) {
  mq::ProjectState state = mq::default_project_state();
  state.app_name = "Bench App";
  state.project_slug = "bench-app";
  state.ios_bundle_id = "com.example.bench";
  state.android_bundle_id = "com.example.bench";
  state.version = "1.4.0";
  state.ios_build_number = 41;
  state.android_version_code = 41;
  state.locales = {"en-US", "de-DE", "fr-FR"};
  for (const std::string& code : state.locales) {
    state.store_texts[code] = mq::StoreText{"A description of the app in " + code + ".", "bench, app, test",
                                            "Promotional text", "Bug fixes", "Short description"};
  }
  for (std::size_t i = 0; i < releases; ++i) {
    state.releases.push_back(mq::ReleaseRecord{"2026-11-" + std::to_string(10 + i % 20) + " 12:00",
                                               i % 2 ? "android" : "ios", "1." + std::to_string(i / 10) + ".0",
                                               static_cast<std::uint32_t>(i + 1),
                                               i % 3 ? "uploaded" : "submitted for review"});
  }
  return state;
}

// A project that is a git repository: `files` source files under src (committed),
// a Dioxus.toml and an .env naming the package, one changed and one new file.
// Made once per run, outside the timing.
struct GitProject {
  GitProject() : folder(make_temp_dir("mqbench-gitproject")) {
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
      std::string text;
      for (int line = 0; line < 40; ++line) {
        text += "    let value_" + std::to_string(line) + " = compute(" + std::to_string(i) + ", \"text\");\n";
      }
      write_file(folder / "src" / ("mod" + std::to_string(i % 20)) / ("file" + std::to_string(i) + ".rs"),
                 "fn f() {\n" + text + "}\n");
    }
    write_file(folder / "Dioxus.toml",
               "[application]\nname = \"bench-app\"\n[bundle]\nidentifier = \"com.example.bench\"\n");
    write_file(folder / ".env", "ANDROID_PACKAGE_NAME=com.example.bench\n");
    write_file(folder / ".gitignore", ".env\ntarget/\n");
    if (!mq::save_project_state(folder, bench_project(10)).ok()) throw std::runtime_error("project not saved");
    const std::string git = "git -C '" + folder.string() + "' ";
    run(git + "init -q");
    run(git + "add -A");
    run(git + "-c user.name=bench -c user.email=bench@localhost commit -q -m initial");
    write_file(folder / "src" / "mod0" / "file0.rs", "fn f() {}\n");
    write_file(folder / "src" / "new_file.rs", "fn g() {}\n");
  }
  ~GitProject() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
};

// The project view open on `folder`, as the window has it, on the headless host.
class OpenProject {
 public:
  explicit OpenProject(fs::path folder)
      : folder_(std::move(folder)), services_(mq::default_ws_services(&store_)), settings_(mq::default_settings()) {
    settings_.fal_key.clear();
    host_.mount(ui::component(Root, Props{this}));
    if (!ws_) throw std::runtime_error("the project view did not open");
  }

  const mq::Ws& ws() const { return *ws_; }
  ui::TestHost& host() { return host_; }

 private:
  struct Props {
    OpenProject* self;
    bool operator==(const Props&) const = default;
  };
  static ui::Node Root(const Props& p) {
    OpenProject& o = *p.self;
    ui::provide_context(ui::use_signal(o.settings_));
    ui::provide_context(std::make_shared<const mq::WsServices>(o.services_));
    ui::provide_context(mq::WsOpened{[&o](const mq::Ws& ws) { o.ws_ = ws; }});
    return ui::component(mq::ProjectView, mq::ProjectViewProps{o.folder_, [] {}});
  }

  fs::path folder_;
  platform::InMemoryCredentialStore store_;
  mq::WsServices services_;
  mq::Settings settings_;
  std::optional<mq::Ws> ws_;
  ui::TestHost host_;  // last: it goes first
};

// Brings every derived check up to date (each has just run again when the view
// read it; one that nothing on screen reads runs here).
void read_all_checks(const mq::Ws& ws) {
  benchmark::DoNotOptimize(ws.store_credentials.peek());
  benchmark::DoNotOptimize(ws.built_files.peek());
  benchmark::DoNotOptimize(ws.is_dioxus.peek());
  benchmark::DoNotOptimize(ws.signing.peek());
  benchmark::DoNotOptimize(ws.tracked_secrets.peek());
  benchmark::DoNotOptimize(ws.git_state.peek());
  benchmark::DoNotOptimize(ws.package_findings.peek());
  benchmark::DoNotOptimize(ws.backup_state.peek());
  benchmark::DoNotOptimize(ws.profile.peek());
}

// One rise of `refresh` with the view open: all nine checks again, then the
// render pass (nothing changed on disk, so it draws nothing new).
void RefreshRise(benchmark::State& state) {
  bench_home();
  static GitProject project;
  OpenProject open(project.folder);
  const mq::Ws& ws = open.ws();
  if (!ws.git_state.peek().is_repo) throw std::runtime_error("the bench project is not seen as a git repository");
  double renders = 0, patches = 0;
  std::int64_t rises = 0;
  for (auto _ : state) {
    const std::uint64_t renders_before = open.host().runtime().renders();
    const std::size_t patches_before = open.host().patch_count();
    ws.refresh.update([](std::uint64_t& n) { ++n; });
    open.host().settle();
    read_all_checks(ws);
    renders += static_cast<double>(open.host().runtime().renders() - renders_before);
    patches += static_cast<double>(open.host().patch_count() - patches_before);
    ++rises;
  }
  if (rises > 0) {
    state.counters["renders"] = renders / static_cast<double>(rises);
    state.counters["patches"] = patches / static_cast<double>(rises);
  }
  state.counters["changed_files"] = ws.git_state.peek().changed_files;
}
BENCHMARK(RefreshRise)->Name("WorkspaceRefreshRise/src_files:2000")->UseRealTime()->Unit(benchmark::kMillisecond);

// One keystroke in the app name: the setter saves the whole project file (100
// release records), and the render pass shows the new name.
void Keystroke(benchmark::State& state) {
  bench_home();
  const fs::path folder = make_temp_dir("mqbench-project");
  if (!mq::save_project_state(folder, bench_project(static_cast<std::size_t>(state.range(0)))).ok()) {
    throw std::runtime_error("project not saved");
  }
  {
    OpenProject open(folder);
    const mq::Ws& ws = open.ws();
    double renders = 0, ops = 0;
    std::int64_t keys = 0;
    for (auto _ : state) {
      const std::uint64_t renders_before = open.host().runtime().renders();
      const std::size_t patches_before = open.host().patch_count();
      // Typing and deleting one letter, so that every keystroke changes the name.
      ws.set_text_field(&mq::ProjectState::app_name, keys % 2 ? "Bench App" : "Bench Apps");
      open.host().settle();
      renders += static_cast<double>(open.host().runtime().renders() - renders_before);
      if (open.host().patch_count() > patches_before) ops += static_cast<double>(open.host().last_patch().size());
      ++keys;
    }
    if (keys > 0) {
      state.counters["renders"] = renders / static_cast<double>(keys);
      state.counters["patch_ops"] = ops / static_cast<double>(keys);
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(mq::project_state_path(folder)));
    state.counters["releases"] = static_cast<double>(ws.project.peek().releases.size());
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(Keystroke)->Name("WorkspaceKeystroke/releases")->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
