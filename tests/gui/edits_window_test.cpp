// The real window and real `marquelind mcp` servers editing one project: a name
// typed key by key on the App page while a server adds screenshots loses neither
// side's edits; and a project file the window cannot read is named on the page
// and never saved over.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop-kit/src/mcp/protocol.h"
#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "support/temp_dir.h"
#include "ui/async.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::page_text;
using test::page_until;

constexpr int kAdds = 100;
constexpr int kKeystrokes = 30;
constexpr std::string_view kTyped = "Harbour Weather Pro Edition 30";  // 30 characters

ProjectState android_project() {
  ProjectState s = default_project_state();
  s.app_name = "";
  s.project_slug = "harbour";
  s.android_bundle_id = "com.example.harbour";
  s.platform_type = PlatformType::Android;
  s.version = "1.0";
  s.ios_build_number = 1;
  s.android_version_code = 1;
  migrate_project_state(s);
  return s;
}

// A server whose stdin the test writes call by call and whose replies go to a file.
struct Server {
  pid_t pid = -1;
  int in_fd = -1;
};

Server start_server(const fs::path& home, const fs::path& output) {
  Server server;
  int in[2] = {-1, -1};
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The server shares the window's session: the same home and runtime folder, so
  // the same project lock.
  const std::string home_var = "HOME=" + home.string();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string runtime_var = std::string("XDG_RUNTIME_DIR=") + (runtime ? runtime : "");
  std::vector<char*> argv{const_cast<char*>(MQ_BINARY), const_cast<char*>("mcp"), nullptr};
  std::vector<char*> envp{const_cast<char*>(home_var.c_str()), const_cast<char*>(runtime_var.c_str()), nullptr};
  EXPECT_EQ(posix_spawn(&server.pid, MQ_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  server.in_fd = in[1];
  return server;
}

void send_line(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
}

int acknowledged(const std::string& output) {
  int n = 0;
  for (std::string_view line : split_lines(output)) {
    const McpJson reply = McpJson::parse(line, nullptr, false);
    if (!reply.is_discarded() && reply.contains("result") && reply["result"]["isError"] == false) ++n;
  }
  return n;
}

// Types `text` into the App Name field one key at a time, as a person would: each
// keystroke is an input event with the text so far.
std::string type_key(std::size_t length) {
  return "const e = document.querySelector('input[placeholder=\"Tovik\"]');"
         "e.value = '" + std::string(kTyped.substr(0, length)) + "';"
         "e.dispatchEvent(new Event('input', {bubbles: true})); return 'ok';";
}

struct Seen {
  bool app_page = false;
  std::string shown_name;
};

ui::Task<void> type_while_the_server_adds(Seen* seen, Server server, std::vector<std::string> shots,
                                          fs::path folder) {
  seen->app_page = co_await page_until("return !!document.querySelector('input[placeholder=\"Tovik\"]')");
  if (!seen->app_page) co_return;
  std::size_t sent = 0;
  auto send_some = [&](std::size_t n) {
    for (; n > 0 && sent < shots.size(); --n, ++sent) {
      const McpJson call{{"id", static_cast<int>(sent)},
                         {"jsonrpc", "2.0"},
                         {"method", "tools/call"},
                         {"params",
                          {{"arguments", {{"add", {{{"path", shots[sent]}}}}, {"locale", "en-US"},
                                          {"project", folder.string()}}},
                           {"name", "set_screens"}}}};
      send_line(server.in_fd, call.dump() + "\n");
    }
  };
  for (int key = 1; key <= kKeystrokes; ++key) {
    send_some(kAdds / kKeystrokes + 1);
    (void)co_await page_text(type_key(static_cast<std::size_t>(key)));
  }
  send_some(shots.size());
  ::close(server.in_fd);
  // The last keystroke has reached the program once the page shows its save.
  (void)co_await page_until(
      "return document.querySelector('input[placeholder=\"Tovik\"]').value === '" + std::string(kTyped) + "'");
  seen->shown_name = co_await page_text("return document.querySelector('.ws-proj-name').textContent;");
}

TEST(ConcurrentEditsWindow, EveryAcknowledgedAddAndTheLastTypedNameAreInTheFile) {
  test::TestHome home;
  test::TempDir project;
  test::TempDir work;
  ASSERT_TRUE(save_project_state(project.path(), android_project()).ok());
  std::vector<std::string> shots;
  for (int i = 0; i < kAdds; ++i) shots.push_back(work.write("shots/" + std::to_string(i) + ".png", "png").string());

  test::ProjectWorld world(project.path());
  test::WebEngineApp app;
  const fs::path replies = work / "replies.jsonl";
  const Server server = start_server(home.path(), replies);
  Seen seen;
  const test::WindowRun ran = test::run_window(world.root(), std::chrono::seconds(120), [&](platform::WebWindow*) {
    return type_while_the_server_adds(&seen, server, shots, project.path());
  });
  if (!seen.app_page) ::close(server.in_fd);  // the drive gave up before it ended the calls
  int status = 0;
  while (::waitpid(server.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(ran.done);
  ASSERT_TRUE(seen.app_page);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(acknowledged(test::slurp(replies)), kAdds);
  EXPECT_EQ(seen.shown_name, kTyped);

  const ProjectState saved = load_project_state(project.path());
  EXPECT_EQ(saved.app_name, kTyped);
  EXPECT_EQ(saved.locale_sources.at("en-US"), shots);
}

struct UnreadableSeen {
  std::string card;
  std::string after_typing;
};

ui::Task<void> type_over_an_unreadable_file(UnreadableSeen* seen, platform::WebWindow* window, std::string shot) {
  (void)co_await page_until("return !!document.querySelector('.unreadable-file')");
  seen->card = co_await page_text("return document.querySelector('.unreadable-file .save-error-text').textContent;");
  (void)co_await page_until("return !!document.querySelector('input[placeholder=\"Tovik\"]')");
  (void)co_await page_text(
      "const e = document.querySelector('input[placeholder=\"Tovik\"]'); e.value = 'Typed';"
      "e.dispatchEvent(new Event('input', {bubbles: true})); return 'ok';");
  (void)co_await page_until("return document.querySelector('.ws-proj-name').textContent === 'Typed'");
  seen->after_typing = co_await page_text("return document.querySelector('.ws-proj-name').textContent;");
  (void)co_await test::save_screenshot_once_shown(window, shot);
}

TEST(UnreadableProjectWindow, IsNamedOnThePageAndNeverSavedOver) {
  test::TestHome home;
  test::TempDir project;
  // What a set_app of a 17 MiB name left behind before such edits were refused.
  const std::string broken = "{\"app_name\": \"" + std::string(17u << 20, 'x') + "\"}";
  project.write(std::string(kProjectFileName), broken);

  test::ProjectWorld world(project.path());
  test::WebEngineApp app;
  UnreadableSeen seen;
  const std::string shot = test::shot_path("unreadable-project-window.png");
  const test::WindowRun ran = test::run_window(world.root(), std::chrono::seconds(90), [&](platform::WebWindow* window) {
    return type_over_an_unreadable_file(&seen, window, shot);
  });
  ASSERT_TRUE(ran.done);
  const std::string file = path_text(project.path() / kProjectFileName);
  EXPECT_EQ(seen.card.rfind(file + " could not be read: ", 0), 0u) << seen.card;
  EXPECT_NE(seen.card.find(" \u2014 nothing will be saved over it"), std::string::npos) << seen.card;
  EXPECT_EQ(seen.after_typing, "Typed");
  EXPECT_TRUE(test::slurp(project.path() / kProjectFileName) == broken);
  for (const auto& entry : fs::directory_iterator(project.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".unreadable-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace mq
