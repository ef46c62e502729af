// No text the program shows or answers speaks of another desktop system: every
// string literal of the program's sources and its page assets, and every page of
// the project view, the connect window and the MCP tool list as they render here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-kit/src/services.h"
#include "desktop-kit/src/ui/kit_style.h"
#include "src/core/assets.h"
#include "src/core/text.h"
#include "src/app/mcp_popup.h"
#include "src/workspace/mcp/catalogue.h"
#include "tests/support/workspace_fixture.h"
#include "ui/ui.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// The words of other systems' places and tools, matched without regard to case.
constexpr std::string_view kForeignWords[] = {"this Mac", "lost Mac", "%APPDATA%", "Git for Windows",
                                              "Credential Manager", "Explorer"};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The foreign words in `text`, each with the text around it.
std::vector<std::string> foreign_words_in(std::string_view text) {
  std::vector<std::string> found;
  const std::string low = lower(text);
  for (std::string_view word : kForeignWords) {
    for (std::size_t at = low.find(lower(word)); at != std::string::npos; at = low.find(lower(word), at + 1)) {
      // Whole words only: "this machine" is not "this Mac".
      const std::size_t end = at + word.size();
      if (end < low.size() && low[end] >= 'a' && low[end] <= 'z') continue;
      const std::size_t from = at < 40 ? 0 : at - 40;
      found.push_back(std::string(word) + " in \"" + std::string(text.substr(from, word.size() + 80)) + "\"");
    }
  }
  return found;
}

// The string literals of C++ or JavaScript source, comments skipped; literals next
// to each other (split over lines) come out joined, as the compiler joins them.
std::vector<std::string> string_literals(std::string_view src) {
  std::vector<std::string> out;
  std::string current;
  bool joining = false;
  std::size_t i = 0;
  const auto flush = [&] {
    if (joining) out.push_back(current);
    current.clear();
    joining = false;
  };
  while (i < src.size()) {
    const char c = src[i];
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      i = src.find('\n', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      const std::size_t end = src.find("*/", i + 2);
      i = end == std::string_view::npos ? src.size() : end + 2;
      continue;
    }
    if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"') {
      const std::size_t open = src.find('(', i + 2);
      if (open == std::string_view::npos) break;
      const std::string close = ")" + std::string(src.substr(i + 2, open - i - 2)) + "\"";
      const std::size_t end = src.find(close, open + 1);
      const std::size_t stop = end == std::string_view::npos ? src.size() : end;
      current += src.substr(open + 1, stop - open - 1);
      joining = true;
      i = end == std::string_view::npos ? src.size() : end + close.size();
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      std::string literal;
      std::size_t j = i + 1;
      while (j < src.size() && src[j] != c) {
        if (src[j] == '\\' && j + 1 < src.size()) ++j;
        literal += src[j];
        ++j;
      }
      i = j + 1;
      if (c == '\'' && literal.size() <= 2) continue;  // a C++ character, not a text
      current += literal;
      joining = true;
      continue;
    }
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') flush();
    ++i;
  }
  flush();
  return out;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MachineWords, NoStringLiteralOfTheProgramNamesAnotherSystemsPlaces) {
  const fs::path root = fs::path(MQ_TEST_DATA_DIR).parent_path().parent_path();
  std::size_t files = 0;
  for (const char* folder : {"src", "desktop-kit", "platform", "ui", "assets"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".js" && ext != ".css") continue;
      ++files;
      const std::string text = read_all(entry.path());
      // A stylesheet's texts are all of it; its comments are the developer's.
      const std::vector<std::string> literals =
          ext == ".css" ? std::vector<std::string>{text} : string_literals(text);
      for (const std::string& literal : literals) {
        for (const std::string& hit : foreign_words_in(literal)) {
          ADD_FAILURE() << fs::relative(entry.path(), root).string() << ": " << hit;
        }
      }
    }
  }
  EXPECT_GT(files, 100u);
}

TEST(MachineWords, TheLiteralReaderJoinsSplitTextsAndSkipsComments) {
  const std::string src =
      "// this Mac in a comment\n"
      "f(\"Install Git for \"\n  \"Windows\", 'x', R\"(raw %APPDATA% text)\");\n"
      "/* lost Mac */ g(\"a\" /* between */ \"b\");";
  EXPECT_EQ(string_literals(src),
            (std::vector<std::string>{"Install Git for Windows", "raw %APPDATA% text", "ab"}));
}

// Log lines and labels start with emoji ("✅", "📂", "🎉"): every font stack of the
// page and of the kit names the emoji font, after its text fonts.
TEST(PageFonts, EveryFontStackNamesTheEmojiFont) {
  std::size_t stacks = 0;
  for (const std::string_view css : {asset("style.css"), kit::kit_stylesheet()}) {
    for (const std::string_view property : {"font-family:", "font:", "--mono:", "--sans:"}) {
      for (std::size_t at = css.find(property); at != std::string_view::npos; at = css.find(property, at + 1)) {
        if (at > 0 && css[at - 1] != ' ' && css[at - 1] != '\n' && css[at - 1] != ';' && css[at - 1] != '{') continue;
        const std::size_t from = at + property.size();
        const std::string value(trim(css.substr(from, css.find_first_of(";}", from) - from)));
        // A stack given elsewhere, or only a size and an inherited family.
        if (value.find("var(--") != std::string::npos || value.find("inherit") != std::string::npos) continue;
        ++stacks;
        EXPECT_NE(value.find("'Noto Color Emoji'"), std::string::npos) << property << " " << value;
        EXPECT_FALSE(value.starts_with("'Noto Color Emoji'")) << value;  // after the text fonts
      }
    }
  }
  EXPECT_GE(stacks, 3u);
}

class MachineWordsPages : public test::WorkspaceTest {};

TEST_F(MachineWordsPages, NoPageToolListOrConnectWindowNamesAnotherSystemsPlaces) {
  ProjectState state;
  state.app_name = "Demo";
  state.project_slug = "demo";
  state.platform_type = PlatformType::IosAndroid;
  state.ios_bundle_id = "com.example.demo";
  state.android_bundle_id = "com.example.demo";
  write_project(state);
  mount_project_view();
  for (WorkspaceStep step : kAllSteps) {
    ws().go_to_step(step);
    host().settle();
    for (const std::string& hit : foreign_words_in(host().html())) {
      ADD_FAILURE() << step_info(step).title << ": " << hit;
    }
  }
  for (const std::string& hit : foreign_words_in(mcp_tool_catalogue().dump())) ADD_FAILURE() << "tools/list: " << hit;

  kit::KitApp app{"marquelind", "Marquelind", "0.1.68", "framequill", {}};
  kit::ScopedServiceApp scoped(&app);
  ui::TestHost popup;
  popup.mount(ui::component(McpPopup, McpPopupProps{[] {}}));
  ASSERT_NE(popup.find(".kit-connect-window"), nullptr);
  for (const std::string& hit : foreign_words_in(popup.html())) ADD_FAILURE() << "connect window: " << hit;
}

}  // namespace
}  // namespace mq
