// The set-up texts of the connect window: the configuration entry byte for byte,
// the two commands with the program path quoted so that a shell takes it as one
// word whatever it holds, and the running executable's path.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop-kit/src/client_setup.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The C++ literal holds single backslashes in memory and JSON must escape each one, so the
// expected text has two where the path has one. The text is compared whole: two-space indent,
// `args` ahead of `command`, and no line break after the last brace.
TEST(ClientSetup, TheConfigurationEntryIsTenLinesWithTheEscapedPath) {
  auto setup = kit::client_setup_snippets("marquelind", "C:\\Program Files\\Marquelind\\marquelind.exe");
  EXPECT_EQ(setup.claude_desktop,
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"marquelind\": {\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\": \"C:\\\\Program Files\\\\Marquelind\\\\marquelind.exe\"\n"
            "    }\n"
            "  }\n"
            "}");
  // Only the JSON text is escaped; `exe` gives the path back as it was passed in.
  EXPECT_EQ(setup.exe, "C:\\Program Files\\Marquelind\\marquelind.exe");
}

TEST(ClientSetup, ClaudeDesktopsFileIsInTheConfigurationFolder) {
  struct Case {
    std::optional<std::string> xdg_config_home;
    std::string file;
  };
  // Just an absolute value counts. Unset, empty and relative values fall back to `~/.config`, and
  // a trailing slash is not doubled: `/home/me/conf/` and `/home/me/conf` name the same file.
  for (const Case& c : {Case{std::nullopt, "~/.config/Claude/claude_desktop_config.json"},
                        Case{"", "~/.config/Claude/claude_desktop_config.json"},
                        Case{"relative/conf", "~/.config/Claude/claude_desktop_config.json"},
                        Case{"/home/me/conf", "/home/me/conf/Claude/claude_desktop_config.json"},
                        Case{"/home/me/conf/", "/home/me/conf/Claude/claude_desktop_config.json"},
                        Case{"/", "/Claude/claude_desktop_config.json"}}) {
    EXPECT_EQ(kit::claude_desktop_config_file(c.xdg_config_home), c.file) << c.xdg_config_home.value_or("(unset)");
  }
  {
    // client_setup_snippets gets no folder argument, so the value must come from the environment.
    // The inner block ends this override before the next one begins.
    mq::test::ScopedEnv config("XDG_CONFIG_HOME", "/srv/me/.config");
    EXPECT_EQ(kit::client_setup_snippets("marquelind", "/usr/bin/marquelind").config_file,
              "/srv/me/.config/Claude/claude_desktop_config.json");
  }
  mq::test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(kit::client_setup_snippets("marquelind", "/usr/bin/marquelind").config_file,
            "~/.config/Claude/claude_desktop_config.json");
}

TEST(ClientSetup, CommandsQuoteThePathAsOneWord) {
  struct Case {
    const char* exe;
    const char* word;
  };
  // Double quotes are used unless the path holds a character that bash may still treat as special
  // inside them: backslash, double quote, dollar, backtick or exclamation mark. Then single quotes
  // are used, and an apostrophe has to leave them: for `it's $x` the quote closes after `it`, `\'`
  // adds the apostrophe, and a new quote opens before `s $x`.
  const Case cases[] = {
      {"/opt/Mar quelind/marquelind", "\"/opt/Mar quelind/marquelind\""},
      {"/home/it's/marquelind", "\"/home/it's/marquelind\""},
      {"C:\\Program Files\\marquelind.exe", "'C:\\Program Files\\marquelind.exe'"},
      {"/tmp/a\"b/marquelind", "'/tmp/a\"b/marquelind'"},
      {"/tmp/$HOME/marquelind", "'/tmp/$HOME/marquelind'"},
      {"/tmp/`id`/marquelind", "'/tmp/`id`/marquelind'"},
      {"/tmp/hey!/marquelind", "'/tmp/hey!/marquelind'"},
      {"/tmp/it's $x/marquelind", "'/tmp/it'\\''s $x/marquelind'"},
  };
  for (const auto& c : cases) {
    auto setup = kit::client_setup_snippets("marquelind", c.exe);
    EXPECT_EQ(setup.claude_code, std::string("claude mcp add marquelind --scope user -- ") + c.word + " mcp") << c.exe;
    EXPECT_EQ(setup.codex, std::string("codex mcp add marquelind -- ") + c.word + " mcp") << c.exe;
  }
}

TEST(ClientSetup, AnUnknownProgramIsNamedByTheId) {
  // With no path known, the id stands in as the program's name and still goes through the same
  // quoting.
  auto setup = kit::client_setup_snippets_for("marquelind", std::nullopt);
  EXPECT_EQ(setup.exe, "marquelind");
  EXPECT_EQ(setup.claude_code, "claude mcp add marquelind --scope user -- \"marquelind\" mcp");
  EXPECT_EQ(setup.codex, "codex mcp add marquelind -- \"marquelind\" mcp");
  EXPECT_NE(setup.claude_desktop.find("\"command\": \"marquelind\""), std::string::npos);

  // A path that is not UTF-8 is shown with the bad byte replaced.
  auto odd = kit::client_setup_snippets_for("marquelind", fs::path("/opt/m\xff/marquelind"));
  // EF BF BD is U+FFFD, the replacement character, in UTF-8; the one byte FF becomes these three.
  EXPECT_EQ(odd.exe, "/opt/m\xEF\xBF\xBD/marquelind");

  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(kit::client_setup_snippets_for_exe("marquelind").exe, self.string());
}

// Each command as the user would paste it, run by bash against fake `claude` and
// `codex` that print their arguments: the path arrives as one exact argument.
TEST(ClientSetup, PastedCommandsPassThePathAsOneArgument) {
  mq::test::TempDir dir;
  // Each argument is printed in angle brackets on its own line, so a path split at a space would
  // show up as two lines.
  const std::string print_args = "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n";
  for (const char* name : {"claude", "codex"}) {
    auto tool = dir.write(fs::path("bin") / name, print_args);
    fs::permissions(tool, fs::perms::owner_all);
  }
  const std::string path = std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  auto run = [&](const std::string& command) {
    platform::ProcessSpec spec;
    spec.argv = {"bash", "-c", command};
    // A `touch pwned` that did run would leave its file in this folder, which is where the last
    // check looks.
    spec.cwd = dir.path();
    // The fakes' folder comes first, so they win over an installed `claude` or `codex`; the rest
    // of PATH stays so that other programs are still found.
    spec.env["PATH"] = (dir / "bin").string() + ":" + path;
    spec.env["HOME"] = (dir / "home").string();
    auto result = platform::run_process(spec);
    return result ? result->out : "error: " + result.error();
  };
  // `bash -c` runs without history expansion, so `hey!` would pass here in either kind of quotes;
  // the table in CommandsQuoteThePathAsOneWord is what fixes the choice for it.
  for (const char* exe : {"/opt/Mar quelind/marquelind", "/home/it's/marquelind", "C:\\Program Files\\m.exe",
                          "/tmp/a\"b/m", "/tmp/$HOME/m", "/tmp/`touch pwned`/m", "/tmp/$(touch pwned)/m",
                          "/tmp/hey!/m", "/tmp/it's $x \\\" `y`/m"}) {
    auto setup = kit::client_setup_snippets("marquelind", exe);
    const std::string word = "<" + std::string(exe) + ">\n";
    EXPECT_EQ(run(setup.claude_code), "<mcp>\n<add>\n<marquelind>\n<--scope>\n<user>\n<-->\n" + word + "<mcp>\n") << exe;
    EXPECT_EQ(run(setup.codex), "<mcp>\n<add>\n<marquelind>\n<-->\n" + word + "<mcp>\n") << exe;
  }
  EXPECT_FALSE(fs::exists(dir / "pwned")) << "nothing in a path was run";
}

}  // namespace
