// Round-trip time of MCP requests over stdio: one `marquelind mcp` child, fed one
// request line at a time, each timed until its reply line is back. The binary is
// MQ_BINARY, else ../marquelind beside this benchmark's build folder.
//
// First, side by side with a stdio server on the MCP TypeScript SDK
// (bench/mcp_sdk_server.mjs, run with the SDK that tests/e2e installs from its
// lock file; skipped when that is missing): get_project round trips, and the cold
// start (spawn to the initialize reply) with a login profile in HOME and SHELL
// set, and with SHELL unset. Interleaved, medians, ratio ours / theirs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/interleaved.h"

namespace {

namespace fs = std::filesystem;

fs::path server_binary() {
  if (const char* b = std::getenv("MQ_BINARY")) return b;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "marquelind";
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A temporary HOME with the settings naming one project of a few languages and
// screens, so that get_project has something to report.
struct Fixture {
  fs::path home;
  fs::path project;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "mq-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    home = pattern;
    project = home / "apps" / "demo";
    std::string sources, texts;
    for (const char* lang : {"en-US", "fr-FR", "tr"}) {
      std::string list, captions;
      for (int i = 1; i <= 5; ++i) {
        const fs::path shot = project / "shots" / lang / ("screen" + std::to_string(i) + ".png");
        write_text(shot, "png");
        list += std::string(list.empty() ? "" : ",") + "\"" + shot.string() + "\"";
        captions += std::string(captions.empty() ? "" : ",") + "[\"Title\",\"Subtitle\"]";
      }
      sources += std::string(sources.empty() ? "" : ",") + "\"" + lang + "\":[" + list + "]";
      texts += std::string(texts.empty() ? "" : ",") + "\"" + lang + "\":[" + captions + "]";
    }
    write_text(project / "marquelind.json",
               "{\"app_name\":\"Demo\",\"project_slug\":\"demo\",\"ios_bundle_id\":\"com.example.demo\","
               "\"android_bundle_id\":\"com.example.demo\",\"version\":\"1.2.0\",\"ios_build_number\":3,"
               "\"android_version_code\":7,\"locales\":[\"en-US\",\"fr-FR\",\"tr\"],"
               "\"locale_sources\":{" + sources + "},\"locale_texts\":{" + texts + "}}");
    write_text(home / ".config" / "framequill" / "settings.json",
               "{\"fal_key\":\"\",\"inference_steps\":28,\"recent_projects\":[\"" +
                   project.string() + "\"]}");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

// The server child with its stdin and stdout on pipes.
class Server {
 public:
  // `marquelind mcp`, or `command` with `extra_env` besides HOME and PATH.
  explicit Server(const Fixture& fixture, std::vector<std::string> command = {},
                  std::vector<std::string> extra_env = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    if (command.empty()) command = {server_binary().string(), "mcp"};
    const std::string binary = command.front();
    extra_env.push_back("HOME=" + fixture.home.string());
    extra_env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : extra_env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_server_ = in[1];
    from_server_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + binary);
  }
  ~Server() {
    close(to_server_);
    close(from_server_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  // Sends one line that gets no reply.
  void notify(const std::string& message) {
    const std::string line = message + "\n";
    if (write(to_server_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("write failed");
    }
  }

  // Sends one request line and returns its reply line.
  std::string round_trip(const std::string& request) {
    const std::string line = request + "\n";
    if (write(to_server_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("write failed");
    }
    for (;;) {
      if (auto lf = buffered_.find('\n'); lf != std::string::npos) {
        std::string reply = buffered_.substr(0, lf);
        buffered_.erase(0, lf + 1);
        return reply;
      }
      char chunk[65536];
      const ssize_t n = read(from_server_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the server ended");
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string buffered_;
};

void run_requests(benchmark::State& state, const std::string& request) {
  Fixture fixture;
  Server server(fixture);
  const std::string line = request.find("PROJECT") == std::string::npos
                               ? request
                               : request.substr(0, request.find("PROJECT")) + fixture.project.string() +
                                     request.substr(request.find("PROJECT") + 7);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string reply = server.round_trip(line);
    if (reply.find("\"isError\":true") != std::string::npos) {
      state.SkipWithError(reply.c_str());
      break;
    }
    bytes = reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_McpPing(benchmark::State& state) {
  run_requests(state, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
}
void BM_McpToolsList(benchmark::State& state) {
  run_requests(state, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
}
void BM_McpGetProject(benchmark::State& state) {
  run_requests(state,
               R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_project","arguments":{"project":"PROJECT"}}})");
}

BENCHMARK(BM_McpPing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_McpToolsList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_McpGetProject)->Unit(benchmark::kMicrosecond);

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
constexpr const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

void send_only(Server& server, const std::string& line) { server.notify(line); }

// The SDK server's command, from the folder where tests/e2e installed the SDK; nothing
// when node or the SDK is not there.
std::optional<std::vector<std::string>> sdk_server_command() {
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  const fs::path work = build / "tests" / "e2e" / "work";
  if (!fs::is_directory(work / "node_modules" / "@modelcontextprotocol" / "sdk")) return std::nullopt;
  const fs::path script = work / "bench_sdk_server.mjs";
  std::error_code ec;
  // This file's name as the compiler saw it: relative to the build folder under Ninja.
  const fs::path source = fs::path(__FILE__).is_absolute() ? fs::path(__FILE__) : build / __FILE__;
  fs::copy_file(source.parent_path() / "mcp_sdk_server.mjs", script,
                fs::copy_options::overwrite_existing, ec);
  if (ec) return std::nullopt;
  for (const char* node : {"/usr/bin/node", "/usr/local/bin/node"}) {
    if (access(node, X_OK) == 0) return std::vector<std::string>{node, script.string()};
  }
  return std::nullopt;
}

void compare_with_sdk() {
  auto sdk = sdk_server_command();
  if (!sdk) {
    std::printf("(the SDK server side is skipped: node or the SDK that tests/e2e installs is missing)\n\n");
    return;
  }
  Fixture fixture;
  // The same nine descriptors, as our server gives them.
  const fs::path tools_file = fixture.home / "tools.json";
  {
    Server ours(fixture);
    ours.round_trip(kInitialize);
    send_only(ours, kInitialized);
    const auto reply = nlohmann::json::parse(ours.round_trip(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    write_text(tools_file, reply["result"]["tools"].dump());
  }
  const std::vector<std::string> sdk_env{"MQ_TOOLS_FILE=" + tools_file.string()};
  const std::string get_project =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_project","arguments":{"project":")" +
      fixture.project.string() + R"("}}})";
  {
    Server ours(fixture);
    Server theirs(fixture, *sdk, sdk_env);
    for (Server* s : {&ours, &theirs}) {
      s->round_trip(kInitialize);
      send_only(*s, kInitialized);
      s->round_trip(get_project);  // warm
    }
    bench::compare("MCP get_project round trip", 501, [&] { ours.round_trip(get_project); },
                   [&] { theirs.round_trip(get_project); }, "SDK server");
  }
  // A login profile that takes a while, as one that sets up a version manager does.
  write_text(fixture.home / ".bash_profile", "for i in $(seq 1 30000); do :; done\nexport PATH=\"$HOME/bin:$PATH\"\n");
  for (bool shell : {true, false}) {
    std::vector<std::string> env;
    if (shell) env.push_back("SHELL=/bin/bash");
    std::vector<double> ours_times, theirs_times;
    auto cold = [&](bool which_ours) {
      std::vector<std::string> e = env;
      if (!which_ours) e.insert(e.end(), sdk_env.begin(), sdk_env.end());
      const auto start = std::chrono::steady_clock::now();
      auto server = which_ours ? std::make_unique<Server>(fixture, std::vector<std::string>{}, e)
                               : std::make_unique<Server>(fixture, *sdk, e);
      server->round_trip(kInitialize);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (which_ours ? ours_times : theirs_times).push_back(s);
    };
    for (int i = 0; i < 9; ++i) {
      cold(i % 2 == 0);
      cold(i % 2 != 0);
    }
    const double o = bench::median(ours_times), t = bench::median(theirs_times);
    std::printf("%-44s ours %10s   SDK server %10s   ratio %.2f (ours / theirs, medians of 9 interleaved rounds)\n",
                shell ? "MCP cold start, login profile, SHELL=bash" : "MCP cold start, SHELL unset",
                bench::seconds_text(o).c_str(), bench::seconds_text(t).c_str(), t > 0 ? o / t : 0);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A server that dies must not take the benchmark with it on the next write.
  signal(SIGPIPE, SIG_IGN);
  compare_with_sdk();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
