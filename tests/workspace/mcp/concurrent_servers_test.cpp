// Real `marquelind mcp` servers editing one project: several at the same time, and
// one killed in the middle of its saves.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "desktop-kit/src/mcp/protocol.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

// A plain record with no destructor: whoever starts a server has to reap its pid with wait_for and
// close out_fd when it isn't -1.
struct Server {
  pid_t pid = -1;
  int out_fd = -1;  // the read end of its stdout when piped, else -1
};

// Starts `marquelind mcp` with HOME set to `home`, the file `input` on stdin and
// stdout in the file `output` or, without one, in a pipe.
Server start_server(const fs::path& home, const fs::path& input,
                    const std::optional<fs::path>& output) {
  Server server;
  int out[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions run in the child in the order they were added, so the test's own stdin and
  // stdout stay as they are.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  if (output) {
    posix_spawn_file_actions_addopen(&actions, 1, output->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  } else {
    // Close-on-exec shuts both pipe ends in the child. The copy that dup2 makes on descriptor 1
    // doesn't inherit the flag, so it is the one that survives the exec.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Kept in a named variable because envp points into its buffer until posix_spawn has returned.
  const std::string home_var = "HOME=" + home.string();
  std::vector<char*> argv{const_cast<char*>(MQ_BINARY), const_cast<char*>("mcp"), nullptr};
  // HOME is the whole environment of the child, so nothing set on the host can influence it.
  std::vector<char*> envp{const_cast<char*>(home_var.c_str()), nullptr};
  EXPECT_EQ(posix_spawn(&server.pid, MQ_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The child holds its own copy of the write end. While the parent kept this one open, a read
  // would go on waiting after the server had died instead of reporting the end.
  if (!output) {
    ::close(out[1]);
    server.out_fd = out[0];
  }
  return server;
}

// Waits again when a signal interrupts the call, and returns the raw status for the WIFEXITED
// family of macros.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Builds one request per line. dump() without an indent puts no line break inside the JSON, so the
// added newline marks the end of the request.
std::string tool_call_line(int id, std::string_view tool, const McpJson& arguments) {
  return McpJson{{"id", id},
                 {"jsonrpc", "2.0"},
                 {"method", "tools/call"},
                 {"params", {{"arguments", arguments}, {"name", tool}}}}
             .dump() +
         "\n";
}

// The ids of the replies that answer a tool call as done.
std::vector<int> acknowledged_ids(const std::string& output) {
  std::vector<int> ids;
  for (std::string_view line : split_lines(output)) {
    // Parsing without exceptions turns a broken line into a discarded value, which is then skipped
    // like a reply without a result.
    const McpJson reply = McpJson::parse(line, nullptr, false);
    if (reply.is_discarded() || !reply.contains("result")) continue;
    if (reply["result"]["isError"] == false) ids.push_back(reply["id"].get<int>());
  }
  return ids;
}

class ConcurrentServers : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home());
    fs::create_directories(project());
    ProjectState state = default_project_state();
    // The kill test takes this same name as the record's first known value.
    state.app_name = "start";
    state.locales = {"en-US", "fr-FR", "hi", "id", "ms"};
    // What a tool's first sync would fill in, so that only the edits change the file.
    state.version = "1.0";
    state.ios_build_number = 1;
    state.android_version_code = 1;
    migrate_project_state(state);
    ASSERT_TRUE(save_project_state(project(), state).ok());
  }

  fs::path home() const { return dir / "home"; }
  fs::path project() const { return dir / "project"; }

  // Parses the file's text directly, so a torn or damaged record is reported as a failure here.
  // The caller then goes on with an empty state.
  ProjectState saved_state() const {
    auto parsed = project_state_from_json(slurp(project() / kProjectFileName));
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return parsed.ok() ? std::move(parsed).value() : ProjectState{};
  }

  TempDir dir;
};

// Four servers rewrite the same project file, each for its own language. If one saved a state it
// had read before another's save, the other's screenshot would vanish; the check therefore looks
// for every acknowledged path.
TEST_F(ConcurrentServers, EveryAcknowledgedEditIsInTheFile) {
  constexpr int kEdits = 50;
  const std::vector<std::string> languages = {"fr-FR", "hi", "id", "ms"};
  std::vector<std::vector<std::string>> shots(languages.size());
  std::vector<Server> servers;
  for (std::size_t s = 0; s < languages.size(); ++s) {
    std::string input;
    for (int i = 0; i < kEdits; ++i) {
      // The position in the list equals the request id, so an acknowledged id can later be used as
      // an index into it.
      shots[s].push_back(
          dir.write("shots/" + languages[s] + "/" + std::to_string(i) + ".png", "png").string());
      input += tool_call_line(i, "set_screens",
                              {{"add", {{{"path", shots[s].back()}}}},
                               {"locale", languages[s]},
                               {"project", project().string()}});
    }
    const fs::path in = dir.write("in-" + languages[s], input);
    servers.push_back(start_server(home(), in, dir / ("out-" + languages[s])));
  }
  // Every server must have ended before the outputs and the project file are read, or late edits
  // would be missing.
  for (const Server& server : servers) {
    const int status = wait_for(server.pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const ProjectState state = saved_state();
  for (std::size_t s = 0; s < languages.size(); ++s) {
    const std::vector<int> acked = acknowledged_ids(slurp(dir / ("out-" + languages[s])));
    // Without this count, a server that answered nothing would pass, as the loop below checks
    // acknowledged edits only.
    EXPECT_EQ(acked.size(), static_cast<std::size_t>(kEdits)) << languages[s];
    const std::vector<std::string> in_file = locale_sources_for(state, languages[s]);
    for (int id : acked) {
      EXPECT_NE(std::find(in_file.begin(), in_file.end(), shots[s][id]), in_file.end())
          << languages[s] << " lost " << shots[s][id];
    }
  }
}

TEST_F(ConcurrentServers, AServerKilledWhileSavingLeavesTheOldOrTheNewRecord) {
  constexpr int kRounds = 25;
  constexpr int kEditsPerRound = 4;  // 100 saves in all
  const unsigned seed = std::random_device{}();
  // The trace puts the seed into each failure message, so the same kill points can be drawn again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The record with its name blanked out. Only the name is edited, so after each kill the rest
  // must still give exactly this text.
  const std::string rest_of_record = [&] {
    ProjectState state = saved_state();
    state.app_name.clear();
    return project_state_to_json(state).value();
  }();

  std::string current = "start";
  for (int round = 0; round < kRounds; ++round) {
    std::string input;
    std::vector<std::string> names;
    for (int i = 0; i < kEditsPerRound; ++i) {
      names.push_back("round " + std::to_string(round) + " edit " + std::to_string(i));
      input += tool_call_line(i, "set_app", {{"app_name", names.back()}, {"project", project().string()}});
    }
    const fs::path in = dir.write("in", input);
    const Server server = start_server(home(), in, std::nullopt);

    // Kill it after a random number of answers, while it works on the next call.
    const int answers_awaited = std::uniform_int_distribution<int>(0, kEditsPerRound - 1)(random);
    int answers = 0;
    char c = 0;
    // Replies are counted by their line ends. When zero answers are awaited the loop doesn't read
    // at all, and the kill may come before the server has saved anything.
    while (answers < answers_awaited && ::read(server.out_fd, &c, 1) == 1) {
      if (c == '\n') ++answers;
    }
    ::kill(server.pid, SIGKILL);
    // Once the process is reaped it can write no more, so the file examined below is final.
    wait_for(server.pid);
    ::close(server.out_fd);
    ASSERT_EQ(answers, answers_awaited);

    // The record is whole and is the last acknowledged one or a later one.
    ProjectState state = saved_state();
    // The position tells which edit the file holds. After two answers, edits 0 and 1 are
    // acknowledged, so position 1 or higher is right; position 0 would mean that a confirmed save
    // was lost.
    const auto at = std::find(names.begin(), names.end(), state.app_name);
    // With no answer read, the name from before the round is valid, and so is any new one, since
    // saves may have happened unseen.
    if (answers == 0) {
      EXPECT_TRUE(state.app_name == current || at != names.end())
          << "round " << round << ": " << state.app_name;
    } else {
      EXPECT_TRUE(at != names.end() && at - names.begin() >= answers - 1)
          << "round " << round << " after " << answers << " answers: " << state.app_name;
    }
    // The surviving name is the old value that the next round may find.
    current = state.app_name;
    state.app_name.clear();
    EXPECT_EQ(project_state_to_json(state).value(), rest_of_record) << "round " << round;

    // A killed save may leave its temporary file; the next save removes it, so
    // they never pile up.
    int temporary_files = 0;
    for (const auto& entry : fs::directory_iterator(project())) {
      if (entry.path().filename().string().starts_with(".marquelind.json.tmp-")) ++temporary_files;
    }
    EXPECT_LE(temporary_files, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace mq
