// Cost of the Android package-name check, which the project view runs on the UI
// thread at every refresh, over source trees of growing size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/workspace/consistency/consistency.h"

namespace {

namespace fs = std::filesystem;

// A project folder with `files` Rust files of about 300 lines each, spread over
// nested folders, a few lines of which name the package.
fs::path make_tree(int files) {
  std::string pattern = (fs::temp_directory_path() / "mqbench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  const fs::path root = pattern;
  for (int i = 0; i < files; ++i) {
    const fs::path dir = root / "src" / ("mod" + std::to_string(i % 10)) / "inner";
    fs::create_directories(dir);
    std::ofstream out(dir / ("file" + std::to_string(i) + ".rs"));
    for (int line = 0; line < 300; ++line) {
      if (line % 100 == 0) {
        out << "let link = \"https://play.google.com/store/apps/details?id=com.old.app\";\n";
      } else {
        out << "    let value_" << line << " = compute(" << line << ", \"text\");\n";
      }
    }
  }
  std::ofstream(root / ".env") << "ANDROID_PACKAGE_NAME=com.old.app\n";
  return root;
}

void BM_CheckAndroidPackage(benchmark::State& state) {
  const fs::path root = make_tree(static_cast<int>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    const auto list = mq::check_android_package(root, "com.new.app");
    found = list.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["files"] = static_cast<double>(state.range(0));
  state.counters["mismatches"] = static_cast<double>(found);
  fs::remove_all(root);
}
BENCHMARK(BM_CheckAndroidPackage)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SetTargetSdk(benchmark::State& state) {
  std::string toml = "[application]\nname = \"x\"\n[android]\n";
  toml += "min_sdk_version = 24\ntarget_sdk_version = 33\npermissions = [\n";
  for (int i = 0; i < 50; ++i) toml += "  \"android.permission.P" + std::to_string(i) + "\",\n";
  toml += "]\n[bundle]\nidentifier = \"com.x\"\n";
  for (auto _ : state) benchmark::DoNotOptimize(mq::set_target_sdk(toml));
}
BENCHMARK(BM_SetTargetSdk);

}  // namespace

BENCHMARK_MAIN();
