// Round-trip time of MCP requests over stdio: one `marquelind mcp` child, fed one
// request line at a time, each timed until its reply line is back. The binary is
// MQ_BINARY, else ../marquelind beside this benchmark's build folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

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
  explicit Server(const Fixture& fixture) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const std::string binary = server_binary().string();
    const std::string home_var = "HOME=" + fixture.home.string();
    const std::string path_var = "PATH=/usr/bin:/bin";
    std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>("mcp"), nullptr};
    std::vector<char*> envp{const_cast<char*>(home_var.c_str()),
                            const_cast<char*>(path_var.c_str()), nullptr};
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

}  // namespace

int main(int argc, char** argv) {
  // A server that dies must not take the benchmark with it on the next write.
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
