// The picker starters: tasks of the workspace's scope, with what they pick for
// fixed at the call.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/workspace_fixture.h"
#include "ui/async.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

struct Picked {
  std::vector<std::string> languages;
  int logos = 0;
};

// Stands in for the file dialog: answers a second after it opens.
ui::Task<Status> pick_later(ProjectEditor edit, fs::path, std::string language, std::shared_ptr<Picked> picked) {
  co_await ui::sleep(std::chrono::seconds(1));
  // Reached only if the task is still alive after the wait, so an entry here means the picker ran
  // to its end.
  picked->languages.push_back(language);
  (void)edit([language](ProjectState& s) { s.locale_sources[language].push_back("shot.png"); });
  co_return Status();
}

ui::Task<Status> pick_logo_later(std::shared_ptr<Picked> picked) {
  co_await ui::sleep(std::chrono::seconds(1));
  ++picked->logos;
  co_return Status();
}

class WsPickers : public test::WorkspaceTest {
 protected:
  WsPickers() {
    services().pick_screenshots = [p = picked_](ProjectEditor edit, fs::path folder, std::string language) {
      return pick_later(std::move(edit), std::move(folder), std::move(language), p);
    };
    services().pick_logo = [p = picked_](ProjectEditor, fs::path, std::optional<std::string>) {
      return pick_logo_later(p);
    };
  }
  std::shared_ptr<Picked> picked_ = std::make_shared<Picked>();
};

// The language is switched between the click and the answer, and the shot must still go to fr-FR.
TEST_F(WsPickers, ScreenshotsGoToTheLanguageOfTheClick) {
  mount();
  ws().current_language.set("fr-FR");
  ws().add_screenshots();
  ws().current_language.set("de-DE");  // switched while the dialog is open
  host().advance(std::chrono::seconds(1));
  EXPECT_EQ(picked_->languages, std::vector<std::string>{"fr-FR"});
  EXPECT_EQ(ws().project.peek().locale_sources.at("fr-FR"), std::vector<std::string>{"shot.png"});
}

TEST_F(WsPickers, APickerStillOpenWhenTheProjectIsLeftEndsWithIt) {
  mount();
  ws().choose_logo();
  leave();
  // Two seconds is past the picker's one-second wait, so a task that had survived leaving would
  // have counted a logo by now.
  host().advance(std::chrono::seconds(2));
  EXPECT_EQ(picked_->logos, 0);
}

TEST_F(WsPickers, TheDefaultPickersChangeNothingWhenTheDialogIsCancelled) {
  // Puts the real pickers back in place of the fixture's, before mounting.
  services() = default_ws_services(&store());
  mount();
  const ProjectState before = ws().project.peek();
  ws().add_screenshots();
  ws().choose_logo();
  host().settle();
  EXPECT_EQ(ws().project.peek(), before);
}

}  // namespace
}  // namespace mq
