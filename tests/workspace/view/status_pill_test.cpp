/*
 * Checks the exact markup of the publish status pill for each phase of a job. A table pairs a
 * JobStatus and an idle text with the expected HTML, and each pair is mounted through a small host
 * component in a headless host of its own. The comparison covers the whole host element, so a
 * stray or missing sibling fails as well.
 */
#include "src/workspace/view/status_pill.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/headless.h"
#include "ui/ui.h"

namespace mq {
namespace {

// Carries the pill's two arguments through ui::component, with equality by value over both.
struct PillProps {
  JobStatus status;
  std::string idle_text;
  friend bool operator==(const PillProps&, const PillProps&) = default;
};

// The running phase yields two sibling elements, so the pill needs a parent whose HTML holds them
// both.
ui::Node PillHost(const PillProps& p) {
  return ui::div().cls("host").child(publish_status_pill(p.status, p.idle_text));
}

const std::string kCheck = R"(<svg class="icon" viewBox="0 0 24 24" aria-hidden="true"><path d="M20 6L9 17l-5-5"></path></svg>)";
const std::string kWarning =
    R"(<svg class="icon" viewBox="0 0 24 24" aria-hidden="true">)"
    R"(<path d="M10.3 3.9L2 18a2 2 0 001.7 3h16.6a2 2 0 001.7-3L13.7 3.9a2 2 0 00-3.4 0z"></path>)"
    R"(<path d="M12 9v4.5"></path><path d="M12 17.2h.01"></path></svg>)";

TEST(StatusPill, EachPhaseDrawsItsElements) {
  // The code in brackets stands after 300 filler characters, so any shortening of the text would
  // lose it and fail the comparison.
  const std::string long_failure = "Upload failed: " + std::string(300, 'x') + " (HTTP 409)";
  struct Case {
    JobStatus status;
    std::string idle_text;
    std::string html;
  };
  for (const Case& c : {
           Case{JobStatus::idle(), "", R"(<span class="publish-status publish-idle"></span>)"},
           Case{JobStatus::idle(), "Not tested yet", R"(<span class="publish-status publish-idle">Not tested yet</span>)"},
           // The spinner stands beside the label, not inside it.
           Case{JobStatus::running("Uploading…"), "ignored",
                R"(<span class="spinner spinner-dark"></span><span class="publish-status publish-running">Uploading…</span>)"},
           Case{JobStatus::finished("Connected"), "",
                R"(<span class="publish-status publish-success">)" + kCheck + "Connected</span>"},
           // The whole failure text, not shortened.
           Case{JobStatus::failed(long_failure), "",
                R"(<span class="publish-status publish-error">)" + kWarning + long_failure + "</span>"},
       }) {
    ui::TestHost host;
    host.mount(ui::component(PillHost, PillProps{c.status, c.idle_text}));
    // The phase number in the message tells which case of the loop failed.
    EXPECT_EQ(host.find("div.host")->html(), R"(<div class="host">)" + c.html + "</div>")
        << static_cast<int>(c.status.phase());
  }
}

}  // namespace
}  // namespace mq
