// Start-up time of the window with its root showing the project picker, against a
// bare QWebEngineView page with the same rendering settings (bench/bare_page),
// with a login profile in HOME (SHELL=bash) and with SHELL unset. Run it under a
// display, e.g.
//   xvfb-run -a build/bench/startup_bench [runs]
// Both sides are timed to the same endpoint: each is started with the engine's
// DevTools port open, and from spawn on the bench asks the page, over DevTools'
// Runtime.evaluate, for the text of its body until the page shows some; then the
// process is ended. In turn, round after round; medians and ours / theirs.
//
// With --stages, where the time goes as well: for both sides the page's own
// navigation and paint timings (read over DevTools once it shows content), and
// the start-up trace both write (MARQUELIND_STARTUP_TRACE), each as the median
// time after spawn.
//   xvfb-run -a build/bench/startup_bench --stages [runs]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/interleaved.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A loopback port nothing listens on now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "no free port\n");
    std::exit(1);
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The smallest WebSocket client DevTools needs: one connection, text frames,
// masked as a client's must be.
class DevToolsSocket {
 public:
  DevToolsSocket(int port, const std::string& path) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!send_all(request)) return;
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      char c;
      if (::read(fd_, &c, 1) != 1) return;
      head += c;
    }
    open_ = head.rfind("HTTP/1.1 101", 0) == 0;
  }
  ~DevToolsSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return open_; }

  bool send_text(const std::string& text) {
    std::string frame(1, static_cast<char>(0x81));
    const std::size_t n = text.size();
    if (n < 126) {
      frame += static_cast<char>(0x80 | n);
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>((n >> 8) & 0xFF);
      frame += static_cast<char>(n & 0xFF);
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
    return send_all(frame);
  }

  // The next whole text message; nothing when the connection ends.
  std::optional<std::string> receive_text() {
    std::string message;
    for (;;) {
      unsigned char h[2];
      if (!read_exact(h, 2)) return std::nullopt;
      std::uint64_t n = h[1] & 0x7F;
      if (n == 126 || n == 127) {
        unsigned char ext[8];
        const int bytes = n == 126 ? 2 : 8;
        if (!read_exact(ext, bytes)) return std::nullopt;
        n = 0;
        for (int i = 0; i < bytes; ++i) n = (n << 8) | ext[i];
      }
      std::string payload(n, '\0');
      if (n > 0 && !read_exact(payload.data(), n)) return std::nullopt;
      message += payload;
      if (h[0] & 0x80) return message;
    }
  }

 private:
  bool send_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool read_exact(void* out, std::size_t n) {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      const ssize_t got = ::read(fd_, p, n);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  int fd_ = -1;
  bool open_ = false;
};

// The DevTools path of the first page target, once the engine lists one.
std::optional<std::string> page_socket_path(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(0, 200000);
  auto res = client.Get("/json/list");
  if (!res || res->status != 200) return std::nullopt;
  const auto list = nlohmann::json::parse(res->body, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  for (const auto& target : list) {
    if (target.value("type", "") != "page" || !target.contains("webSocketDebuggerUrl")) continue;
    const std::string url = target["webSocketDebuggerUrl"];
    const auto slash = url.find('/', std::string("ws://").size());
    if (slash != std::string::npos) return url.substr(slash);
  }
  return std::nullopt;
}

// Where the page's time went, read from its own timings: the navigation's
// stages and its paints, in milliseconds since the page's time origin.
constexpr const char* kPageTimings =
    R"((() => { const out = { origin: performance.timeOrigin };)"
    R"( const n = performance.getEntriesByType('navigation')[0];)"
    R"( if (n) for (const k of ['fetchStart', 'responseStart', 'responseEnd', 'domInteractive',)"
    R"( 'domContentLoadedEventEnd', 'loadEventEnd']) out[k] = n[k];)"
    R"( for (const p of performance.getEntriesByType('paint')) out[p.name] = p.startTime;)"
    R"( return JSON.stringify(out); })())";

// Named moments after spawn, in milliseconds.
using Stages = std::vector<std::pair<std::string, double>>;

struct Start {
  double seconds = -1;  // spawn to content
  Stages stages;        // only when asked for
};

// The value of one Runtime.evaluate of `expression` as text; empty when there is none.
std::string evaluate(DevToolsSocket& socket, int id, const std::string& expression) {
  nlohmann::json ask = {{"id", id},
                        {"method", "Runtime.evaluate"},
                        {"params", {{"expression", expression}, {"returnByValue", true}}}};
  if (!socket.send_text(ask.dump())) return {};
  const std::string tag = "\"id\":" + std::to_string(id);
  std::optional<std::string> answer;
  // Events the page sends in between are passed over.
  while ((answer = socket.receive_text()) && answer->find(tag) == std::string::npos) {
  }
  if (!answer) return {};
  const auto reply = nlohmann::json::parse(*answer, nullptr, false);
  if (!reply.is_object()) return {};
  const auto value = reply.value("/result/result/value"_json_pointer, nlohmann::json());
  return value.is_string() ? value.get<std::string>() : std::string();
}

// The page's timings as moments after spawn (`spawn_epoch_ms` on the wall clock,
// which the page's time origin counts on too). The first paint may come a moment
// after the text is there: asked again until it is listed, for a while.
Stages page_stages(DevToolsSocket& socket, double spawn_epoch_ms) {
  nlohmann::json timings;
  for (int attempt = 0; attempt < 200; ++attempt) {
    timings = nlohmann::json::parse(evaluate(socket, 2 + attempt, kPageTimings), nullptr, false);
    if (timings.is_object() && timings.contains("first-contentful-paint")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Stages out;
  if (!timings.is_object() || !timings["origin"].is_number()) return out;
  const double origin = timings["origin"].get<double>() - spawn_epoch_ms;
  out.emplace_back("page: time origin", origin);
  for (const auto& [name, value] : timings.items()) {
    if (name != "origin" && value.is_number()) out.emplace_back("page: " + name, origin + value.get<double>());
  }
  return out;
}

// The program's trace lines, "marquelind startup <monotonic µs> <what>", as
// moments after `spawn` (the bench's steady clock is the same monotonic clock).
Stages trace_stages(const fs::path& log, Clock::time_point spawn) {
  Stages out;
  std::ifstream in(log);
  std::string line;
  constexpr std::string_view kTag = "marquelind startup ";
  const double spawn_us =
      static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(spawn.time_since_epoch()).count());
  while (std::getline(in, line)) {
    if (line.rfind(kTag, 0) != 0) continue;
    std::istringstream fields(line.substr(kTag.size()));
    double us = 0;
    std::string what;
    if (!(fields >> us) || !std::getline(fields >> std::ws, what)) continue;
    out.emplace_back("traced: " + what, (us - spawn_us) / 1000.0);
  }
  return out;
}

// Spawn to the first moment the page's body has text, as DevTools reads it.
Start start_once(const fs::path& binary, const std::vector<std::string>& env_in, bool stages) {
  const int port = free_port();
  std::vector<std::string> env = env_in;
  env.push_back("QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port));
  const fs::path log = fs::temp_directory_path() / ("mq-startup-trace-" + std::to_string(::getpid()) + ".log");
  if (stages) env.push_back("MARQUELIND_STARTUP_TRACE=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = binary.string();
  std::vector<char*> argv{program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stages ? log.c_str() : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, ended whole
  const double spawn_epoch_ms =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto begin = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  Start start;
  const auto deadline = begin + std::chrono::seconds(30);
  std::optional<std::string> path;
  while (!path && Clock::now() < deadline) {
    path = page_socket_path(port);
    if (!path) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (path) {
    DevToolsSocket socket(port, *path);
    while (socket.open() && Clock::now() < deadline) {
      const std::string text = evaluate(socket, 1, "document.body ? document.body.innerText.trim() : ''");
      if (!text.empty()) {
        start.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        break;
      }
    }
    if (stages && start.seconds >= 0) start.stages = page_stages(socket, spawn_epoch_ms);
  }
  ::kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (start.seconds < 0) {
    std::fprintf(stderr, "%s showed no content within 30 s\n", program.c_str());
    std::exit(1);
  }
  if (stages) {
    Stages traced = trace_stages(log, begin);
    start.stages.insert(start.stages.end(), traced.begin(), traced.end());
    start.stages.emplace_back("content found", start.seconds * 1000.0);
    std::error_code ec;
    fs::remove(log, ec);
  }
  return start;
}

// Every stage's median over the runs, in the order of the medians.
void print_stages(const std::string& side, const std::vector<Stages>& runs) {
  std::map<std::string, std::vector<double>> by_name;
  for (const Stages& run : runs) {
    for (const auto& [name, ms] : run) by_name[name].push_back(ms);
  }
  std::vector<std::pair<double, std::string>> rows;
  for (auto& [name, values] : by_name) {
    std::sort(values.begin(), values.end());
    rows.emplace_back(bench::median(values), name + " (" + std::to_string(values.size()) + " runs, " +
                                                 std::to_string(static_cast<int>(values.front())) + "–" +
                                                 std::to_string(static_cast<int>(values.back())) + " ms)");
  }
  std::sort(rows.begin(), rows.end());
  std::printf("  %s, median ms after spawn:\n", side.c_str());
  for (const auto& [ms, name] : rows) std::printf("    %8.1f  %s\n", ms, name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool stages = false;
  // The same binary started twice in a row can differ by a tenth: fifteen rounds
  // a side keep one slow start from moving the median.
  int runs = 15;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--stages") {
      stages = true;
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  auto self = fs::read_symlink("/proc/self/exe");
  auto program = self.parent_path().parent_path() / "marquelind";
  if (const char* b = std::getenv("MQ_BINARY")) program = b;
  if (!fs::exists(program)) {
    std::fprintf(stderr, "no program at %s\n", program.c_str());
    return 1;
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "no display: run this under xvfb-run -a\n");
    return 1;
  }
  // The program reads its settings at start: it gets a home of its own, so the
  // figures do not depend on the settings of whoever runs the bench.
  std::string home_pattern = (fs::temp_directory_path() / "mq-startup-XXXXXX").string();
  if (mkdtemp(home_pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary home\n");
    return 1;
  }
  const fs::path home = home_pattern;
  const auto bare = self.parent_path() / "bare_page";
  if (!fs::exists(bare)) {
    std::fprintf(stderr, "no bare page at %s (build the bare_page target)\n", bare.c_str());
    return 1;
  }
  // A login profile that takes a while, as one that sets up a version manager does.
  {
    std::ofstream profile(home / ".bash_profile");
    profile << "sleep 0.3\nexport PATH=\"$HOME/bin:$PATH\"\n";
  }
  std::vector<std::string> base;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "PATH", "LANG"}) {
    if (const char* v = std::getenv(name)) base.push_back(std::string(name) + "=" + v);
  }
  base.push_back("HOME=" + home.string());
  base.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  base.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  for (bool shell : {true, false}) {
    std::vector<std::string> env = base;
    if (shell) env.push_back("SHELL=/bin/bash");
    std::vector<Stages> ours_stages, bare_stages;
    bench::compare_measured(
        shell ? "start-up to content, login profile" : "start-up to content, SHELL unset", runs,
        [&] {
          Start s = start_once(program, env, stages);
          ours_stages.push_back(std::move(s.stages));
          return s.seconds;
        },
        [&] {
          Start s = start_once(bare, env, stages);
          bare_stages.push_back(std::move(s.stages));
          return s.seconds;
        },
        "bare page");
    if (stages) {
      print_stages("ours", ours_stages);
      print_stages("bare page", bare_stages);
    }
  }
  std::printf("  (spawn until DevTools' Runtime.evaluate finds text in the page's body, for both)\n");
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
