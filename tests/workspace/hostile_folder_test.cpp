// A project folder comes from a clone: links out of it, FIFOs, devices and huge
// files in it must end in a clear error or count as unreadable, without touching
// anything outside the folder and without blocking the single-threaded server.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/imaging/device_frame.h"
#include "src/imaging/image.h"
#include "src/project/project_file.h"
#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/jobs/build/build_job_steps.h"
#include "src/workspace/jobs/build/logo_png.h"
#include "src/workspace/mcp/tools.h"
#include "src/workspace/mod/env_files.h"
#include "imaging/image_fixtures.h"
#include "support/mcp_process.h"
#include "workspace/mcp/mcp_home.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// Both tests of huge pictures append this text to the name of the refused picture, a path or "The
// downloaded frame", which is why it starts with a space. A 20000×20000 picture has 400 million
// pixels, eight times the limit of 50 million.
constexpr std::string_view kHugeRefused = " is 20000×20000 pixels; at most 50 megapixels";

// Every entry below `root` (links not followed) with its link target or content:
// equal snapshots mean nothing there was written, replaced or deleted.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Paths are the keys and the map is sorted, so two snapshots compare equal whatever order the
  // file system lists the entries in.
  std::map<std::string, std::string> entries;
  std::error_code ec;
  // The error_code overloads end the walk on an error instead of throwing, so a missing root gives
  // an empty map.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    // The link check has to come first: is_regular_file() and is_directory() follow links, so a
    // link would otherwise be recorded by what it points to, and a changed target path would go
    // unnoticed.
    if (it->is_symlink()) {
      entries[p.string()] = "link:" + fs::read_symlink(p).string();
    } else if (it->is_regular_file()) {
      entries[p.string()] = test::slurp(p);
    } else {
      // FIFOs and devices are noted as "other" without being opened, because reading one here
      // could block or never end.
      entries[p.string()] = it->is_directory() ? "folder" : "other";
    }
  }
  return entries;
}

// mkfifo creates no parent folders and fails when the name is taken, so parents are made first and
// callers remove an existing entry beforehand. The fatal assertion needs a function that returns
// void.
void make_fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// The target is stored as given and need not exist. create_symlink throws when the link's own name
// is taken, so the project file has to be dropped before a link can stand in its place.
void make_link(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

// A synced project that exports the Android phone size, and a folder beside it
// holding what a hostile project might link to.
class HostileFolder : public test::McpHome {
 public:
  // These members are initialised in the order they are declared, after the base class that
  // provides dir, so each may use dir. The project and the outside folder are siblings under the
  // same temporary root.
  fs::path project = dir / "apps" / "demo";
  fs::path outside = dir / "outside";
  // A path whose content never ends, for readers that would read to the end of a file. It is empty
  // when the machine can't provide one, and SetUp then skips the test.
  fs::path zero = test::endless_file(dir).value_or(fs::path());
  ProjectState state = default_project_state();

  // Builds a project that is complete enough for generate_screenshots to get as far as its output
  // folders, so that a planted entry decides the outcome and not a missing setting.
  void SetUp() override {
    if (zero.empty()) GTEST_SKIP() << "no zero device can be made here";
    auto png = encode_png(filled_image(40, 80, Rgba{20, 20, 20, 255}));
    ASSERT_TRUE(png.ok());
    state.app_name = "Demo";
    state.project_slug = "demo";
    state.ios_bundle_id = "com.example.demo";
    state.android_bundle_id = "com.example.demo";
    state.version = "1.0.0";
    state.ios_build_number = 2;
    state.android_version_code = 2;
    state.export_ios = false;
    state.android_targets = {true, false};
    // The source picture lies in raw/, beside the project and not in it. It survives the removal
    // of the project folder between table rows, and a source outside the folder is not itself an
    // error.
    state.locale_sources["en-US"] = {dir.write("raw/en1.png", *png).string()};
    fs::create_directories(project);
    ASSERT_TRUE(save_project_state(project, state).ok());

    // The outside files carry the names a run would write through a link, such as 01.png below
    // phoneScreenshots. Their contents are short known texts, so an overwrite shows up in the next
    // snapshot.
    dir.write("outside/victim.json", "{\"owner\": \"someone else\"}\n");
    dir.write("outside/victim.env", "SECRET=keep\n");
    dir.write("outside/fl/metadata/android/en-US/images/phoneScreenshots/01.png", "theirs");
    dir.write("outside/assets/logo.png", "theirs");
  }

  // The arguments are taken by value because the project path is added to them, replacing any
  // "project" the caller passed. The tool runs inside the test process, unlike the tests below
  // that start the server.
  ToolResult tool(std::string_view name, McpJson arguments = McpJson::object()) const {
    arguments["project"] = project.string();
    return run_mcp_tool(name, arguments);
  }

  // Makes room for a hostile entry in the project file's place.
  void drop_project_file() { fs::remove(project / kProjectFileName); }
  // The relative path starts at the temporary root, not at the project, so a file of the project
  // is written as "apps/demo/.env".
  fs::path write(const fs::path& rel, std::string_view content) const {
    return dir.write(rel, content);
  }
};

// Every row goes through the same steps: a fresh project, one planted entry, a snapshot of the
// outside folder, one run, then a check of the error and of the snapshot. A new kind of entry
// needs just a new row.
TEST_F(HostileFolder, EachHostileEntryEndsInItsErrorAndLeavesTheOutsideAlone) {
  struct Case {
    std::string name;
    // The fixture is passed in as an argument, so the functions in the table need no captures and
    // can change its state or write further files.
    std::function<void(HostileFolder&)> plant;
    std::function<Status(HostileFolder&)> run;
    std::string error;  // a part of the error, or empty when the run succeeds
  };
  // The three tool runners reduce a tool's result to a Status, dropping its value, so that tool
  // calls and the direct call to upsert_project_env share one check in the loop.
  auto set_version = [](HostileFolder& t) -> Status {
    auto r = t.tool("set_version", McpJson{{"version", "2.0.0"}});
    if (!r) return make_error(r.error());
    return {};
  };
  auto get_project = [](HostileFolder& t) -> Status {
    auto r = t.tool("get_project");
    if (!r) return make_error(r.error());
    return {};
  };
  auto generate = [](HostileFolder& t) -> Status {
    auto r = t.tool("generate_screenshots");
    if (!r) return make_error(r.error());
    return {};
  };
  // One call covers both the .env and the .gitignore rows: setting a key in .env also involves
  // .gitignore, so a link at either name must stop it.
  auto write_env = [](HostileFolder& t) {
    return upsert_project_env(t.project, {{"ANDROID_KEY_ALIAS", "upload"}});
  };
  const std::string out = "leads outside the project folder";
  const std::vector<Case> cases = {
      {"project file linked out",
       [](HostileFolder& t) {
         t.drop_project_file();
         make_link(t.outside / "victim.json", t.project / "marquelind.json");
       },
       set_version, out},
      {"legacy project file linked out",
       [](HostileFolder& t) {
         t.drop_project_file();
         make_link(t.outside / "victim.json", t.project / "framequill.json");
       },
       set_version, out},
      {".env linked out",
       [](HostileFolder& t) { make_link(t.outside / "victim.env", t.project / ".env"); },
       write_env, out},
      {".gitignore linked out",
       [](HostileFolder& t) { make_link(t.outside / "victim.env", t.project / ".gitignore"); },
       write_env, out},
      {"fastlane linked out",
       [](HostileFolder& t) { make_link(t.outside / "fl", t.project / "fastlane"); }, generate,
       out},
      {"screenshot folder linked out",
       [](HostileFolder& t) {
         // Here fastlane/metadata/android is made of real folders and just the last part, en-US,
         // is a link. A check of the project's top-level entries alone would let this one through.
         make_link(t.outside / "fl/metadata/android/en-US",
                   t.project / "fastlane/metadata/android/en-US");
       },
       generate, out},
      {"screenshot source is a zero device",
       [](HostileFolder& t) {
         // A source may lie outside the project, so this link is refused for what it leads to, not
         // for where. The changed state stays in the fixture and is saved again for the rows that
         // follow, so rows that generate from the real picture have to stand above this one.
         make_link(t.zero, t.project / "shots/en1.png");
         t.state.locale_sources["en-US"] = {(t.project / "shots/en1.png").string()};
         ASSERT_TRUE(save_project_state(t.project, t.state).ok());
       },
       generate, "Failed to read image 1: not a regular file"},
      {"screenshot source is a FIFO",
       [](HostileFolder& t) {
         make_fifo(t.project / "shots/en1.png");
         t.state.locale_sources["en-US"] = {(t.project / "shots/en1.png").string()};
         ASSERT_TRUE(save_project_state(t.project, t.state).ok());
       },
       generate, "Failed to read image 1: not a regular file"},
      {"project file is a zero device",
       [](HostileFolder& t) {
         // The same device gives another error here than as a screenshot source: the project file
         // is written as well as read, so a link that leaves the folder is refused whatever it
         // leads to.
         t.drop_project_file();
         make_link(t.zero, t.project / "marquelind.json");
       },
       set_version, out},
      // A FIFO counts as a missing file: the project loads as new and the save
      // puts a real file in its place.
      {"project file is a FIFO",
       [](HostileFolder& t) {
         t.drop_project_file();
         make_fifo(t.project / "marquelind.json");
       },
       set_version, ""},
      {".env is a FIFO", [](HostileFolder& t) { make_fifo(t.project / ".env"); }, get_project, ""},
      {"Cargo.toml is a FIFO", [](HostileFolder& t) { make_fifo(t.project / "Cargo.toml"); },
       get_project, ""},
      {".env is a zero device", [](HostileFolder& t) { make_link(t.zero, t.project / ".env"); },
       get_project, ""},
      {"Cargo.toml is a zero device",
       [](HostileFolder& t) { make_link(t.zero, t.project / "Cargo.toml"); }, get_project,
       ""},
      {"Dioxus.toml is a zero device",
       [](HostileFolder& t) { make_link(t.zero, t.project / "Dioxus.toml"); }, get_project,
       ""},
      {"a 20 MiB .env",
       [](HostileFolder& t) {
         // The first line is a valid entry and the rest is '#' padding up to 20 × 1,048,576 =
         // 20,971,520 bytes. The size alone makes the file unreadable, and get_project still has
         // to succeed.
         std::string big = "ANDROID_KEY_ALIAS=huge\n";
         big.resize(std::size_t{20} << 20, '#');
         t.write("apps/demo/.env", big);
       },
       get_project, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes planted links themselves and not their targets, so clearing the project
    // of the previous row leaves the outside folder and the zero device as they were.
    fs::remove_all(project);
    fs::create_directories(project);
    ASSERT_TRUE(save_project_state(project, state).ok());
    c.plant(*this);
    // Taken after planting and right before the run, so a difference can come from the run alone.
    const auto before = snapshot(outside);
    const Status result = c.run(*this);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error();
    } else {
      // Fatal, because a successful result has no error text for the next line to search. In the
      // branch above, error() is evaluated only when the expectation has failed.
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
    EXPECT_EQ(snapshot(outside), before);
  }
}

// The table above looks for a part of the error; this test pins the full text for a linked file
// and for a linked folder, including the resolved target and the promise that nothing was written.
TEST_F(HostileFolder, OutsideErrorsNameThePathAndItsTarget) {
  drop_project_file();
  make_link(outside / "victim.json", project / "marquelind.json");
  const Status saved = save_project_state(project, state);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), (project / "marquelind.json").string() +
                               " leads outside the project folder (" +
                               (outside / "victim.json").string() + "); nothing was written");
  // The link must still be there: a save that writes a new file and renames it over the name would
  // spare the target but replace the link, and the error says nothing was written.
  EXPECT_TRUE(fs::is_symlink(project / "marquelind.json"));
  EXPECT_EQ(test::slurp(outside / "victim.json"), "{\"owner\": \"someone else\"}\n");

  // Removes the link, not victim.json, so the next save can put a real project file in place and
  // the second half fails on the fastlane link alone.
  drop_project_file();
  ASSERT_TRUE(save_project_state(project, state).ok());
  make_link(outside / "fl", project / "fastlane");
  auto generated = tool("generate_screenshots");
  ASSERT_FALSE(generated.ok());
  // The link sits at fastlane, yet the error names the deeper folder the run wanted to write,
  // followed by where that path ends up: the same tail below outside/fl.
  EXPECT_EQ(generated.error(),
            (project / "fastlane/metadata/android/en-US/images/phoneScreenshots").string() +
                " leads outside the project folder (" +
                (outside / "fl/metadata/android/en-US/images/phoneScreenshots").string() +
                "); nothing was written");
}

// A folder the run only writes into, linked out, is named in the run's error
// before any screen is made, not reported as one screen's failed resize.
TEST_F(HostileFolder, AWrittenFolderLinkedOutNamesTheFolder) {
  // Turns on the iOS export in addition to the Android one, since the folder linked out below
  // belongs to the iOS screenshots.
  state.export_ios = true;
  ASSERT_TRUE(save_project_state(project, state).ok());
  // The target exists and is empty, so one stray file in it would add an entry to the snapshot and
  // fail the comparison.
  fs::create_directories(outside / "linked");
  make_link(outside / "linked", project / "fastlane/screenshots/ios/en-US");
  const auto before = snapshot(outside);
  auto generated = tool("generate_screenshots");
  ASSERT_FALSE(generated.ok());
  EXPECT_EQ(generated.error(), (project / "fastlane/screenshots/ios/en-US").string() +
                                   " leads outside the project folder (" +
                                   fs::canonical(outside / "linked").string() + "); nothing was written");
  EXPECT_EQ(snapshot(outside), before);
}

// A small file may name a huge picture: a 20,000 × 20,000 PNG of a few hundred
// kilobytes decodes to 1.6 GB. The decode is refused from the header, so the
// server's memory stays bounded.
TEST_F(HostileFolder, AHugeScreenshotIsRefusedInBoundedMemory) {
  const fs::path raw = write("raw/huge.png", test::black_png(20000, 20000));
  state.locale_sources["en-US"] = {raw.string()};
  ASSERT_TRUE(save_project_state(project, state).ok());
  // The server runs as a process of its own so that the peak memory measured is its own and not
  // that of the test, which has just built the PNG. At four bytes a pixel, 20000 × 20000 needs 1.6
  // GB, about four times the 400 MiB allowed below.
  const test::McpProcessRun run = test::run_mcp_process(
      dir.path(), test::tool_call_line(1, "generate_screenshots", McpJson{{"project", project.string()}}),
      {"HOME=" + (dir / "home").string()});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.replies.size(), 1u);
  // The refusal has to arrive as an ordinary error reply from a server that is still running, with
  // the path of the picture in its text.
  EXPECT_TRUE(test::reply_is_error(run.replies[0])) << run.replies[0].dump();
  const std::string text = test::reply_text(run.replies[0]);
  EXPECT_NE(text.find(raw.string() + std::string(kHugeRefused)), std::string::npos) << text;
  // Decoded, the picture alone would take 1.6 GB.
  EXPECT_LT(run.peak_rss_kib, 400 * 1024) << "peak resident set " << run.peak_rss_kib << " KiB";
}

// The same refusal for the other images that come from outside.
TEST_F(HostileFolder, HugeLogosAndDownloadedFramesAreRefusedToo) {
  // The same bytes go in by two routes: as a file, where the error starts with the path, and as
  // downloaded bytes in memory, where there is no path and the error says "The downloaded frame".
  const std::string huge = test::black_png(20000, 20000);
  const fs::path logo = write("raw/logo.png", huge);
  const Status converted = convert_logo_to_png(logo, project / "icon.png");
  ASSERT_FALSE(converted.ok());
  EXPECT_EQ(converted.error(), logo.string() + std::string(kHugeRefused));
  // The refusal comes before any output, so no empty or partial icon may be left behind.
  EXPECT_FALSE(fs::exists(project / "icon.png"));

  // Everything but the frame is small and valid, so the frame is the one part that can fail. The
  // screen number 2 appears unchanged in the error as "frame 2".
  AiScreen screen;
  screen.frame_bytes = huge;
  screen.language = "en-US";
  screen.play_code = "en-US";
  screen.screenshot = filled_image(10, 20, Rgba{1, 2, 3, 255});
  screen.screen = 2;
  auto composed = compose_ai_screen(screen);
  ASSERT_FALSE(composed.ok());
  EXPECT_EQ(composed.error(), "[en-US] Failed to decode frame 2: The downloaded frame" + std::string(kHugeRefused));
}

TEST_F(HostileFolder, UnreadableEntriesAreSkippedByTheReaders) {
  make_fifo(project / "fifo.env");
  make_link(zero, project / "zero.env");
  std::string big = "KEY=huge\n";
  big.resize(std::size_t{20} << 20, '#');
  const fs::path huge = dir.write("apps/demo/huge.env", big);
  dir.write("apps/demo/fine.env", "KEY=fine\n");
  // Four files in one call: one that can be read and three that can't. The skipped files must not
  // end the load, and the huge one holds KEY=huge, so reading it could show up in the value.
  const EnvMap env = load_env_files(
      {project / "fine.env", project / "fifo.env", project / "zero.env", huge}, {});
  EXPECT_EQ(env.at("KEY"), "fine");
  // Read directly, the same file gives an error that states the limit: 20 MiB against 16 MiB. The
  // env loader treats such a file as absent instead.
  EXPECT_EQ(read_file_or_error(huge).error(), huge.string() + " is larger than 16 MiB");

  BuildInputs in;
  in.project_dir = project;
  in.logo_path = dir / "raw/en1.png";
  // assets/logo.png looks like a path inside the project, but through this link it is the existing
  // file in the outside folder. The plan must resolve the link, and it answers with a line to show
  // instead of a failure.
  make_link(outside / "assets", project / "assets");
  in.logo_dest = "assets/logo.png";
  EXPECT_EQ(logo_skip_line(plan_logo(in)).value_or(""),
            "🖼️  Logo not copied — assets/logo.png is outside this project folder");
}

// One server run over several hostile projects: a blocking open of a FIFO, or an
// endless read of a zero device, would keep it from answering the requests after it.
TEST_F(HostileFolder, TheServerAnswersEveryRequestAboutHostileProjects) {
  // Here plant receives a folder instead of the fixture, because each project has a folder of its
  // own and all of them exist at once while the server runs.
  struct Project {
    std::string name;
    std::function<void(const fs::path&)> plant;
    std::string method;
    std::string error;  // a part of the answer's text when it is an error
  };
  const std::vector<Project> projects = {
      {"fifo-project-file",
       [](const fs::path& p) {
         fs::remove(p / kProjectFileName);
         make_fifo(p / kProjectFileName);
       },
       "get_project", ""},
      {"fifo-env", [](const fs::path& p) { make_fifo(p / ".env"); }, "get_project", ""},
      {"fifo-cargo", [](const fs::path& p) { make_fifo(p / "Cargo.toml"); }, "get_project", ""},
      {"zero-cargo", [this](const fs::path& p) { make_link(zero, p / "Cargo.toml"); },
       "get_project", ""},
      {"zero-env", [this](const fs::path& p) { make_link(zero, p / ".env"); }, "get_project",
       ""},
      {"linked-project-file",
       [this](const fs::path& p) {
         fs::remove(p / kProjectFileName);
         make_link(outside / "victim.json", p / kProjectFileName);
       },
       "set_version", "leads outside the project folder"},
      {"zero-project-file",
       [this](const fs::path& p) {
         fs::remove(p / kProjectFileName);
         make_link(zero, p / kProjectFileName);
       },
       "set_version", "leads outside the project folder"},
  };
  // All projects are prepared and all requests written before the server starts. The ids count up
  // from 1 in table order, and the checks at the end rely on that order.
  std::string input;
  int id = 0;
  for (const Project& p : projects) {
    const fs::path folder = dir / "apps" / p.name;
    fs::create_directories(folder);
    ASSERT_TRUE(save_project_state(folder, state).ok());
    // Planted after the save, since the save needs a normal folder and several plants replace the
    // file it has just written.
    p.plant(folder);
    McpJson arguments{{"project", folder.string()}};
    if (p.method == "set_version") arguments["version"] = "2.0.0";
    input += McpJson{{"jsonrpc", "2.0"},
                                  {"id", ++id},
                                  {"method", "tools/call"},
                                  {"params", {{"name", p.method}, {"arguments", arguments}}}}
                 .dump() +
             "\n";
  }
  const auto before = snapshot(outside);
  // The requests come from a file, so the server meets the end of its input after the last one,
  // and the test never has to write and read at the same time.
  const fs::path in_path = dir.write("in.jsonl", input);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The strings for the child are built before the fork; between fork and execve the child just
  // uses pointers to them and makes system calls.
  const std::string home = "HOME=" + (dir / "home").string();
  // Memory is bounded too: an endless read fails here instead of filling the machine.
  // AddressSanitizer reserves terabytes of address space for itself, so under it the
  // bound is its own limit on resident memory instead.
  const std::string sanitizer_limit = "ASAN_OPTIONS=hard_rss_limit_mb=4096";
  const pid_t pid = ::fork();
  if (pid == 0) {
#ifndef __SANITIZE_ADDRESS__
    // 4 << 30 is 4 GiB, set as both the soft and the hard limit. The limit survives execve, so it
    // holds for the server and not for the test process.
    const rlimit limit{std::size_t{4} << 30, std::size_t{4} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    const int in = ::open(in_path.c_str(), O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    char* argv[] = {const_cast<char*>(MQ_BINARY), const_cast<char*>("mcp"), nullptr};
    // The server gets these variables and nothing else, so settings of the machine running the
    // test can't change its answers.
    char* envp[] = {const_cast<char*>(home.c_str()), const_cast<char*>(sanitizer_limit.c_str()),
                    nullptr};
    ::execve(MQ_BINARY, argv, envp);
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its copy of the pipe's write end, so read returns 0 once the server is
  // gone. Reading comes before waitpid because a server blocked on a full pipe would never exit.
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A crash or a limit enforced by a signal shows here. An exit status of 127 below would mean
  // that execve failed and no server ran.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto lines = split_lines(output);
  // One line for each request, no more and no less. It is fatal because the loop below uses the
  // same index for both lists.
  ASSERT_EQ(lines.size(), projects.size()) << output;
  for (std::size_t i = 0; i < projects.size(); ++i) {
    SCOPED_TRACE(projects[i].name);
    const McpJson reply = McpJson::parse(lines[i]);
    // Index 0 holds id 1, so a reply that is missing or out of order is noticed even when its text
    // would fit.
    EXPECT_EQ(reply["id"], i + 1);
    const bool is_error = reply["result"]["isError"].get<bool>();
    const std::string text = reply["result"]["content"][0]["text"].get<std::string>();
    EXPECT_EQ(is_error, !projects[i].error.empty()) << text;
    if (is_error) {
      EXPECT_NE(text.find(projects[i].error), std::string::npos) << text;
    }
  }
  EXPECT_EQ(snapshot(outside), before);
}

}  // namespace
}  // namespace mq
