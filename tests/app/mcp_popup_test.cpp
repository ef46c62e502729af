// The connect window as the root shows it: the application's texts and the
// running program's set-up snippets, Copy through the host's clipboard, and the three
// ways to close it (backdrop, close button, Escape) while a click inside does not.
#include "src/app/mcp_popup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop-kit/src/client_setup.h"
#include "desktop-kit/src/services.h"
#include "desktop-kit/src/ui/connect_window.h"
#include "src/core/text.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

// A root that opens the window from a button and removes it on close.
ui::Node Root() {
  // The signal alone decides whether the window is in the tree: the button sets it, and the
  // window's close handler clears it.
  auto open = ui::use_signal(false);
  ui::Node window;
  if (open.read()) window = ui::component(mq::McpPopup, mq::McpPopupProps{[open] { open.set(false); }});
  return ui::div().child(ui::button().cls("open-connect").on_click([open] { open.set(true); }).text("MCP"),
                         std::move(window));
}

// Every test of this fixture starts with the window already open. The application record and its
// scope are declared before the host, so they exist when the window first renders and are
// destroyed after the host.
class ConnectWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.mount(ui::component(Root));
    ASSERT_TRUE(host_.click("button.open-connect"));
    ASSERT_TRUE(host_.find(".kit-connect-window"));
  }
  // The backdrop's presence stands for the whole window, since closing removes both.
  bool is_open() const { return host_.find(".kit-modal-backdrop") != nullptr; }
  std::vector<std::string> texts(std::string_view selector) const {
    std::vector<std::string> out;
    for (const auto* n : host_.find_all(selector)) out.push_back(n->text());
    return out;
  }
  // The index of the Escape listener's script among the page's scripts.
  std::size_t escape_script() const {
    const auto& scripts = host_.scripts();
    // The search runs backwards to find the newest listener if the window was opened more than
    // once. Testing before decrementing lets the unsigned index reach 0 and stop.
    for (std::size_t i = scripts.size(); i-- > 0;) {
      // The script sent on closing starts with the same words, so the second condition picks out
      // the one that adds the listener.
      if (mq::starts_with(scripts[i], "if (window._kitEscape") && scripts[i].find("addEventListener") != std::string::npos) {
        return i;
      }
    }
    ADD_FAILURE() << "no Escape listener";
    return 0;
  }

  kit::KitApp app_{"marquelind", "Marquelind", "0.1.68", "framequill", {}};
  kit::ScopedServiceApp scoped_{&app_};
  ui::TestHost host_;
};

TEST_F(ConnectWindowTest, ShowsTheTextsAndTheRunningProgramsSnippets) {
  // The expected snippets come from the kit's own builder: the test checks that the window shows
  // them unchanged and in order, not that their content is right.
  const auto setup = kit::client_setup_snippets_for_exe("marquelind");
  EXPECT_EQ(host_.find(".kit-modal-head h2")->text(), "Use Marquelind from Claude or Codex");
  EXPECT_EQ(host_.find(".kit-modal-close")->attr("title"), "Close");
  // Only the first 40 characters are compared, which is exactly this opening phrase.
  EXPECT_EQ(host_.find(".kit-modal-body > p")->text().substr(0, 40), "Ask Claude to fill in your store listing");
  // The number and the title are separate pieces of the heading, and text() joins them without a
  // space.
  EXPECT_EQ(texts(".kit-connect-step h3"),
            (std::vector<std::string>{"1Claude Desktop", "2Claude Code", "3Codex", "4Try it"}));
  EXPECT_EQ(texts(".kit-connect-snippet pre"),
            (std::vector<std::string>{setup.claude_desktop, setup.claude_code, setup.codex}));
  EXPECT_EQ(texts(".kit-connect-step .kit-modal-hint"),
            (std::vector<std::string>{
                "Settings → Developer → Edit Config, paste this in and save, then quit Claude and open it again. If "
                "the file already has an mcpServers section, add just the marquelind entry to it.",
                "The file: " + setup.config_file, "Run this once in a terminal:",
                "Run this once in a terminal:",
                "Ask: “What does my project still need before a release?”, or “Translate the store text and captions "
                "into French and generate the screenshots.”"}));
  EXPECT_EQ(texts(".kit-connect-step .kit-modal-hint code"), (std::vector<std::string>{"mcpServers", "marquelind"}));
  EXPECT_EQ(host_.find(".kit-connect-note")->text(),
            "Claude in the browser (https://claude.ai) can’t use this: it only connects to servers on the internet, "
            "and Marquelind runs on your computer. Any other app that speaks MCP can, with the same command: " +
                setup.exe + " mcp");
  EXPECT_EQ(host_.find(".kit-connect-note code")->text(), setup.exe + " mcp") << "the path without quotes";
}

TEST_F(ConnectWindowTest, CopyWritesTheHostsClipboardAndMarksThatSnippetOnly) {
  const auto setup = kit::client_setup_snippets_for_exe("marquelind");
  EXPECT_EQ(texts(".kit-connect-copy"), (std::vector<std::string>{"Copy", "Copy", "Copy"}));
  // The script count is taken before any copying, so the later comparison shows that neither the
  // failed nor the successful copy ran a script in the page.
  const std::size_t before = host_.scripts().size();

  // A clipboard that refuses: no "Copied", and the snippet says what to do.
  host_.set_clipboard_fails(true);
  // With several matches the click goes to the first, here the Claude Desktop snippet; the
  // clipboard check further down confirms it.
  ASSERT_TRUE(host_.click(".kit-connect-copy"));
  EXPECT_EQ(host_.clipboard(), std::nullopt);
  EXPECT_EQ(texts(".kit-connect-copy"), (std::vector<std::string>{"Copy", "Copy", "Copy"}));
  // Comparing the whole list also proves that only one snippet shows the failure.
  EXPECT_EQ(texts(".kit-copy-failed"), std::vector<std::string>{"Could not copy \u2014 select the text and copy it"});

  host_.set_clipboard_fails(false);
  // The same button is tried again: success must both mark the snippet and clear its earlier
  // failure message.
  ASSERT_TRUE(host_.click(".kit-connect-copy"));
  EXPECT_EQ(host_.clipboard(), setup.claude_desktop);
  EXPECT_EQ(host_.scripts().size(), before) << "the page is not asked to copy";
  EXPECT_TRUE(texts(".kit-copy-failed").empty());
  EXPECT_EQ(texts(".kit-connect-copy"), (std::vector<std::string>{"Copied ✓", "Copy", "Copy"}));
  ASSERT_TRUE(host_.click(".kit-connect-copy"));
  EXPECT_EQ(texts(".kit-connect-copy"), (std::vector<std::string>{"Copied ✓", "Copy", "Copy"})) << "it stays";
  EXPECT_TRUE(is_open());

  // Opened again, every snippet starts over.
  ASSERT_TRUE(host_.click(".kit-modal-close"));
  // Closing took the window out of the tree, so this opens a new one without the old "Copied"
  // marks.
  ASSERT_TRUE(host_.click("button.open-connect"));
  EXPECT_EQ(texts(".kit-connect-copy"), (std::vector<std::string>{"Copy", "Copy", "Copy"}));
}

TEST_F(ConnectWindowTest, ClosesOnTheBackdropTheCloseButtonAndEscapeOnly) {
  // These elements lie within the backdrop, whose own click closes the window, so a click on them
  // must not count as one on the backdrop. They sit at different depths to cover the window itself
  // as well as nested text.
  for (const char* inside : {".kit-connect-window", ".kit-modal-head h2", ".kit-connect-step h3",
                             ".kit-connect-snippet pre", ".kit-connect-snippet", ".kit-connect-note code"}) {
    ASSERT_TRUE(host_.click(inside)) << inside;
    EXPECT_TRUE(is_open()) << inside;
  }
  ASSERT_TRUE(host_.click(".kit-modal-backdrop"));
  EXPECT_FALSE(is_open());

  // The window has to be opened again before each way of closing, since the one before removed it.
  ASSERT_TRUE(host_.click("button.open-connect"));
  ASSERT_TRUE(host_.click(".kit-modal-close"));
  EXPECT_FALSE(is_open());

  ASSERT_TRUE(host_.click("button.open-connect"));
  // No real key is pressed: the test sends the message that the page's listener would send,
  // addressed by that script's index.
  host_.page_send(escape_script(), true);
  EXPECT_FALSE(is_open());
  EXPECT_TRUE(mq::starts_with(host_.scripts().back(), "if (window._kitEscape")) << "the listener is removed";
}

TEST(ConnectWindow, AnExtraBlockAndALeadInWhenTheApplicationGivesThem) {
  kit::KitApp app{"marquelind", "Marquelind", "0.1.68", "framequill", {}};
  kit::ScopedServiceApp scoped(&app);
  ui::TestHost host;
  // The extra block and the lead-in are optional. The last value is an empty close handler, which
  // the backdrop click below has to tolerate.
  host.mount(ui::component(kit::ConnectWindow, kit::ConnectWindowProps{"Intro.", "anything", ui::p().cls("extra").text("More."),
                                                                        "Also:", {}}));
  const auto& body = host.find(".kit-modal-body")->children();
  // The size is asserted first because the next lines index into the children, and a failed
  // assertion ends the test before they run.
  ASSERT_GE(body.size(), 3u);
  EXPECT_EQ(body[0]->text(), "Intro.");
  EXPECT_TRUE(body[1]->has_class("extra")) << "right after the introduction";
  // The first 30 characters reach just into the link, enough to show the lead-in, one space and
  // then the usual note.
  EXPECT_EQ(host.find(".kit-connect-note")->text().substr(0, 30), "Also: Claude in the browser (h");
  ASSERT_TRUE(host.click(".kit-modal-backdrop")) << "no close handler: nothing happens";

  // Before the kit knows the application, its texts are empty.
  kit::ScopedServiceApp none(nullptr);
  // A fresh host is needed so that the window renders while no application is set. The heading
  // then keeps both spaces around the missing name.
  ui::TestHost bare;
  bare.mount(ui::component(kit::ConnectWindow, kit::ConnectWindowProps{}));
  EXPECT_EQ(bare.find(".kit-modal-head h2")->text(), "Use  from Claude or Codex");
}

}  // namespace
