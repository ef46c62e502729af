/*
 * Calls write_build_scripts on throwaway project folders and checks which of the four shell
 * scripts appear, which existing files are left alone, and what the project's values become once
 * bash has read them. A test fills a TempDir with a Dioxus.toml or Cargo.toml, changes a few
 * fields of sample_inputs and runs the writer. The result is then judged by real tools:
 * expect_valid_bash parses and lints a script, and shell_value evaluates a single assignment taken
 * from it. The machine therefore needs bash and shellcheck, and zip for the last test.
 */
#include "src/workspace/jobs/build/build_scripts.h"

#include <functional>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "src/core/escape.h"
#include "src/core/text.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

// Inputs that pass every check of the writer, so a test changes only the field it is about. The
// space in the app name and the parentheses in the signing identity already need quoting in a
// shell.
BuildInputs sample_inputs(const fs::path& dir) {
  BuildInputs in;
  in.project_dir = dir;
  in.app_name = "My App";
  in.project_slug = "myapp";
  in.ios_bundle_id = "com.acme.myapp";
  in.android_package = "com.acme.myapp";
  in.signing_identity = "Apple Distribution: Acme (TEAM1)";
  in.provisioning_profile = "/profiles/acme.mobileprovision";
  in.version = "1.4.2";
  in.android_key_alias = "myapp";
  // The largest unsigned 32-bit number: ValuesInTheirPlaces expects these ten digits in the iOS
  // script, while a conversion to a signed 32-bit int on the way would print -1.
  in.ios_build_number = 4294967295u;
  in.android_version_code = 1007;
  return in;
}

// Parses the script with "bash -n", which runs none of its commands, then lints it. A failed
// ASSERT_ leaves only this helper, so the calling test goes on to its next script.
void expect_valid_bash(const fs::path& script) {
  auto syntax = platform::run_process({{"bash", "-n", script.string()}});
  ASSERT_TRUE(syntax.ok());
  EXPECT_TRUE(syntax->status.success()) << script << ": " << syntax->err;
  // Severity "error" keeps style advice from failing the test. shellcheck prints its findings on
  // standard output, hence lint->out in the message below where the syntax check shows err.
  auto lint = platform::run_process({{"shellcheck", "-S", "error", script.string()}});
  ASSERT_TRUE(lint.ok()) << lint.error();
  EXPECT_TRUE(lint->status.success()) << script << ":\n" << lint->out;
}

// The value that a generated `NAME=...` assignment gives the shell variable, as
// bash itself reads it (the quoted word may span lines).
std::string shell_value(const fs::path& script, std::string_view name) {
  const std::string text = slurp(script);
  // The line feed in front ties the match to the start of a line: asking for NAME does not find
  // APP_NAME, and an indented assignment is not found either.
  const std::string start = "\n" + std::string(name) + "=";
  const auto at = text.find(start);
  if (at == std::string::npos) return "<missing>";
  // The assignment ends at the first line feed outside single quotes.
  std::size_t end = at + start.size();
  // Traced on 'It'\''s': the quote opens, closes after It, the backslash pair is skipped, the
  // quote opens again and closes after s. A line feed after that ends the word, while one between
  // the quotes would have been part of it.
  bool quoted = false;
  while (end < text.size() && (quoted || text[end] != '\n')) {
    if (!quoted && text[end] == '\\') {
      // A backslash as the last character moves end one past the text. The loop condition then
      // stops, and substr below cuts the length to what is there.
      end += 2;  // an escaped character, such as the quote in '\''
      continue;
    }
    if (text[end] == '\'') quoted = !quoted;
    ++end;
  }
  // Leaves out the line feed that start matched. With at = 10 and end = 20 this takes the 9
  // characters from 11 to 19.
  const std::string assignment = text.substr(at + 1, end - at - 1);
  // Bash really executes the assignment, so a command smuggled into a value would run here. It
  // runs without the rest of the script, so a variable set elsewhere in it would be empty. printf
  // %s inside double quotes returns spaces and line feeds unchanged and adds none.
  auto r = platform::run_process(
      {{"bash", "-c", assignment + "\nprintf %s \"$" + std::string(name) + "\""}});
  return r.ok() ? r->out : "<failed>";
}

// A Cargo.toml that does not mention dioxus, with no Dioxus.toml beside it, is no error: the call
// succeeds with an empty list and creates no file.
TEST(WriteBuildScripts, NotADioxusProjectGetsNothing) {
  TempDir dir;
  dir.write("Cargo.toml", "[package]\nname = \"x\"\n");
  EXPECT_TRUE(write_build_scripts(sample_inputs(dir.path()))->empty());
  for (std::string_view name : kBuildScriptNames) EXPECT_FALSE(fs::exists(dir / name));
}

TEST(WriteBuildScripts, NewProjectGetsFourValidMarkedScriptsEveryTime) {
  TempDir dir;
  dir.write("Dioxus.toml", "[application]\n");
  // The returned names are compared as a vector, so their order counts as well as their presence.
  const std::vector<std::string> all = {"build_ios_distribution.sh", "build_android_release.sh",
                                        "build_android.sh", "build_apk.sh"};
  EXPECT_EQ(*write_build_scripts(sample_inputs(dir.path())), all);
  // The second call meets the scripts of the first. It lists all four again because their header
  // marks them as the program's own.
  EXPECT_EQ(*write_build_scripts(sample_inputs(dir.path())), all);
  for (const std::string& name : all) {
    const std::string text = slurp(dir / name);
    const auto lines = split_lines(text);
    // Has to stop the test on a short file, since lines[0] and lines[1] are read next.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "#!/bin/bash") << name;
    EXPECT_EQ(lines[1], kScriptHeader) << name;
    // A carriage return would become part of the interpreter's name on the first line and of the
    // last word on the others.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    expect_valid_bash(dir / name);
  }
  // The mask leaves only the owner's execute bit, so the other permissions, which may depend on
  // the umask, do not matter.
  EXPECT_EQ(fs::status(dir / "build_apk.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

// Each case puts some scripts in place and lists those the writer must return. A script that
// exists without the mark stays as it is, and the decision is made file by file: a marked
// build_android.sh is replaced while an unmarked build_apk.sh beside it is kept.
TEST(WriteBuildScripts, RewriteRuleTable) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> existing;
    std::vector<std::string> written;
  };
  // Not the full kScriptHeader line: the name inside a differently worded comment is enough to
  // count as a mark.
  const std::string marked = "#!/bin/bash\n# Marquelind wrote this\n";
  const Case cases[] = {
      {"user's release script stays",
       {{"build_android_release.sh", "#!/bin/bash\n./my-own-build\n"}},
       {"build_ios_distribution.sh", "build_android.sh", "build_apk.sh"}},
      {"unmarked apk script stays even beside a marked one",
       {{"build_apk.sh", "#!/bin/bash\necho mine\n"}, {"build_android.sh", marked}},
       {"build_ios_distribution.sh", "build_android_release.sh", "build_android.sh"}},
      {"unmarked android script stays when none is marked",
       {{"build_android.sh", "#!/bin/bash\necho mine\n"}},
       {"build_ios_distribution.sh", "build_android_release.sh", "build_apk.sh"}},
      {"earlier name counts as marked",
       {{"build_ios_distribution.sh", "#!/bin/bash\n# Framequill\n"}},
       {"build_ios_distribution.sh", "build_android_release.sh", "build_android.sh", "build_apk.sh"}},
      {"lower-case name is not a mark",
       {{"build_ios_distribution.sh", "#!/bin/bash\n# marquelind\n"}},
       {"build_android_release.sh", "build_android.sh", "build_apk.sh"}},
      {"text that is not UTF-8 stays",
       {{"build_apk.sh", "#!/bin/bash\n# Marquelind \xFF\n"}},
       {"build_ios_distribution.sh", "build_android_release.sh", "build_android.sh"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Here the dioxus dependency alone makes the folder a Dioxus project; the other tests that
    // expect scripts use a Dioxus.toml.
    dir.write("Cargo.toml", "[dependencies]\ndioxus = \"0.7\"\n");
    for (const auto& [name, text] : c.existing) dir.write(name, text);
    EXPECT_EQ(*write_build_scripts(sample_inputs(dir.path())), c.written) << c.label;
    for (const auto& [name, text] : c.existing) {
      // The expected list also decides the content check: a listed file must differ from its old
      // text, and one not listed must be byte for byte the same.
      const bool rewritten = std::find(c.written.begin(), c.written.end(), name) != c.written.end();
      if (rewritten) {
        EXPECT_NE(slurp(dir / name), text) << c.label;
      } else {
        EXPECT_EQ(slurp(dir / name), text) << c.label;
      }
    }
  }
}

// A slug that reads as a path, or is empty, gives a successful empty list. That differs from
// ValuesNoScriptCanHoldWriteNothing, where the call returns an error.
TEST(WriteBuildScripts, UnsafeSlugWritesNothing) {
  TempDir dir;
  dir.write("Dioxus.toml", "");
  for (std::string_view slug : {"../escape", "a/b", "..", ""}) {
    BuildInputs in = sample_inputs(dir.path());
    in.project_slug = slug;
    EXPECT_TRUE(write_build_scripts(in)->empty()) << slug;
  }
}

TEST(ComposeBuildScripts, ValuesInTheirPlaces) {
  struct Case {
    std::string slug, default_package, alias;
  };
  // The default package takes the slug with its first letter raised and the rest kept: myapp gives
  // com.example.Myapp, and MyApp stays MyApp. The key alias is myapp in both rounds, as in
  // sample_inputs.
  for (const Case& c : {Case{"myapp", "com.example.Myapp", "myapp"}, Case{"MyApp", "com.example.MyApp", "myapp"}}) {
    TempDir dir;
    dir.write("Dioxus.toml", "");
    BuildInputs in = sample_inputs(dir.path());
    in.project_slug = c.slug;
    ASSERT_EQ(write_build_scripts(in)->size(), 4u);
    const fs::path release = dir / "build_android_release.sh";
    const fs::path apk = dir / "build_apk.sh";
    EXPECT_EQ(shell_value(release, "OLD_PACKAGE"), c.default_package);
    EXPECT_EQ(shell_value(release, "DEFAULT_KEY_ALIAS"), c.alias);
    EXPECT_EQ(shell_value(release, "NEW_PACKAGE"), "com.acme.myapp");
    EXPECT_EQ(shell_value(release, "V_CODE"), "1007");
    EXPECT_EQ(shell_value(release, "V_NAME"), "1.4.2");
    EXPECT_EQ(shell_value(release, "PROJECT_NAME"), c.slug);
    EXPECT_EQ(shell_value(apk, "OLD_PACKAGE"), c.default_package);
    EXPECT_EQ(shell_value(apk, "APP_NAME"), "My App");
    EXPECT_EQ(shell_value(dir / "build_android.sh", "PROJECT_NAME"), c.slug);
    const fs::path ios = dir / "build_ios_distribution.sh";
    EXPECT_EQ(shell_value(ios, "BUILD_NUMBER"), "4294967295");
    EXPECT_EQ(shell_value(ios, "IDENTITY"), "Apple Distribution: Acme (TEAM1)");
    EXPECT_EQ(shell_value(ios, "GLOBAL_PROFILE"), "/profiles/acme.mobileprovision");
    EXPECT_EQ(shell_value(ios, "BUNDLE_ID"), "com.acme.myapp");
    // The name also stands in a plain shell comment, where no quoting protects it. A line feed in
    // it would end that comment, which the next two tests on names put to the test.
    EXPECT_NE(slurp(apk).find("# build_apk.sh - Build Android APK (Debug/Installable) for My App\n"),
              std::string::npos);
  }
}

TEST(ComposeBuildScripts, HostileValuesNeitherBreakNorInject) {
  TempDir dir;
  dir.write("Dioxus.toml", "");
  // This file exists only if one of the touch commands hidden in the values below has run.
  const fs::path canary = dir / "injected";
  BuildInputs in = sample_inputs(dir.path());
  // Tries several ways out of a quoted word at once: both kinds of quote, $(...), backticks, a
  // variable, and a line feed followed by a new command.
  in.app_name = "It's \"$(touch " + canary.string() + ")\" `touch " + canary.string() + "` $HOME\n; touch " +
                canary.string() + " #";
  // The single quote after x would close a naively quoted word, leaving touch as a command of its
  // own.
  in.signing_identity = "x'; touch " + canary.string() + "; '";
  in.provisioning_profile = "$(touch " + canary.string() + ")";
  // In a sed replacement a slash ends the text, & stands for the match and a backslash escapes, so
  // these three must not change the value.
  in.android_package = "com.acme/&\\x";
  ASSERT_EQ(write_build_scripts(in)->size(), 4u);
  for (std::string_view name : kBuildScriptNames) expect_valid_bash(dir / name);
  EXPECT_EQ(shell_value(dir / "build_apk.sh", "APP_NAME"), in.app_name);
  EXPECT_EQ(shell_value(dir / "build_ios_distribution.sh", "APP_NAME"), in.app_name);
  EXPECT_EQ(shell_value(dir / "build_ios_distribution.sh", "IDENTITY"), in.signing_identity);
  EXPECT_EQ(shell_value(dir / "build_ios_distribution.sh", "GLOBAL_PROFILE"), in.provisioning_profile);
  // The app name contains the canary's path, and its slashes would turn the archive's file name
  // into nested folders.
  EXPECT_EQ(shell_value(dir / "build_ios_distribution.sh", "IPA_NAME").find('/'), std::string::npos);
  EXPECT_EQ(shell_value(dir / "build_apk.sh", "NEW_PACKAGE"), in.android_package);
  // Must come after the shell_value calls, because they are what executes the assignments; the
  // syntax check and the linter run nothing.
  EXPECT_FALSE(fs::exists(canary));
}

// A NUL byte cannot be in a script, and the manifest label the scripts write
// cannot hold other control characters: such values are refused, naming the
// value, and no script is written or replaced.
TEST(WriteBuildScripts, ValuesNoScriptCanHoldWriteNothing) {
  struct Case {
    std::function<void(BuildInputs&)> set;
    std::string error;
  };
  // The lengths are given because a string built from a plain literal stops at the first NUL:
  // "Demo\0App" is 4 + 1 + 3 = 8 characters.
  const std::vector<Case> cases = {
      {[](BuildInputs& in) { in.app_name = std::string("Demo\0App", 8); },
       "The app name holds a NUL character, which a build script cannot hold"},
      {[](BuildInputs& in) { in.signing_identity = std::string("x\0", 2); },
       "The signing identity holds a NUL character, which a build script cannot hold"},
      {[](BuildInputs& in) { in.provisioning_profile = std::string("\0", 1); },
       "The provisioning profile holds a NUL character, which a build script cannot hold"},
      {[](BuildInputs& in) {
         // The literal is split because \x takes every hex digit that follows: "\x01App" would be
         // read as the character 0x1A and then "pp".
         in.app_name =
             "Demo\x01"
             "App";
       },
       "The app name cannot go into AndroidManifest.xml: it holds the control character U+0001, "
       "which an XML "
       "file cannot hold"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("Dioxus.toml", "");
    const std::string kept =
        "#!/bin/bash\n# Written by Marquelind before each build\necho earlier\n";
    // The old script carries the mark, so a valid run would replace it. Finding it unchanged shows
    // that the values are checked before the first write.
    dir.write("build_apk.sh", kept);
    BuildInputs in = sample_inputs(dir.path());
    c.set(in);
    EXPECT_EQ(write_build_scripts(in).error(), c.error);
    EXPECT_EQ(slurp(dir / "build_apk.sh"), kept);
    for (std::string_view name : {kIosScript, kReleaseScript, kAndroidScript}) {
      EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
  }
}

// A line break or tab in the name (a cloned file may hold one) stays inside its
// quoted word and reaches the manifest as character references.
TEST(ComposeBuildScripts, LineBreaksInTheNameStayInTheirWord) {
  TempDir dir;
  dir.write("Dioxus.toml", "");
  BuildInputs in = sample_inputs(dir.path());
  in.app_name = "Two\nlines\tand\r";
  ASSERT_EQ(write_build_scripts(in)->size(), 4u);
  for (std::string_view name : kBuildScriptNames) expect_valid_bash(dir / name);
  EXPECT_EQ(shell_value(dir / "build_apk.sh", "APP_NAME"), in.app_name);
  // The label is set by a sed replacement, so each & needs a backslash or sed would insert the
  // matched text. The numbers are the character codes: 10 for line feed, 9 for tab, 13 for
  // carriage return. Written literally in an XML attribute, these would be read as spaces.
  EXPECT_NE(slurp(dir / "build_apk.sh").find("android:label=\"Two\\&#10;lines\\&#9;and\\&#13;\"/g"),
            std::string::npos);
}

TEST(ComposeBuildScripts, ValuesThatLookLikeTemplateMarksStayText) {
  TempDir dir;
  dir.write("Dioxus.toml", "");
  BuildInputs in = sample_inputs(dir.path());
  // A value is filled in once: a mark inside it is not filled again.
  in.app_name = "@@ICON_FUNCTION@@ @@LABEL_SED@@";
  in.signing_identity = "@@CONTENTS_JSON@@";
  in.android_package = "@@NDK_LOOKUP@@";
  ASSERT_EQ(write_build_scripts(in)->size(), 4u);
  for (std::string_view name : kBuildScriptNames) expect_valid_bash(dir / name);
  // Valid bash is not enough here: a mark replaced by other text could still parse, so the values
  // are read back and compared.
  EXPECT_EQ(shell_value(dir / "build_apk.sh", "APP_NAME"), in.app_name);
  EXPECT_EQ(shell_value(dir / "build_ios_distribution.sh", "APP_NAME"), in.app_name);
  EXPECT_EQ(shell_value(dir / "build_ios_distribution.sh", "IDENTITY"), in.signing_identity);
  EXPECT_EQ(shell_value(dir / "build_android_release.sh", "NEW_PACKAGE"), in.android_package);
}

// Without care zip would take "-x Notes.ipa" for its option -x instead of the archive to create.
TEST(ComposeBuildScripts, IpaOfAnAppNameStartingWithADashIsStillAFile) {
  TempDir dir;
  dir.write("Dioxus.toml", "");
  BuildInputs in = sample_inputs(dir.path());
  in.app_name = "-x Notes";
  ASSERT_EQ(write_build_scripts(in)->size(), 4u);
  // The packaging lines of the iOS script, run on a stand-in Payload folder.
  std::string packaging = "set -e\nIPA_NAME=" + shell_quote(in.app_name) + "\nOUTPUT_DIR=out\n";
  const std::string script = slurp(dir / "build_ios_distribution.sh");
  for (std::string_view line : split_lines(script)) {
    // Picks the script's lines that contain "zip " and runs just those. They can use only the two
    // variables set above, so a zip command that needs another variable or spans several lines
    // would have to be set up here too.
    if (line.find("zip ") != std::string_view::npos) packaging += std::string(line) + "\n";
  }
  dir.write("out/Payload/Notes.app/Info.plist", "plist");
  platform::ProcessSpec spec{{"bash", "-c", packaging}};
  // OUTPUT_DIR is the relative path "out", which must resolve inside the temporary folder.
  spec.cwd = dir.path();
  auto r = platform::run_process(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->status.success()) << r->err;
  // Checks the file itself, since a zip that took the name for an option might write its archive
  // somewhere else.
  EXPECT_TRUE(fs::is_regular_file(dir / "out/-x Notes.ipa"));
}

}  // namespace
}  // namespace mq
