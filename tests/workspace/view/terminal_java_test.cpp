/*
 * Checks when the Java setting of a shell profile is read: once at mount, not on ordinary renders,
 * and again after each raise of the rescan counter. A small panel calls the hook and hands its
 * signals out through pointers, so the test can cause either kind of update from outside. A reader
 * placed in the root context counts the calls and stands in for the profile; without one, the hook
 * reads from disk.
 */
#include "src/workspace/view/terminal_java.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace mq {
namespace {

// Stands in for the panel: shows the configured value, renders again on `other`
// writes, and raises the counter like a successful set or remove.
struct PanelProps {
  ui::Signal<int>* other;
  ui::Signal<std::uint32_t>* rescan;
};

// The signals exist only once the hooks have run, so they are copied out on each render and can be
// used by the test after mounting. The bare read of other subscribes the panel to it without
// showing its value.
ui::Node Panel(const PanelProps& p) {
  auto other = ui::use_signal(0);
  *p.other = other;
  TerminalJavaState state = use_terminal_java(ShellProfile{"/home/u/.profile", false});
  *p.rescan = state.terminal_rescan;
  (void)other.read();
  const TerminalJavaSetup& config = state.terminal_config.read();
  return ui::p().cls("configured").text(config.value.value_or("(none)"));
}

TEST(TerminalJava, ReadOnceOverRendersAndAgainAfterEachRescan) {
  ui::TestHost host;
  std::vector<ShellProfile> reads;
  std::string on_disk = "/usr/lib/jvm/java-17";
  // Captures by reference, so later changes to on_disk reach the next read and each call is
  // recorded. It has to be provided before mounting, because the first render already reads.
  ui::provide_root_context(host.runtime(), ConfiguredJavaHome{[&](const ShellProfile& t) {
                             reads.push_back(t);
                             return TerminalJavaSetup{{}, on_disk.empty() ? std::nullopt : std::optional<std::string>(on_disk)};
                           }});
  ui::Signal<int> other;
  ui::Signal<std::uint32_t> rescan;
  host.mount(ui::component(Panel, PanelProps{&other, &rescan}));
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0], (ShellProfile{"/home/u/.profile", false}));

  on_disk = "/usr/lib/jvm/java-21";  // changed outside: not seen until a rescan
  // Each of the three values is new and settled separately, which gives exactly three renders. The
  // count shows the panel really did render while the reads stayed at 1.
  const std::uint64_t renders = host.runtime().renders();
  for (int i = 1; i <= 3; ++i) {
    other.set(i);
    host.settle();
  }
  EXPECT_EQ(host.runtime().renders() - renders, 3u);
  EXPECT_EQ(reads.size(), 1u);
  EXPECT_EQ(host.find("p.configured")->text(), "/usr/lib/jvm/java-17");

  raise_terminal_rescan(rescan);
  host.settle();
  EXPECT_EQ(reads.size(), 2u);
  EXPECT_EQ(rescan.peek(), 1u);
  EXPECT_EQ(host.find("p.configured")->text(), "/usr/lib/jvm/java-21");

  // An empty path stands for a profile without a setting: the reader returns nullopt, and the
  // rescan still has to count as a third read.
  on_disk.clear();
  raise_terminal_rescan(rescan);
  host.settle();
  EXPECT_EQ(reads.size(), 3u);
}

TEST(TerminalJava, WithoutAReaderTheProfileOnDiskIsRead) {
  ui::TestHost host;
  ui::Signal<int> other;
  ui::Signal<std::uint32_t> rescan;
  host.mount(ui::component(Panel, PanelProps{&other, &rescan}));
  EXPECT_EQ(host.find("p.configured")->text(), "(none)");  // /home/u/.profile does not exist here
}

}  // namespace
}  // namespace mq
