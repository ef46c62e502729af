// The screenshot and logo pickers through the headless host's scripted file
// dialog, over a temporary project, checking the project file and the files on disk.
#include "src/workspace/ws/image_pickers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "src/core/civil_time.h"
#include "src/project/project_file.h"
#include "tests/support/workspace_fixture.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// What the pickers look at: the first bytes of a PNG and of a JPEG.
const std::string kPng = "\x89PNG\r\n\x1a\n";
// The JPEG start bytes, written out without an image behind them; the pickers accept a file on its
// leading bytes alone, so the tests can add any text after them.
const std::string kJpeg = "\xFF\xD8\xFF\xE0";

// Each test scripts the dialog's answer, calls a picker and settles, then looks at the saved
// project and the folder. Files to pick are made in a second temporary folder, outside the
// project.
class ImagePickers : public test::WorkspaceTest {
 protected:
  // The paths are captured by value, so the same answer is given to every later dialog until
  // answer() is called again.
  void answer(Strings paths) {
    host().set_dialog_responder([paths](const ui::FileDialog&) { return paths; });
  }
  std::string file_bytes() { return test::slurp(project_state_path(folder())); }
  // Sorted because directory_iterator promises no order. It throws when the assets folder does not
  // exist, so call it only after something has been put there.
  Strings assets_names() {
    Strings names;
    for (const auto& e : fs::directory_iterator(folder() / "assets")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir outside_;
};

// No responder is set, so both dialogs count as cancelled. Comparing the raw bytes of the project
// file would also catch a needless save that altered its text.
TEST_F(ImagePickers, CancelledDialogsChangeNothing) {
  write_project(ProjectState{});
  mount();
  const std::string before = file_bytes();
  ws().add_screenshots();
  ws().choose_logo();
  host().settle();
  EXPECT_EQ(file_bytes(), before);
  // Both dialogs must have been opened, in the order of the calls; otherwise an unchanged file
  // would prove nothing.
  ASSERT_EQ(host().dialogs().size(), 2u);
  const ui::FileDialog& shots = host().dialogs()[0];
  EXPECT_EQ(shots.kind, ui::FileDialog::Kind::OpenFiles);
  EXPECT_EQ(shots.title, "");  // the system's own title
  EXPECT_EQ(shots.filter_name, "Images");
  EXPECT_EQ(shots.extensions, (Strings{"png", "jpg", "jpeg"}));
  const ui::FileDialog& logo = host().dialogs()[1];
  EXPECT_EQ(logo.kind, ui::FileDialog::Kind::OpenFile);
  EXPECT_EQ(logo.title, "Choose App Logo");
  EXPECT_EQ(logo.extensions, (Strings{"png", "jpg", "jpeg"}));
}

TEST_F(ImagePickers, NewScreenshotsFollowTheListedOnesWithACaptionEach) {
  const std::string one = outside_.write("shots/1.png", kPng).string();
  const std::string two = outside_.write("shots/2.png", kPng).string();
  const std::string three = outside_.write("shots/3.png", kPng).string();
  const std::string four = outside_.write("shots/4.jpg", kJpeg).string();
  const std::string h = outside_.write("shots/h.png", kPng).string();
  ProjectState project;
  project.locales = {"en-US", "fr-FR"};
  project.locale_sources["fr-FR"] = {one, two};
  // Captions belong to screenshots by position, so the lists start at equal length, two and two.
  project.locale_texts["fr-FR"] = {{"One", "first"}, {"Two", "second"}};
  write_project(project);
  mount();
  ws().current_language.set("fr-FR");
  // The doubled slash makes a different string for the same file, so a plain text comparison would
  // list it twice.
  const std::string two_again = outside_.path().string() + "/shots//2.png";
  answer({three, two_again, four});  // one already listed, spelt differently
  ws().add_screenshots();
  host().settle();
  const ProjectState saved = read_project();
  // Of the three picked files, the one already listed is dropped and the other two go to the end
  // in the order picked: 2 + 3 - 1 = 4.
  EXPECT_EQ(saved.locale_sources.at("fr-FR"), (Strings{one, two, three, four}));
  // Each added image brings one empty caption pair, so the captions grow from 2 to 4 and the
  // earlier texts stay with their own images.
  EXPECT_EQ(saved.locale_texts.at("fr-FR"),
            (std::vector<CaptionPair>{{"One", "first"}, {"Two", "second"}, {"", ""}, {"", ""}}));
  EXPECT_EQ(ws().save_problem.peek(), std::nullopt);

  // A language without an entry gets one.
  ws().current_language.set("hi");
  answer({h});
  ws().add_screenshots();
  host().settle();
  // The map had no key for this language, so the picker must create both the image list and its
  // caption list, with one item each.
  EXPECT_EQ(read_project().locale_sources.at("hi"), Strings{h});
  EXPECT_EQ(read_project().locale_texts.at("hi").size(), 1u);
}

// A chosen file that is no readable PNG or JPEG is refused at the pick, by name;
// the images chosen with it are still added.
TEST_F(ImagePickers, PickedFilesThatAreNoImagesAreRefusedByName) {
  const std::string good = outside_.write("good.png", kPng + "rest").string();
  // Named .png but holding text: the file is judged by its content and not by its extension. The
  // GIF has a proper signature of its own, yet is not one of the two accepted formats.
  const std::string text = outside_.write("notes.png", "just some text").string();
  const std::string gif = outside_.write("anim.gif", "GIF89a").string();
  // This path is never written, which covers a file that vanishes between the pick and the read.
  const std::string gone = (outside_ / "gone.jpg").string();
  ProjectState project;
  project.locales = {"en-US"};
  write_project(project);
  mount();
  ws().current_language.set("en-US");

  // The good file stands between refused ones, so stopping at the first refusal would lose it.
  answer({text, good, gif, gone});
  ws().add_screenshots();
  host().settle();
  EXPECT_EQ(read_project().locale_sources.at("en-US"), Strings{good});
  const std::optional<std::string> problem = ws().save_problem.peek();
  ASSERT_TRUE(problem);
  // One message names all the refused files, and only the first carries the "Not added:" prefix,
  // so each part is searched for separately.
  EXPECT_NE(problem->find("Not added: notes.png is not a PNG or JPEG image"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("anim.gif is not a PNG or JPEG image"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("gone.jpg could not be read"), std::string::npos) << *problem;

  // Only refused files: the project file stays as it was.
  const std::string before = file_bytes();
  answer({text});
  ws().add_screenshots();
  host().settle();
  EXPECT_EQ(file_bytes(), before);
  // An exact match shows that the message belongs to this pick alone: the names from the pick
  // before are gone.
  EXPECT_EQ(ws().save_problem.peek(), "Not added: notes.png is not a PNG or JPEG image.");

  // A logo that is no image is neither copied nor recorded.
  answer({text});
  ws().choose_logo();
  host().settle();
  EXPECT_EQ(file_bytes(), before);
  EXPECT_FALSE(fs::exists(folder() / "assets" / "notes.png"));
  EXPECT_EQ(ws().save_problem.peek(), "Not added: notes.png is not a PNG or JPEG image.");
}

TEST_F(ImagePickers, ALogoFromOutsideIsCopiedIntoAssets) {
  write_project(ProjectState{});
  // The source keeps its own folder, brand, outside the project; only its file name is carried
  // over to assets. The source must still hold its bytes afterwards, so the logo is copied and not
  // moved.
  const fs::path source = outside_.write("brand/logo.png", kPng + "logo bytes");
  mount();
  answer({source.string()});
  ws().choose_logo();
  host().settle();
  const fs::path dest = folder() / "assets" / "logo.png";
  EXPECT_EQ(read_project().logo_path, dest.string());
  EXPECT_EQ(test::slurp(dest), kPng + "logo bytes");
  EXPECT_EQ(test::slurp(source), kPng + "logo bytes");
}

// Picking a file that already is where a copy would go must not copy it onto itself, which could
// empty it or set a second copy aside.
TEST_F(ImagePickers, ALogoAlreadyInAssetsKeepsItsPathAndBytes) {
  const fs::path inside = project_dir().write("assets/icon.png", kPng + "the project's icon");
  struct stat before {};
  ASSERT_EQ(::stat(inside.c_str(), &before), 0);
  write_project(ProjectState{});
  mount();
  answer({inside.string()});
  ws().choose_logo();
  host().settle();
  EXPECT_EQ(read_project().logo_path, inside.string());
  EXPECT_EQ(test::slurp(inside), kPng + "the project's icon");
  EXPECT_EQ(assets_names(), Strings{"icon.png"});
  struct stat after {};
  ASSERT_EQ(::stat(inside.c_str(), &after), 0);
  // Equal bytes alone would not show a rewrite. A new file renamed over the old one would have
  // another inode number.
  EXPECT_EQ(after.st_ino, before.st_ino);  // not even rewritten in place of itself
}

TEST_F(ImagePickers, AnotherFileOfTheSameNameIsKeptBesideTheCopy) {
  project_dir().write("assets/icon.png", kPng + "the project's own icon");
  write_project(ProjectState{});  // no logo recorded: the file is not the current logo
  const fs::path source = outside_.write("icon.png", kPng + "a new icon");
  // Fixes the time that goes into the name of the file set aside: hour 18, minute 30 and second 5
  // become 183005, with the zero kept. The clock has to stay in scope until the logo has been
  // chosen.
  ScopedClock clock(unix_from_civil(CivilTime{{2026, 12, 24}, 18, 30, 5}));
  mount();
  answer({source.string()});
  ws().choose_logo();
  host().settle();
  // The new logo takes the plain name, and the file that was there gets the longer one, with its
  // bytes unchanged.
  EXPECT_EQ(read_project().logo_path, (folder() / "assets" / "icon.png").string());
  EXPECT_EQ(test::slurp(folder() / "assets" / "icon.png"), kPng + "a new icon");
  EXPECT_EQ(assets_names(), (Strings{"icon.png", "icon.replaced-20261224-183005.png"}));
  EXPECT_EQ(test::slurp(folder() / "assets" / "icon.replaced-20261224-183005.png"), kPng + "the project's own icon");
}

TEST_F(ImagePickers, TheCurrentLogoIsReplacedWithoutACopyAside) {
  const fs::path dest = project_dir().write("assets/icon.png", kPng + "the old logo");
  ProjectState project;
  // This is the only difference from the test before: the file in the way is recorded as the
  // current logo, so it is overwritten and no second file appears in assets.
  project.logo_path = dest.string();
  write_project(project);
  const fs::path source = outside_.write("icon.png", kPng + "the new logo");
  mount();
  answer({source.string()});
  ws().choose_logo();
  host().settle();
  EXPECT_EQ(test::slurp(dest), kPng + "the new logo");
  EXPECT_EQ(assets_names(), Strings{"icon.png"});
}

TEST_F(ImagePickers, AnAssetsLinkLeadingOutsideTheProjectGetsNothing) {
  const test::TempDir elsewhere;
  // The link takes the place of the assets folder, so it must be made before anything creates a
  // real one. A copy written through it would land outside the project.
  fs::create_directory_symlink(elsewhere.path(), folder() / "assets");
  write_project(ProjectState{});
  const fs::path source = outside_.write("logo.png", kPng + "logo bytes");
  mount();
  answer({source.string()});
  ws().choose_logo();
  host().settle();
  EXPECT_EQ(read_project().logo_path, source.string());  // recorded where it is
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// The file does not exist, so there are no leading bytes to judge. The pick must leave the project
// file as it was, put nothing in assets and name the file in the problem.
TEST_F(ImagePickers, AnUnreadableLogoIsRefusedByName) {
  write_project(ProjectState{});
  const fs::path missing = outside_ / "gone.png";
  mount();
  // Taken after mounting, so that only what the pick itself writes can make a difference.
  const std::string before = file_bytes();
  answer({missing.string()});
  ws().choose_logo();
  host().settle();
  EXPECT_EQ(file_bytes(), before);
  EXPECT_FALSE(fs::exists(folder() / "assets" / "gone.png"));
  ASSERT_TRUE(ws().save_problem.peek());
  // Only the start is compared, because the rest of the message may give the reason for the failed
  // read.
  EXPECT_TRUE(ws().save_problem.peek()->starts_with("Not added: gone.png could not be read"));
}

}  // namespace
}  // namespace mq
