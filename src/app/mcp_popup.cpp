// The application's texts for the kit's connect window.
#include "src/app/mcp_popup.h"

#include "desktop-kit/src/ui/connect_window.h"
#include "ui/ui.h"

namespace mq {

namespace {

// This text makes promises to the user: changes show up within a couple of seconds, and uploading
// stays in the Submit step. It must be kept in step with both.
constexpr std::string_view kIntro =
    "Ask Claude to fill in your store listing: write and translate the store text, caption the screenshots in "
    "every language, bump the version, generate the screenshots and run a build. It works on the same projects as "
    "this window, and what it changes shows up here within a couple of seconds. Uploading to the stores stays "
    "here, in the Submit step.";

// The curly quotation marks are part of the text shown.
constexpr std::string_view kExamples =
    "“What does my project still need before a release?”, or “Translate the store text and captions into French "
    "and generate the screenshots.”";

}  // namespace

// Copies both texts into strings the props own and passes on_close through, so the caller's flag
// decides when the window goes.
ui::Node McpPopup(const McpPopupProps& props) {
  return ui::component(kit::ConnectWindow, kit::ConnectWindowProps{std::string(kIntro), std::string(kExamples), {},
                                                                    std::nullopt, props.on_close});
}

}  // namespace mq
