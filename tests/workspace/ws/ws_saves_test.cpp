// The window's saves against a file that other editors change, that cannot be
// written, or that cannot be read; and the source scans that must not hold up the
// page.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/core/files.h"
#include "src/project/project_file.h"
#include "src/project/project_lock.h"
#include "tests/support/workspace_fixture.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) { return read_utf8_file(path).value_or("<missing>"); }

class WsSaves : public test::WorkspaceTest {
 protected:
  // What an MCP tool does: load, change and save under the project's lock.
  void other_editor(const std::function<void(ProjectState&)>& change) const {
    auto lock = ProjectLock::acquire(folder());
    ASSERT_TRUE(lock.ok());
    ProjectState state = load_project_state(folder());
    change(state);
    ASSERT_TRUE(save_project_state(folder(), state).ok());
  }

  std::string card_text(std::string_view selector) {
    const ui::DomNode* card = host().find(selector);
    return card ? card->text() : std::string();
  }

  fs::path project_file() const { return folder() / kProjectFileName; }
};

TEST_F(WsSaves, EditsOfAnotherEditorBetweenTheWindowsOwnAreKept) {
  write_project(test::android_project());
  mount_project_view();
  for (int i = 0; i < 5; ++i) {
    other_editor([i](ProjectState& s) { s.locale_sources["en-US"].push_back(fmt::format("/shots/{}.png", i)); });
    ws().set_text_field(&ProjectState::app_name, fmt::format("Harbour {}", i));
    host().settle();
  }
  const ProjectState saved = read_project();
  EXPECT_EQ(saved.app_name, "Harbour 4");
  EXPECT_EQ(saved.locale_sources.at("en-US").size(), 5u);
  // The window shows what the file holds, the other editor's adds among it.
  EXPECT_EQ(ws().project.peek(), saved);
  EXPECT_FALSE(host().find(".save-problem"));
}

TEST_F(WsSaves, ASaveThatCannotBeMadeShowsWhyKeepsTheEditAndSavesItLater) {
  write_project(test::android_project());
  mount_project_view();
  // A clone may hold the project file as a link out of the folder.
  test::TempDir outside;
  const std::string elsewhere = *project_state_to_json(test::android_project());
  const fs::path target = outside.write("elsewhere.json", elsewhere);
  const std::string kept = file_bytes(project_file());
  fs::remove(project_file());
  fs::create_symlink(target, project_file());

  ws().set_text_field(&ProjectState::app_name, "Typed while refused");
  host().settle();
  EXPECT_EQ(file_bytes(target), elsewhere);
  EXPECT_NE(card_text(".save-problem").find("Not saved:"), std::string::npos) << host().html();
  EXPECT_NE(card_text(".save-problem").find("leads outside the project folder"), std::string::npos);
  EXPECT_EQ(ws().project.peek().app_name, "Typed while refused");  // the field keeps the text

  // Once the file is a file again, the next edit saves both.
  fs::remove(project_file());
  project_dir().write(std::string(kProjectFileName), kept);
  ws().set_text_field(&ProjectState::project_slug, "typed-later");
  host().settle();
  EXPECT_EQ(read_project().app_name, "Typed while refused");
  EXPECT_EQ(read_project().project_slug, "typed-later");
  EXPECT_FALSE(host().find(".save-problem"));
}

TEST_F(WsSaves, ATextPastItsCapIsRefusedWithNothingWritten) {
  struct Case {
    std::string name;
    std::function<void(const Ws&)> edit;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"an app name of 256 characters",
       [](const Ws& ws) { ws.set_text_field(&ProjectState::app_name, std::string(256, 'n')); },
       "The app name is 256 characters long; it may have at most 255"},
      {"a caption past 64 KiB",
       [](const Ws& ws) { ws.set_caption_title("en-US", 0, std::string((64 << 10) + 1, 'c')); },
       "a text field holds at most 64 KiB"},
      {"a store text past 64 KiB",
       [](const Ws& ws) {
         ws.set_store_text_field("en-US", &StoreText::description, std::string(70000, 'd'));
       },
       "a text field holds at most 64 KiB"},
      {"an app name with a control character",
       [](const Ws& ws) {
         ws.set_text_field(&ProjectState::app_name,
                           "Demo\x01"
                           "App");
       },
       "Not saved: The app name may not hold a line break, tab or other control character"},
      {"a key alias with a line break", [](const Ws& ws) { ws.set_android_key_alias("up\nload"); },
       "Not saved: The key alias may not hold a line break, tab or other control character"},
  };
  write_project(test::android_project());
  mount_project_view();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = file_bytes(project_file());
    const ProjectState shown = ws().project.peek();
    c.edit(ws());
    host().settle();
    EXPECT_EQ(file_bytes(project_file()), before);
    EXPECT_EQ(ws().project.peek(), shown);
    EXPECT_NE(card_text(".save-problem").find(c.says), std::string::npos) << card_text(".save-problem");
  }
  // An app name of 255 characters (of two bytes each) fits.
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += "\u00e9";
  ws().set_text_field(&ProjectState::app_name, longest);
  host().settle();
  EXPECT_EQ(read_project().app_name, longest);
  EXPECT_FALSE(host().find(".save-problem"));
}

TEST_F(WsSaves, AnUnreadableFileIsNamedAndNothingIsSavedOverItUntilStartedAfresh) {
  const std::string broken = "{ \"app_name\": \"Harbour\", ";
  project_dir().write(std::string(kProjectFileName), broken);
  mount_project_view();
  const std::string card = card_text(".unreadable-file");
  EXPECT_EQ(card.rfind(path_text(project_file()) + " could not be read: ", 0), 0u) << card;
  EXPECT_NE(card.find(" \u2014 nothing will be saved over it"), std::string::npos);

  ws().set_text_field(&ProjectState::app_name, "Typed");
  host().settle();
  EXPECT_EQ(file_bytes(project_file()), broken);
  EXPECT_EQ(ws().project.peek().app_name, "Typed");
  for (const auto& entry : fs::directory_iterator(folder())) {
    EXPECT_EQ(entry.path().filename().string().find(".unreadable-"), std::string::npos) << entry.path();
  }

  ASSERT_TRUE(host().click(".unreadable-file button"));
  EXPECT_EQ(read_project().app_name, "Typed");
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(folder())) {
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos) {
      aside.push_back(file_bytes(entry.path()));
    }
  }
  EXPECT_EQ(aside, std::vector<std::string>{broken});
  EXPECT_FALSE(host().find(".unreadable-file"));
}

TEST_F(WsSaves, AFileBrokenWhileOpenStopsTheSavesUntilItIsReadableAgain) {
  write_project(test::android_project());
  mount_project_view();
  const std::string broken = "not json";
  host().advance(std::chrono::seconds(1));
  project_dir().write(std::string(kProjectFileName), broken);
  host().advance(std::chrono::seconds(2));
  EXPECT_TRUE(host().find(".unreadable-file"));
  ws().set_text_field(&ProjectState::app_name, "Typed");
  host().settle();
  EXPECT_EQ(file_bytes(project_file()), broken);

  ProjectState mended = test::android_project();
  mended.app_name = "Mended";
  host().advance(std::chrono::seconds(1));
  project_dir().write(std::string(kProjectFileName), *project_state_to_json(mended));  // an editor mends it
  host().advance(std::chrono::seconds(2));
  EXPECT_FALSE(host().find(".unreadable-file"));
  EXPECT_EQ(ws().project.peek().app_name, "Mended");
}

// The package scan walks the whole source tree. Here it waits for the test on the
// name "com.example.slow", so the test sees what the page does meanwhile.
class PackageScanOffTheUiThread : public test::WorkspaceTest {
 protected:
  PackageScanOffTheUiThread() {
    services().checks.package_findings = [gate = gate_, seen = seen_](const fs::path&, std::string_view package) {
      {
        std::lock_guard lock(seen->mutex);
        seen->threads.push_back(std::this_thread::get_id());
      }
      if (package == "com.example.slow") gate->get_future().wait();
      return std::vector<PackageMismatch>{{fs::path("src/main.rs"), 1, std::string(package)}};
    };
  }
  struct Seen {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
  };
  std::shared_ptr<std::promise<void>> gate_ = std::make_shared<std::promise<void>>();
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

TEST_F(PackageScanOffTheUiThread, AKeystrokeNeverWaitsAndTheNewestNameWins) {
  write_project(test::android_project());
  mount_project_view();
  ASSERT_EQ(ws().package_findings.peek().size(), 1u);
  EXPECT_EQ(ws().package_findings.peek()[0].found, "com.example.harbour");

  ws().set_text_field(&ProjectState::android_bundle_id, "com.example.slow");
  host().executor().run_ready();  // the slow scan starts and waits on the pool
  ws().set_text_field(&ProjectState::android_bundle_id, "com.example.fast");
  host().executor().run_ready();
  // The page has taken the second keystroke and rendered it while the first scan
  // still runs, showing the last result it had (the second scan may be in already).
  const ui::DomNode* field = host().find("input[placeholder=\"com.company.app\"]");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->attr("value"), "com.example.fast");
  ASSERT_EQ(ws().package_findings.peek().size(), 1u);
  EXPECT_NE(ws().package_findings.peek()[0].found, "com.example.slow");

  gate_->set_value();
  host().settle();
  ASSERT_EQ(ws().package_findings.peek().size(), 1u);
  EXPECT_EQ(ws().package_findings.peek()[0].found, "com.example.fast");  // the superseded run is dropped
  std::lock_guard lock(seen_->mutex);
  for (const std::thread::id& id : seen_->threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace mq
