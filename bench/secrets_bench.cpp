// Cost of listing the secret files git tracks, which the project view works out
// on the UI thread at every refresh, over a repository of 20,000 files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "src/workspace/accounts/secrets.h"

namespace {

namespace fs = std::filesystem;

void git(const fs::path& repo, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", repo.string()});
  platform::ProcessSpec spec{std::move(args)};
  auto r = platform::run_process(spec);
  if (!r.ok() || !r->status.success()) std::abort();
}

// A repository of `files` tracked files in nested folders: mostly sources, one in
// ten a JSON file (which the rule opens), and a handful of real secrets.
fs::path make_repo(int files) {
  std::string pattern = (fs::temp_directory_path() / "mqbench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  const fs::path root = pattern;
  for (int i = 0; i < files; ++i) {
    const fs::path dir = root / "src" / ("mod" + std::to_string(i % 50)) / ("part" + std::to_string(i % 7));
    fs::create_directories(dir);
    if (i % 10 == 0) {
      std::ofstream(dir / ("data" + std::to_string(i) + ".json")) << "{\"name\": \"item " << i << "\"}\n";
    } else {
      std::ofstream(dir / ("file" + std::to_string(i) + ".rs")) << "fn f" << i << "() {}\n";
    }
  }
  std::ofstream(root / ".env") << "A=1\n";
  std::ofstream(root / "upload.jks") << "keystore";
  std::ofstream(root / "play.json") << "{\"private_key\": \"k\"}\n";
  git(root, {"init", "-q"});
  git(root, {"add", "-A"});
  return root;
}

void BM_TrackedSecretFiles(benchmark::State& state) {
  const fs::path root = make_repo(static_cast<int>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    const auto list = mq::tracked_secret_files(root);
    found = list.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["files"] = static_cast<double>(state.range(0));
  state.counters["secrets"] = static_cast<double>(found);
  fs::remove_all(root);
}
BENCHMARK(BM_TrackedSecretFiles)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
