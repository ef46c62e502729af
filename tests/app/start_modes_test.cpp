// The two start modes of the program itself: "mcp" as the first argument serves
// MCP and needs no display; anything else opens the window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "src/app/startup.h"
#include "src/imaging/image.h"
#include "src/project/project_file.h"
#include "support/temp_dir.h"

namespace {

TEST(StartModes, OnlyAnExactMcpFirstArgumentStartsTheServer) {
  struct Case {
    std::vector<std::string> args;
    bool mcp;
  };
  const Case cases[] = {
      {{"mcp"}, true},
      {{"mcp", "--window", "x"}, true},  // later arguments are ignored
      {{"MCP"}, false},
      {{"-mcp"}, false},
      {{"mcp "}, false},
  };
  for (const auto& c : cases) {
    platform::ProcessSpec spec;
    spec.argv.push_back(MQ_BINARY);
    for (const auto& a : c.args) spec.argv.push_back(a);
    // No display at all: the window cannot open, the server does not need one.
    spec.env.emplace("DISPLAY", std::nullopt);
    spec.env.emplace("WAYLAND_DISPLAY", std::nullopt);
    spec.env.emplace("QT_QPA_PLATFORM", std::nullopt);
    auto out = platform::run_process(spec);  // stdin is /dev/null: the server sees its end at once
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->status.success(), c.mcp) << c.args[0] << ": " << platform::describe_exit(out->status);
    if (c.mcp) {
      EXPECT_EQ(out->out, "") << c.args[0];
    }
  }
}

// What a running server has mapped once it has answered `requests`, one line
// each, read from its own memory map; then the server is let go.
struct ServerRun {
  std::vector<std::string> replies;
  std::string mapped;
  platform::ExitStatus status;
};

ServerRun run_server_for(const std::vector<std::string>& requests,
                         const std::string& binary = MQ_BINARY) {
  ServerRun run;
  int in[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);  // the server must not hold the write end itself
  std::string lines;
  for (const auto& r : requests) lines += r + "\n";
  EXPECT_EQ(write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  platform::ProcessSpec spec;
  spec.argv = {binary, "mcp"};
  spec.stdin_fd = in[0];
  spec.discard_stderr = true;
  // A home of its own: the server keeps its settings and caches there, and the
  // user's home is left alone (the journey test checks nothing else writes there).
  const mq::test::TempDir home;
  spec.env.emplace("HOME", home.path().string());
  spec.env.emplace("XDG_CONFIG_HOME", (home.path() / ".config").string());
  spec.env.emplace("XDG_CACHE_HOME", (home.path() / ".cache").string());
  spec.env.emplace("XDG_DATA_HOME", (home.path() / ".local/share").string());
  auto child = platform::spawn_process(spec);
  close(in[0]);
  if (!child) {
    ADD_FAILURE() << child.error();
    close(in[1]);
    return run;
  }
  char c = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    std::string reply;
    while (read(child->out_fd, &c, 1) == 1 && c != '\n') reply += c;
    run.replies.push_back(reply);
  }
  std::ifstream maps("/proc/" + std::to_string(child->pid) + "/maps");
  std::stringstream mapped;
  mapped << maps.rdbuf();
  run.mapped = mapped.str();
  close(in[1]);  // the server sees the end of its input and stops
  while (read(child->out_fd, &c, 1) == 1) {
  }
  close(child->out_fd);
  run.status = platform::wait_process(child->pid);
  return run;
}

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

// The server never loads the window toolkit: that is most of a cold start, and it
// does not need a display.
TEST(StartModes, TheServerLoadsNoWindowLibrary) {
  const ServerRun run = run_server_for({kInitialize});
  // The reply to `initialize` says the server is up and past its start.
  ASSERT_EQ(run.replies.size(), 1u);
  EXPECT_NE(run.replies[0].find("\"id\":1"), std::string::npos) << run.replies[0];
  EXPECT_NE(run.mapped.find("libstdc++"), std::string::npos);  // the map was read
  EXPECT_EQ(run.mapped.find("libQt6"), std::string::npos);
  EXPECT_EQ(run.mapped.find("marquelind-window"), std::string::npos);
  EXPECT_TRUE(run.status.success()) << platform::describe_exit(run.status);
}

// Image making, HTTP and the keyring, with the many libraries they need, are
// opened on their first use: reading a project uses none of them.
TEST(StartModes, ReadingAProjectOpensNoImageHttpOrKeyringLibrary) {
  mq::test::TempDir project;
  const ServerRun run = run_server_for(
      {kInitialize,
       R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_project",)"
       R"("arguments":{"project":")" + project.path().string() + R"("}}})"});
  ASSERT_EQ(run.replies.size(), 2u);
  EXPECT_NE(run.replies[1].find("\"id\":2"), std::string::npos) << run.replies[1];
  EXPECT_NE(run.mapped.find("libstdc++"), std::string::npos);  // the map was read
  for (const char* library : {"libvips", "libcurl", "libsecret", "libpango", "libcairo", "libfontconfig"}) {
    EXPECT_EQ(run.mapped.find(library), std::string::npos) << library;
  }
  EXPECT_TRUE(run.status.success()) << platform::describe_exit(run.status);
}

// A project that asks for screenshots, in a folder of its own: one locale, one
// raw screenshot, the iPhone 6.7" size.
void write_screenshot_project(const mq::test::TempDir& project) {
  auto png = mq::encode_png(mq::filled_image(40, 80, mq::Rgba{20, 20, 20, 255}));
  ASSERT_TRUE(png.ok()) << png.error();
  mq::ProjectState state = mq::default_project_state();
  state.app_name = "Demo";
  state.locales = {"en-US"};
  state.export_android = false;
  state.ios_targets = {false, true, false, false};
  state.locale_sources["en-US"] = {project.write("raw/one.png", *png).string()};
  ASSERT_TRUE(mq::save_project_state(project.path(), state).ok());
}

std::string generate_request(const mq::test::TempDir& project) {
  return R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"generate_screenshots",)"
         R"("arguments":{"project":")" +
         project.path().string() + R"("}}})";
}

// The first image the server makes opens the image module, whose code finds
// what it uses of the layers below in the executable: a screenshot is written.
// Making images needs neither the HTTP module nor the keyring (libvips itself
// brings libcurl along, for formats it reads from URLs).
TEST(StartModes, MakingAnImageOpensTheImageModuleOnly) {
  mq::test::TempDir project;
  write_screenshot_project(project);
  const ServerRun run = run_server_for({kInitialize, generate_request(project)});
  ASSERT_EQ(run.replies.size(), 2u);
  EXPECT_NE(run.replies[1].find("\"isError\":false"), std::string::npos) << run.replies[1];
  EXPECT_TRUE(std::filesystem::is_regular_file(
      project.path() / "fastlane/screenshots/ios/en-US/iPhone 6.7\" Display-01.png"));
  EXPECT_NE(run.mapped.find("marquelind-imaging.so"), std::string::npos);
  EXPECT_NE(run.mapped.find("libvips"), std::string::npos);
  for (const char* library : {"marquelind-http.so", "marquelind-keyring.so", "libsecret"}) {
    EXPECT_EQ(run.mapped.find(library), std::string::npos) << library;
  }
  EXPECT_TRUE(run.status.success()) << platform::describe_exit(run.status);
}

// The first raw screenshot is larger than an image may be, and the screens after
// it are being made ahead when the run fails on it. The server answers with the
// failure, and when its input ends at once after that it ends cleanly, not with
// that work still running while the process is taken down.
TEST(StartModes, AScreenshotRunFailingOnItsFirstImageLetsTheServerEndCleanly) {
  mq::test::TempDir project;
  write_screenshot_project(project);
  mq::ProjectState state = mq::load_project_state(project.path());
  std::vector<std::string>& sources = state.locale_sources["en-US"];
  const std::string later = sources.front();
  const std::filesystem::path huge = project.write("raw/huge.png", "");
  std::filesystem::resize_file(huge, std::uintmax_t{300} << 20);  // sparse: no disk taken
  sources = {huge.string()};
  sources.resize(16, later);
  ASSERT_TRUE(mq::save_project_state(project.path(), state).ok());

  const ServerRun run = run_server_for({kInitialize, generate_request(project)});
  ASSERT_EQ(run.replies.size(), 2u);
  EXPECT_NE(run.replies[1].find("\"isError\":true"), std::string::npos) << run.replies[1];
  EXPECT_NE(run.replies[1].find("Failed to read image 1: "), std::string::npos) << run.replies[1];
  EXPECT_FALSE(std::filesystem::exists(project.path() / "fastlane/screenshots/ios/en-US"));
  EXPECT_TRUE(run.status.success()) << platform::describe_exit(run.status);
}

// The program in a folder without its modules (a second name for the same file,
// or a copy where that cannot be made): the image module is not found. The job
// that needed it fails with the loader's reason, and the server goes on.
TEST(StartModes, AMissingImageModuleFailsTheJobNotTheProgram) {
  mq::test::TempDir alone;
  const std::filesystem::path binary = alone.path() / "marquelind";
  std::error_code ec;
  std::filesystem::create_hard_link(MQ_BINARY, binary, ec);
  if (ec) {
    ASSERT_TRUE(std::filesystem::copy_file(MQ_BINARY, binary));
  }
  mq::test::TempDir project;
  write_screenshot_project(project);
  const ServerRun run = run_server_for(
      {kInitialize, generate_request(project),
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_project",)"
       R"("arguments":{"project":")" +
           project.path().string() + R"("}}})"},
      binary.string());
  ASSERT_EQ(run.replies.size(), 3u);
  EXPECT_NE(run.replies[1].find("\"isError\":true"), std::string::npos) << run.replies[1];
  EXPECT_NE(run.replies[1].find(
                "Images cannot be made: " + (alone.path() / "marquelind-imaging.so").string() +
                ": cannot open shared object file"),
            std::string::npos)
      << run.replies[1];
  EXPECT_NE(run.replies[2].find("\"isError\":false"), std::string::npos) << run.replies[2];
  EXPECT_FALSE(std::filesystem::exists(project.path() / "fastlane/screenshots/ios/en-US"));
  EXPECT_TRUE(run.status.success()) << platform::describe_exit(run.status);
}

// The libraries the program opens on first use are linked to the module that
// uses each, as the dynamic section shows (and packaging tools read); the
// executable needs none of them.
TEST(StartModes, EachOpenedLibraryIsNeededByItsModuleAlone) {
  const std::filesystem::path dir = std::filesystem::path(MQ_BINARY).parent_path();
  const auto needed = [](const std::filesystem::path& file) {
    platform::ProcessSpec spec;
    spec.argv = {MQ_READELF, "-d", file.string()};
    auto out = platform::run_process(spec);
    EXPECT_TRUE(out && out->status.success()) << file;
    std::string names;
    std::istringstream lines(out ? out->out : "");
    for (std::string line; std::getline(lines, line);) {
      if (line.find("(NEEDED)") != std::string::npos) names += line.substr(line.find('[')) + "\n";
    }
    return names;
  };
  struct Case {
    const char* module;
    std::vector<const char*> libraries;
  };
  const Case cases[] = {
      {"marquelind-imaging.so",
       {"[libvips.so.", "[libpango-1.0.so.", "[libcairo.so.", "[libfontconfig.so."}},
      {"marquelind-http.so", {"[libcurl.so.4]"}},
      {"marquelind-keyring.so", {"[libsecret-1.so.0]"}},
  };
  const std::string program = needed(MQ_BINARY);
  EXPECT_NE(program.find("[libstdc++"), std::string::npos) << program;  // the section was read
  for (const Case& c : cases) {
    const std::string names = needed(dir / c.module);
    for (const char* library : c.libraries) {
      EXPECT_NE(names.find(library), std::string::npos) << c.module << " needs " << library << ":\n"
                                                        << names;
      EXPECT_EQ(program.find(library), std::string::npos) << "the program needs " << library;
    }
  }
}

// The login shell's PATH matters only to programs a tool starts: a tool that only
// reads answers while the shell is still busy with its profile. The profile
// here waits on a pipe that the test holds open: the shell stays alive until
// the test lets it go, or until the server's probe gives up on it and ends it.
TEST(StartModes, AReadingToolAnswersWhileTheLoginShellIsStillBusy) {
  mq::test::TempDir home;
  mq::test::TempDir project;
  project.write("marquelind.json", "{}");
  const std::filesystem::path fifo = home.path() / "profile-waits";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  home.write(".bash_profile", "read line < \"$HOME/profile-waits\"\n");
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  platform::ProcessSpec spec;
  spec.argv = {MQ_BINARY, "mcp"};
  spec.stdin_fd = in[0];
  spec.discard_stderr = true;
  spec.env.emplace("HOME", home.path().string());
  spec.env.emplace("XDG_CONFIG_HOME", (home.path() / ".config").string());
  spec.env.emplace("SHELL", std::string("/bin/bash"));
  auto child = platform::spawn_process(spec);
  close(in[0]);
  ASSERT_TRUE(child) << child.error();
  // Opening the pipe returns once the shell has it open too: the profile is running.
  const int profile = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(profile, 0);
  const std::string requests =
      kInitialize + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_project",)" +
      R"("arguments":{"project":")" + project.path().string() + "\"}}}\n";
  ASSERT_EQ(write(in[1], requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
  std::vector<std::string> replies(2);
  char c = 0;
  for (std::string& reply : replies) {
    while (read(child->out_fd, &c, 1) == 1 && c != '\n') reply += c;
  }
  EXPECT_NE(replies[1].find("\"id\":2"), std::string::npos) << replies[1];
  EXPECT_NE(replies[1].find("\"isError\":false"), std::string::npos) << replies[1];
  // Had the reply waited for the probe, the probe would have ended the shell:
  // the line would find no reader.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write(profile, "go\n", 3), 3) << "the login shell was ended before get_project answered";
  signal(SIGPIPE, previous);
  close(profile);
  close(in[1]);
  while (read(child->out_fd, &c, 1) == 1) {
  }
  close(child->out_fd);
  EXPECT_TRUE(platform::wait_process(child->pid).success());
}

TEST(StartModes, WithoutADisplayTheWindowModeSaysWhyAndExitsWithOne) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--anything"}}) {
    mq::test::TempDir home;
    platform::ProcessSpec spec;
    spec.argv.push_back(MQ_BINARY);
    for (const auto& a : args) spec.argv.push_back(a);
    spec.env.emplace("DISPLAY", std::nullopt);
    spec.env.emplace("WAYLAND_DISPLAY", std::nullopt);
    spec.env.emplace("QT_QPA_PLATFORM", std::nullopt);
    spec.env.emplace("HOME", home.path().string());
    spec.env.emplace("XDG_CONFIG_HOME", (home.path() / ".config").string());
    spec.env.emplace("XDG_DATA_HOME", (home.path() / ".local/share").string());
    spec.env.emplace("MARQUELIND_LOG", "info");  // the logger would show a line written before the check
    auto out = platform::run_process(spec);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->status.signal, 0) << platform::describe_exit(out->status);
    EXPECT_EQ(out->status.code, 1);
    EXPECT_EQ(out->err,
              "marquelind: no display to open the window on — run it from a desktop session, or use "
              "`marquelind mcp`.\n");
    EXPECT_EQ(out->out, "");
  }
}

// The window host is a library beside the executable; a copy of the program
// without it says so and stops, rather than crashing on a missing symbol.
TEST(StartModes, WithoutTheWindowLibraryTheWindowModeSaysWhyAndExitsWithOne) {
  if (!std::filesystem::exists(std::filesystem::path(MQ_BINARY).parent_path() / "marquelind-window.so")) {
    GTEST_SKIP() << "this build has no window";
  }
  mq::test::TempDir home;
  // A hard link keeps the program's own path in a folder without the library; it
  // needs the same file system as the build, so the folder sits beside it.
  std::string folder = (std::filesystem::path(MQ_BINARY).parent_path() / "no-window-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const auto program = std::filesystem::path(folder) / "marquelind";
  std::error_code ec;
  std::filesystem::create_hard_link(MQ_BINARY, program, ec);
  if (ec) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "cannot link the program beside the build: " << ec.message();
  }
  platform::ProcessSpec spec;
  spec.argv.push_back(program.string());
  spec.env.emplace("DISPLAY", ":97");  // a display is named: the window mode goes on to load its library
  spec.env.emplace("HOME", home.path().string());
  spec.env.emplace("XDG_CONFIG_HOME", (home.path() / ".config").string());
  auto out = platform::run_process(spec);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->status.signal, 0) << platform::describe_exit(out->status);
  EXPECT_EQ(out->status.code, 1);
  EXPECT_EQ(out->err.rfind("marquelind: cannot load the window library: " + folder + "/marquelind-window.so: ", 0), 0u)
      << out->err;
  EXPECT_EQ(out->out, "");
}

TEST(WindowDisplay, ADisplayOrAChosenQtPlatformIsEnough) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    bool available;
  };
  const Case cases[] = {
      {{}, false},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {{{"QT_QPA_PLATFORM", ""}}, false},
      {{{"HOME", "/tmp"}}, false},
  };
  for (const Case& c : cases) {
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(mq::window_display_available(lookup), c.available) << c.env.size();
  }
}

}  // namespace
