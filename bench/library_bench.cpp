// The cost of the media library's two whole-folder tools, list_media and
// calendar, over 5,000 item files: each call lists the folder and reads and parses
// every file again, since the library keeps no index.
//   build/bench/library_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "desktop-kit/src/library/mcp/tools.h"
#include "desktop-kit/src/library/store.h"

namespace {

namespace fs = std::filesystem;

// Each benchmark hands a tool name and fixed JSON arguments to run_tool, which makes sure the item
// folder exists and then times repeated kit::run_library_tool calls. The folder is built once per
// process and shared by all the benchmarks, so they must leave its items unchanged. The tools get
// no path in their arguments: the environment variable set by Library is the link between the two.
constexpr int kItems = 5000;

// A temporary library folder of kItems items spread over two months, named by
// ORTAVELA_LIBRARY for the length of the run.
struct Library {
  fs::path root;

  Library() {
    // mkdtemp overwrites the X characters in place, so root is taken from pattern only after the
    // call.
    std::string pattern = (fs::temp_directory_path() / "mq-library-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    const fs::path folder = root / "library";
    for (int i = 0; i < kItems; ++i) {
      kit::Item item;
      item.id = "take:" + std::to_string(i);
      item.app = i % 3 == 0 ? "lumvane" : i % 3 == 1 ? "orbisel" : "senmora";
      // The moduli 3, 5 and 7 share no factor, so app, kind and status meet in all 105
      // combinations.
      item.kind = static_cast<kit::ItemKind>(i % 5);
      item.title = "Take number " + std::to_string(i);
      item.status = static_cast<kit::ItemStatus>(i % 7);
      item.files = {kit::File{"/media/clip-" + std::to_string(i) + ".mp4", kit::FileRole::Video}};
      item.tags = {"launch", "week-" + std::to_string(i % 9)};
      // Odd i falls in November, even i in December; i = 9 gives 2026-11-10. As 28 is even,
      // November gets only even days and December only odd ones.
      item.date = "2026-" + std::string(i % 2 ? "11-" : "12-") + (i % 28 < 9 ? "0" : "") +
                  std::to_string(i % 28 + 1);
      item.notes = "Outline of the take, a few lines long.\nSecond line.";
      item.updated = static_cast<std::uint64_t>(1790000000 + i);
      if (!kit::write_item(folder, item).ok()) throw std::runtime_error("write failed");
    }
    setenv("ORTAVELA_LIBRARY", folder.c_str(), 1);
  }
  ~Library() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const Library& library() {
  // Built on the first call and destroyed at normal exit, which removes the folder.
  static const Library instance;
  return instance;
}

void run_tool(benchmark::State& state, const char* tool, const kit::McpJson& arguments) {
  // Called for its side effect, before the loop so that writing the files is not timed.
  library();
  for (auto _ : state) {
    auto result = kit::run_library_tool(tool, arguments);
    if (!result || !result->ok()) state.SkipWithError("the tool failed");
    benchmark::DoNotOptimize(result);
  }
  state.counters["items"] = kItems;
}

void BM_ListMedia(benchmark::State& state) {
  run_tool(state, "list_media", kit::McpJson::object());
}
void BM_ListMediaQuery(benchmark::State& state) {
  run_tool(state, "list_media", {{"query", "launch week-3"}, {"kind", "video"}});
}
void BM_CalendarWeek(benchmark::State& state) {
  // Matches days 2, 4, 6 and 8, 179 items each: 716 of the 5000.
  run_tool(state, "calendar", {{"from", "2026-11-02"}, {"to", "2026-11-09"}});
}
void BM_CalendarTwoMonths(benchmark::State& state) {
  run_tool(state, "calendar", {{"from", "2026-11-01"}, {"to", "2026-12-31"}});
}

BENCHMARK(BM_ListMedia)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMediaQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarTwoMonths)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
