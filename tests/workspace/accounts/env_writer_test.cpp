#include "src/workspace/accounts/env_writer.h"

#include <gtest/gtest.h>

#include "src/workspace/mod/env_files.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

using test::slurp;
using test::TempDir;
namespace fs = std::filesystem;

TEST(EnvWriter, LineDefinesKeyTable) {
  struct Case {
    std::string_view line;
    bool defines;
  };
  const Case cases[] = {
      {"KEY=value", true},
      {"  KEY = value", true},
      {"\texport KEY=value # note", true},
      {"export  KEY=value", true},  // the name before "=" is trimmed
      {"KEY=", true},
      {"#KEY=value", false},
      {"export #KEY=value", false},
      {"KEYS=value", false},
      {"key=value", false},
      {"KEY value", false},
      {"export\tKEY=value", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(line_defines_key(c.line, "KEY"), c.defines) << c.line;
}

TEST(EnvWriter, QuotedValuesReadBackExactly) {
  struct Case {
    std::string_view value, written;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"C:\\keys\\AuthKey.p8", "C:\\keys\\AuthKey.p8"},
      {"/home/me/My Keys/AuthKey.p8", "\"/home/me/My Keys/AuthKey.p8\""},
      {"a#b", "\"a#b\""},
      {"say \"hi\" now", "\"say \"hi\" now\""},
      {"\"quoted\"", "'\"quoted\"'"},
      {" lead", "\" lead\""},
      {"trail\t", "\"trail\t\""},
      {"no\u00a0break", "\"no\u00a0break\""},
      {"", ""},
      {"it's", "it's"},
      {"$HOME/x", "$HOME/x"},
      {"a=b", "a=b"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto quoted = env_quote("KEY", c.value);
    ASSERT_TRUE(quoted.ok()) << c.value;
    EXPECT_EQ(*quoted, c.written);
    // The project's own reader gives the value back unchanged.
    const auto file = dir.write(".env", "KEY=" + *quoted + "\n");
    EXPECT_EQ(parse_env_file(file).at("KEY"), c.value) << c.value;
  }
}

TEST(EnvWriter, ValuesThatCannotBeKeptAreRefused) {
  for (std::string_view value : {"line\nbreak", "carriage\rreturn", "'single", "single'"}) {
    auto quoted = env_quote("GOOGLE_PLAY_JSON_KEY", value);
    ASSERT_FALSE(quoted.ok()) << value;
    EXPECT_NE(quoted.error().find("GOOGLE_PLAY_JSON_KEY"), std::string::npos);
  }
  EXPECT_EQ(env_quote("K", "a\nb").error(),
            "The value for K holds a line break, which a .env file cannot keep.");
}

// The reader takes a file that is not UTF-8 text as empty, so one such value would
// hide every other setting of the file and make the next save refuse it.
TEST(EnvWriter, ValuesThatAreNotUtf8AreRefusedAndTheFileStaysReadable) {
  const std::string path_bytes = "/keys/caf\xe9/AuthKey.p8";
  auto quoted = env_quote("APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", path_bytes);
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error(),
            "The value for APP_STORE_CONNECT_API_KEY_KEY_FILEPATH is not UTF-8 text, which a .env "
            "file cannot keep.");

  TempDir project;
  project.write(".env", "GOOGLE_PLAY_JSON_KEY=/k/play.json\n");
  ASSERT_FALSE(
      upsert_project_env(project.path(), {{"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", path_bytes}})
          .ok());
  EXPECT_EQ(slurp(project / ".env"), "GOOGLE_PLAY_JSON_KEY=/k/play.json\n");
  EXPECT_EQ(parse_env_file(project / ".env").at("GOOGLE_PLAY_JSON_KEY"), "/k/play.json");
}

TEST(EnvWriter, UpsertTextTable) {
  struct Case {
    const char* what;
    std::string_view text, out;
  };
  const Case cases[] = {
      {"empty", "", "K=new\n"},
      {"export prefix and comment are replaced", "A=1\n  export K=old # mine\nB=2",
       "A=1\nK=new\nB=2\n"},
      {"a commented key stays and one is added", "# K=old\nA=1\n", "# K=old\nA=1\nK=new\n"},
      {"the first of two changes and the later one goes", "K=1\nA=1\nK=2\n", "K=new\nA=1\n"},
      {"CRLF becomes LF, blank lines stay", "A=1\r\n\r\nK=2\r\n", "A=1\n\nK=new\n"},
      {"a longer name is another key", "KEY=1\n", "KEY=1\nK=new\n"},
  };
  for (const auto& c : cases) {
    auto out = upsert_env_text(c.text, "K", "new");
    ASSERT_TRUE(out.ok()) << c.what;
    EXPECT_EQ(*out, c.out) << c.what;
  }
}

TEST(EnvWriter, NewProjectGetsEnvAndGitignore) {
  TempDir project;
  ASSERT_TRUE(upsert_project_env(project.path(),
                                 {{"APP_STORE_CONNECT_API_KEY_KEY_ID", "ABC123"},
                                  {"APP_STORE_CONNECT_API_KEY_ISSUER_ID", "69a6de7e-0000"},
                                  {"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", "/keys/My Key.p8"}})
                  .ok());
  EXPECT_EQ(slurp(project / ".env"),
            "APP_STORE_CONNECT_API_KEY_KEY_ID=ABC123\n"
            "APP_STORE_CONNECT_API_KEY_ISSUER_ID=69a6de7e-0000\n"
            "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=\"/keys/My Key.p8\"\n");
  EXPECT_EQ(slurp(project / ".gitignore"), ".env\n");
  EXPECT_FALSE(fs::exists(project / "fastlane"));
}

TEST(EnvWriter, FastlaneFileGetsOnlyTheKeysItDefines) {
  TempDir project;
  project.write("fastlane/.env", "GOOGLE_PLAY_JSON_KEY=old.json\r\nOTHER=1\r\n");
  ASSERT_TRUE(upsert_project_env(project.path(), {{"GOOGLE_PLAY_JSON_KEY", "/k/new.json"},
                                                  {"APP_STORE_CONNECT_API_KEY_KEY_ID", "K1"}})
                  .ok());
  EXPECT_EQ(slurp(project / "fastlane/.env"), "GOOGLE_PLAY_JSON_KEY=/k/new.json\nOTHER=1\n");
  EXPECT_EQ(slurp(project / ".env"), "APP_STORE_CONNECT_API_KEY_KEY_ID=K1\n");

  TempDir second;
  second.write("fastlane/.env", "OTHER=1\r\n");
  second.write(".env", "# settings\r\nA=1");
  ASSERT_TRUE(upsert_project_env(second.path(), {{"GOOGLE_PLAY_JSON_KEY", "k.json"}}).ok());
  EXPECT_EQ(slurp(second / "fastlane/.env"), "OTHER=1\n");
  EXPECT_EQ(slurp(second / ".env"), "# settings\nA=1\nGOOGLE_PLAY_JSON_KEY=k.json\n");

  TempDir third;
  third.write("fastlane/.env", "GOOGLE_PLAY_JSON_KEY=old\n");
  ASSERT_TRUE(upsert_project_env(third.path(), {{"GOOGLE_PLAY_JSON_KEY", "new"}}).ok());
  EXPECT_TRUE(fs::exists(third / ".env"));
  EXPECT_EQ(slurp(third / ".env"), "");
}

TEST(EnvWriter, GitignoreVariants) {
  struct Case {
    std::string_view before, after;
  };
  const Case cases[] = {
      {"*.env\n", "*.env\n"},
      {".env*", ".env*"},
      {"  /.env  \n", "  /.env  \n"},
      {"target\n**/.env\n", "target\n**/.env\n"},
      {".env.local\n", ".env.local\n.env\n"},
      {"# .env\n", "# .env\n.env\n"},
      {"node_modules", "node_modules\n.env\n"},
      {"", ".env\n"},
  };
  for (const auto& c : cases) {
    TempDir project;
    project.write(".gitignore", c.before);
    ASSERT_TRUE(upsert_project_env(project.path(), {{"K", "v"}}).ok());
    EXPECT_EQ(slurp(project / ".gitignore"), c.after) << c.before;
  }
}

TEST(EnvWriter, NothingIsWrittenOverUnreadableFilesOrForRefusedValues) {
  TempDir project;
  ASSERT_FALSE(upsert_project_env(project.path(), {{"A", "fine"}, {"B", "two\nlines"}}).ok());
  EXPECT_FALSE(fs::exists(project / ".env"));
  EXPECT_FALSE(fs::exists(project / ".gitignore"));

  project.write(".env", "A=\xff\xfe\n");
  auto bad_env = upsert_project_env(project.path(), {{"A", "1"}});
  ASSERT_FALSE(bad_env.ok());
  EXPECT_EQ(bad_env.error(), (project / ".env").string() + ": the file is not UTF-8 text");
  EXPECT_EQ(slurp(project / ".env"), "A=\xff\xfe\n");

  project.write(".env", "A=0\n");
  project.write(".gitignore", "\xc3(\n");
  auto bad_ignore = upsert_project_env(project.path(), {{"A", "1"}});
  ASSERT_FALSE(bad_ignore.ok());
  EXPECT_EQ(slurp(project / ".env"), "A=0\n");
  EXPECT_EQ(slurp(project / ".gitignore"), "\xc3(\n");

  auto missing = upsert_project_env(project / "no-such-folder", {{"A", "1"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with((project / "no-such-folder/.env").string() + ": "))
      << missing.error();
}

TEST(EnvWriter, EnvValuePrecedence) {
  test::ScopedEnv set("MQ_TEST_SETTING", "from-environment");
  test::ScopedEnv empty("MQ_TEST_EMPTY", "");
  test::ScopedEnv unset("MQ_TEST_UNSET", std::nullopt);
  struct Case {
    EnvMap map;
    std::string_view key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {{{"MQ_TEST_SETTING", "from-file"}}, "MQ_TEST_SETTING", "from-file"},
      {{{"MQ_TEST_SETTING", ""}}, "MQ_TEST_SETTING", std::nullopt},
      {{}, "MQ_TEST_SETTING", "from-environment"},
      {{}, "MQ_TEST_EMPTY", std::nullopt},
      {{}, "MQ_TEST_UNSET", std::nullopt},
      {{{"MQ_TEST_UNSET", " spaced "}}, "MQ_TEST_UNSET", " spaced "},
  };
  for (const auto& c : cases) EXPECT_EQ(env_value(c.map, c.key), c.value) << c.key;
}

}  // namespace
}  // namespace mq
