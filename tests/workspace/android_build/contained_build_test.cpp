// The real `marquelind mcp` building a Dioxus project with the fake Android
// toolchain, as a hostile clone would set it up: the build's folders linked out
// of the project, and package names that carry code. Each build fails with its
// error, and nothing outside the project (nor, for a refused package, inside it)
// is written or deleted.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "src/core/text.h"
#include "src/project/identifiers.h"
#include "src/project/project_file.h"
#include "support/mcp_process.h"
#include "workspace/android_build/fake_android.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using kit::McpJson;
using test::FakeAndroid;
using test::slurp;


// A SHA-256 over every entry below `root` (links not followed): its relative path,
// its kind, and a link's target or a file's bytes.
std::string tree_hash(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      entries[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      entries[rel] = "file:" + slurp(it->path());
    } else {
      entries[rel] = it->is_directory() ? "folder" : "other";
    }
  }
  std::string all;
  for (const auto& [path, what] : entries) all += fmt::format("{}\n{}\n{}\n", path, what.size(), what);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(all.data(), all.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

class ContainedBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    write("Dioxus.toml", "[application]\nname = \"notes\"\n");
    write("Cargo.lock", "[[package]]\nname = \"dioxus\"\nversion = \"0.7.1\"\n");
    const fs::path keystore = fake_.root() / "keys/upload.jks";
    fs::create_directories(keystore.parent_path());
    std::ofstream(keystore) << "jks";
    write(".env", fmt::format("ANDROID_KEYSTORE_PATH={}\nANDROID_KEY_ALIAS=upload\n"
                              "ANDROID_KEYSTORE_PASSWORD={}\n",
                              keystore.string(), FakeAndroid::kStorePassword));
    state_.app_name = "Notes";
    state_.project_slug = "notes";
    state_.ios_bundle_id = "dev.acme.notes";
    state_.android_bundle_id = "dev.acme.notes";
    state_.version = "1.2.0";
    state_.ios_build_number = 3;
    state_.android_version_code = 5;
    save(state_);

    // What a link out of the project would reach: a previous build's output of
    // someone else's, which a clean would delete and a repair overwrite.
    const fs::path gen = sentinel() / "dx/notes/release/android/app";
    for (const char* rel : {"app/build.gradle.kts", "app/src/main/AndroidManifest.xml",
                            "app/src/main/kotlin/dev/dioxus/main/MainActivity.kt", "gradlew"}) {
      fs::create_directories((gen / rel).parent_path());
      std::ofstream(gen / rel) << "theirs: " << rel << "\n";
    }
    std::ofstream(sentinel() / "keep.txt") << "keep\n";
  }

  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((project() / rel).parent_path());
    std::ofstream(project() / rel) << text;
  }
  void save(const ProjectState& state) const { ASSERT_TRUE(save_project_state(project(), state).ok()); }

  fs::path project() const { return fake_.project(); }
  fs::path sentinel() const { return fake_.root() / "outside"; }

  std::vector<std::string> env() const {
    return {"HOME=" + fake_.home().string(), "ANDROID_HOME=" + fake_.sdk().string(),
            "CARGO_HOME=" + (fake_.root() / "cargo").string(), "PATH=" + fake_.path_value()};
  }

  // One server run answering the calls in order.
  std::vector<McpJson> calls(const std::vector<std::pair<std::string, McpJson>>& requests) const {
    std::string input;
    int id = 0;
    for (const auto& [tool, arguments] : requests) input += test::tool_call_line(++id, tool, arguments);
    test::McpProcessRun run = test::run_mcp_process(fake_.root(), input, env());
    EXPECT_TRUE(run.exited && run.exit_code == 0) << run.exit_code;
    EXPECT_EQ(run.replies.size(), requests.size());
    return run.replies;
  }
  McpJson build(std::string_view target) const {
    auto replies = calls({{"build", McpJson{{"project", project().string()}, {"target", target}}}});
    return replies.empty() ? McpJson() : replies.front();
  }

  bool dx_ran() const {
    for (const std::string& call : fake_.calls()) {
      if (starts_with(call, "dx build") || starts_with(call, "dx bundle")) return true;
    }
    return false;
  }

  FakeAndroid fake_;
  ProjectState state_ = default_project_state();
};

TEST_F(ContainedBuild, ABuildFolderLinkedOutFailsAndTouchesNothingThere) {
  const fs::path output = project() / "target/dx/notes/release/android";
  const fs::path reached = fs::canonical(sentinel()) / "dx/notes/release/android";
  struct Case {
    std::string link;     // the project's entry made a link
    std::string target;   // what it leads to, below the sentinel tree
  };
  const Case cases[] = {
      {"target", ""},
      {"target/dx", "dx"},
      {"target/dx/notes/release/android", "dx/notes/release/android"},
  };
  const std::string before = tree_hash(sentinel());
  for (const char* kind : {"apk", "aab"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} with {} linked out", kind, c.link));
      fs::remove_all(project() / "target");
      fs::create_directories((project() / c.link).parent_path());
      fs::create_directory_symlink(sentinel() / c.target, project() / c.link);

      const McpJson reply = build(kind);
      EXPECT_TRUE(test::reply_is_error(reply)) << reply.dump();
      const std::string text = test::reply_text(reply);
      EXPECT_TRUE(starts_with(text, fmt::format("{} leads outside the project folder ({}); nothing was written",
                                                output.string(), reached.string())))
          << text;
      EXPECT_EQ(tree_hash(sentinel()), before);
      EXPECT_FALSE(dx_ran());
      EXPECT_FALSE(fs::exists(project() / "notes-debug.apk"));
      EXPECT_FALSE(fs::exists(project() / "notes_release.aab"));
    }
  }
}

TEST_F(ContainedBuild, InjectedPackageNamesAreRefusedAtSetAppAndByTheBuild) {
  const std::vector<std::string> injected = {
      "com.example.x\"; Runtime.getRuntime().exec(\"touch /tmp/owned\"); val q = \"",
      "com.example.$HOME",
      "com.example.${System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")}",
      "com.example.x\npackage evil",
      "com.exämple.notes",
      "com.example.x'",
      "\"; rm -rf ~; \"",
  };
  const std::string file_before = slurp(project_state_path(project()));
  std::vector<std::pair<std::string, McpJson>> requests;
  for (const std::string& name : injected) {
    requests.push_back({"set_app", McpJson{{"project", project().string()}, {"android_package", name}}});
  }
  const std::vector<McpJson> replies = calls(requests);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(injected[i]);
    EXPECT_TRUE(test::reply_is_error(replies[i])) << replies[i].dump();
    EXPECT_EQ(test::reply_text(replies[i]), kAndroidPackageRule);
  }
  EXPECT_EQ(slurp(project_state_path(project())), file_before);

  // The same names typed into the project file by hand: the build refuses them
  // before it writes its scripts, generates, or pastes anything.
  for (const std::string& name : injected) {
    for (const char* kind : {"apk", "aab"}) {
      SCOPED_TRACE(fmt::format("{} for {}", kind, name));
      ProjectState hostile = state_;
      hostile.android_bundle_id = name;
      save(hostile);
      const std::string project_before = tree_hash(project());
      const McpJson reply = build(kind);
      EXPECT_TRUE(test::reply_is_error(reply)) << reply.dump();
      EXPECT_EQ(test::reply_text(reply), std::string(kAndroidPackageRule) + ". Fix it in the App step.");
      EXPECT_EQ(tree_hash(project()), project_before);
      EXPECT_FALSE(dx_ran());
    }
  }
}

// With the links and the package in order, the same run builds: the cases above
// fail for their own reason, not because this rig cannot build at all.
TEST_F(ContainedBuild, TheSameRigBuildsAPlainProject) {
  const McpJson reply = build("apk");
  EXPECT_FALSE(test::reply_is_error(reply)) << reply.dump();
  EXPECT_TRUE(fs::is_regular_file(project() / "notes-debug.apk"));
  EXPECT_TRUE(dx_ran());
}

}  // namespace
}  // namespace mq
