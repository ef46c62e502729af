// Round-trip time of MCP requests over stdio: one `marquelind mcp` child, fed one
// request line at a time, each timed until its reply line is back. The binary is
// MQ_BINARY, else ../marquelind beside this benchmark's build folder.
//
// First, side by side with a stdio server on the MCP TypeScript SDK
// (bench/mcp_sdk_server.mjs, run with the SDK that tests/e2e installs from its
// lock file; skipped when that is missing), over a mobile project whose folder
// holds a Cargo.toml, a Dioxus.toml and .env files (the SDK server makes the
// reads ours makes of them): tools/list and get_project round trips, and the cold start, spawn to
// the initialize reply and spawn to the first get_project reply, with a login profile that takes
// 0.3 s in HOME and SHELL set, and with SHELL unset. Interleaved, medians, ratio ours / theirs.
// Under tools/list, the floor: a process that does nothing but write ours's
// tools/list reply line for each line it reads, in turn with ours and in turn
// with the SDK server.
//
// On a machine of four cores or more the bench polls its end of the pipe for each
// reply instead of sleeping in read(2): waking the bench itself takes 20-50 us on
// a virtual machine, a cost of the client that neither server has any part in,
// and added to both it would hide how long each server takes to answer. The
// servers themselves are woken by the request as any client's would wake them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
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

// A temporary HOME with the settings naming one mobile project of a few languages
// and screens with store text, in a folder that holds the files a Dioxus app has
// (Cargo.toml, Dioxus.toml, .env), so that get_project has a user's work to do.
struct Fixture {
  fs::path home;
  fs::path project;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "mq-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    home = pattern;
    project = home / "apps" / "demo";
    std::string sources, texts, store;
    for (const char* lang : {"en-US", "ar-SA", "fr-FR", "hi", "id", "ms", "tr"}) {
      std::string list, captions;
      for (int i = 1; i <= 5; ++i) {
        const fs::path shot = project / "shots" / lang / ("screen" + std::to_string(i) + ".png");
        write_text(shot, "png");
        list += std::string(list.empty() ? "" : ",") + "\"" + shot.string() + "\"";
        captions += std::string(captions.empty() ? "" : ",") +
                    "[\"Build habits that last\",\"Track every day in one place\"]";
      }
      sources += std::string(sources.empty() ? "" : ",") + "\"" + lang + "\":[" + list + "]";
      texts += std::string(texts.empty() ? "" : ",") + "\"" + lang + "\":[" + captions + "]";
      store += std::string(store.empty() ? "" : ",") + "\"" + lang +
               "\":{\"description\":\"Demo keeps your habits in one place: a streak for every day, "
               "a reminder at the hour you pick, and a week at a glance. No account, no ads.\","
               "\"keywords\":\"habit,streak,tracker,routine\",\"promo_text\":\"New: weekly goals.\","
               "\"whats_new\":\"Weekly goals and a darker night theme.\","
               "\"short_description\":\"Habits and streaks, day by day.\"}";
    }
    write_text(project / "marquelind.json",
               "{\"app_name\":\"Demo\",\"project_slug\":\"demo\",\"ios_bundle_id\":\"com.example.demo\","
               "\"android_bundle_id\":\"com.example.demo\",\"platform_type\":\"ios_android\","
               "\"version\":\"1.2.0\",\"ios_build_number\":3,"
               "\"android_version_code\":7,\"locales\":[\"en-US\",\"ar-SA\",\"fr-FR\",\"hi\",\"id\",\"ms\",\"tr\"],"
               "\"support_url\":\"https://example.com/support\","
               "\"locale_sources\":{" + sources + "},\"locale_texts\":{" + texts + "},"
               "\"store_texts\":{" + store + "}}");
    write_text(project / "Cargo.toml",
               "[package]\nname = \"demo\"\nversion = \"1.2.0\"\nedition = \"2021\"\n\n"
               "[dependencies]\ndioxus = { version = \"0.6\", features = [\"mobile\"] }\n");
    write_text(project / "Dioxus.toml",
               "[application]\nname = \"demo\"\n\n[bundle]\nidentifier = \"com.example.demo\"\n"
               "publisher = \"Example\"\n\n[mobile]\ntitle = \"Demo\"\n");
    write_text(project / ".env", "APP_IDENTIFIER=com.example.demo\nANDROID_PACKAGE_NAME=com.example.demo\n");
    write_text(project / ".env.local", "ANDROID_KEY_ALIAS=upload\n");
    write_text(home / ".config" / "framequill" / "settings.json",
               "{\"fal_key\":\"\",\"inference_steps\":28,\"recent_projects\":[\"" +
                   project.string() + "\"]}");
    // A user's project was last changed a while before an assistant asks about it,
    // not in the second before: its files and folders get that age. (A file or
    // folder changed within the last seconds is looked at anew on every call,
    // whatever its stamp says.)
    const auto a_while_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      fs::last_write_time(entry.path(), a_while_ago);
    }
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
    if (polls_for_replies()) fcntl(from_server_, F_SETFL, fcntl(from_server_, F_GETFL) | O_NONBLOCK);
  }

  // A child of the bench that writes `reply` (a whole line, with its newline)
  // for each line it reads and does nothing else: the same bytes through the
  // same pipes as a server's answer, with no server behind them.
  static std::unique_ptr<Server> replier(std::string reply) {
    auto server = std::unique_ptr<Server>(new Server());
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    server->pid_ = fork();
    if (server->pid_ < 0) throw std::runtime_error("fork failed");
    if (server->pid_ == 0) {
      close(in[1]);
      close(out[0]);
      char chunk[65536];
      for (;;) {
        const ssize_t n = read(in[0], chunk, sizeof chunk);
        if (n <= 0) _exit(0);
        for (ssize_t i = 0; i < n; ++i) {
          if (chunk[i] != '\n') continue;
          if (write(out[1], reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
            _exit(1);
        }
      }
    }
    close(in[0]);
    close(out[1]);
    server->to_server_ = in[1];
    server->from_server_ = out[0];
    if (polls_for_replies())
      fcntl(server->from_server_, F_SETFL, fcntl(server->from_server_, F_GETFL) | O_NONBLOCK);
    return server;
  }

  // Whether the bench waits for replies by polling (see the top of this file):
  // only where a core to spare leaves the servers theirs.
  static bool polls_for_replies() { return std::thread::hardware_concurrency() >= 4; }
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
      if (n < 0 && errno == EAGAIN) continue;  // polling: no reply yet
      if (n <= 0) throw std::runtime_error("the server ended");
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  Server() = default;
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

// Spawn to the reply of initialize, or of `then` sent after it (and after the
// initialized notification), our server and the SDK server in turn. The clock
// stops at the reply: a server then ends at its own pace (ours waits for its
// login-shell probe to finish before it exits), which no client waits for.
void compare_cold_start(const std::string& label, int rounds, const Fixture& fixture,
                        const std::vector<std::string>& sdk, const std::vector<std::string>& ours_env,
                        const std::vector<std::string>& sdk_env, const std::string& then) {
  std::vector<double> ours_times, theirs_times;
  auto cold = [&](bool which_ours) {
    const auto start = std::chrono::steady_clock::now();
    auto server = which_ours ? std::make_unique<Server>(fixture, std::vector<std::string>{}, ours_env)
                             : std::make_unique<Server>(fixture, sdk, sdk_env);
    server->round_trip(kInitialize);
    if (!then.empty()) {
      send_only(*server, kInitialized);
      const std::string reply = server->round_trip(then);
      if (reply.find("\"isError\":true") != std::string::npos) throw std::runtime_error(reply);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (which_ours ? ours_times : theirs_times).push_back(s);
  };
  for (int i = 0; i < rounds; ++i) {
    cold(i % 2 == 0);
    cold(i % 2 != 0);
  }
  const double o = bench::median(ours_times), t = bench::median(theirs_times);
  std::printf("%-44s ours %10s   SDK server %10s   ratio %.2f (ours / theirs, medians of %d interleaved rounds)\n",
              label.c_str(), bench::seconds_text(o).c_str(), bench::seconds_text(t).c_str(), t > 0 ? o / t : 0,
              rounds);
  std::fflush(stdout);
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
  const std::string get_project =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_project","arguments":{"project":")" +
      fixture.project.string() + R"("}}})";
  const std::string tools_list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  {
    Server ours(fixture);
    ours.round_trip(kInitialize);
    send_only(ours, kInitialized);
    const auto reply = nlohmann::json::parse(ours.round_trip(tools_list));
    write_text(tools_file, reply["result"]["tools"].dump());
    const auto report = ours.round_trip(get_project);
    std::printf("get_project reply %zu bytes, project file %ju bytes\n", report.size(),
                static_cast<std::uintmax_t>(fs::file_size(fixture.project / "marquelind.json")));
  }
  const std::vector<std::string> sdk_env{"MQ_TOOLS_FILE=" + tools_file.string()};
  std::printf("(replies %s)\n", Server::polls_for_replies()
                                    ? "polled for by the bench: its own wake-up is in neither figure"
                                    : "waited for in read(2): the bench's own wake-up is in both figures");
  {
    Server ours(fixture);
    Server theirs(fixture, *sdk, sdk_env);
    for (Server* s : {&ours, &theirs}) {
      s->round_trip(kInitialize);
      send_only(*s, kInitialized);
      s->round_trip(get_project);  // warm
      s->round_trip(tools_list);
    }
    bench::compare("MCP tools/list round trip", 501, [&] { ours.round_trip(tools_list); },
                   [&] { theirs.round_trip(tools_list); }, "SDK server");
    bench::compare("MCP get_project round trip", 501, [&] { ours.round_trip(get_project); },
                   [&] { theirs.round_trip(get_project); }, "SDK server");
  }
  {
    // The floor under both: the same pipes, wake-ups and reply bytes with no work
    // at all, a process writing ours's tools/list reply line for each request.
    // On an idle machine most of a tools/list round trip is this, for either
    // server.
    Server ours(fixture);
    ours.round_trip(kInitialize);
    send_only(ours, kInitialized);
    const std::unique_ptr<Server> floor = Server::replier(ours.round_trip(tools_list) + "\n");
    floor->round_trip(tools_list);
    bench::compare(
        "MCP tools/list round trip, against no work", 501, [&] { ours.round_trip(tools_list); },
        [&] { floor->round_trip(tools_list); }, "reply only");
    // The same floor taken in turn with the SDK server, as ours is above: the
    // lowest tools/list ratio any server could show here, since a server that
    // waits its turn while the SDK server works wakes more slowly than one that
    // takes turns with a process doing nothing.
    Server theirs(fixture, *sdk, sdk_env);
    theirs.round_trip(kInitialize);
    send_only(theirs, kInitialized);
    theirs.round_trip(tools_list);
    bench::compare(
        "MCP tools/list, no work against the SDK", 501, [&] { floor->round_trip(tools_list); },
        [&] { theirs.round_trip(tools_list); }, "SDK server", "reply only");
  }
  // A login profile that takes 0.3 s, as one that sets up a version manager does.
  write_text(fixture.home / ".bash_profile", "sleep 0.3\nexport PATH=\"$HOME/bin:$PATH\"\n");
  for (bool shell : {true, false}) {
    std::vector<std::string> env;
    if (shell) env.push_back("SHELL=/bin/bash");
    std::vector<std::string> their_env = env;
    their_env.insert(their_env.end(), sdk_env.begin(), sdk_env.end());
    const std::string which = shell ? "login profile 0.3 s, SHELL=bash" : "SHELL unset";
    compare_cold_start("MCP spawn to initialize, " + which, 9, fixture, *sdk, env, their_env, "");
    compare_cold_start("MCP spawn to first get_project, " + which, 9, fixture, *sdk, env, their_env,
                       get_project);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A server that dies must not take the benchmark with it on the next write.
  signal(SIGPIPE, SIG_IGN);
  compare_with_sdk();
  // `--compare-only`: the side-by-side figures alone, as `make bench` prints them.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--compare-only") return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
