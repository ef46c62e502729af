// The headless host: renders into an in-memory DOM so that components are tested
// without a window. It checks every patch it applies (an unknown node, a node
// inserted under itself) and throws std::logic_error on a bad one.
//
//   ui::TestHost host;
//   host.mount(ui::component(Counter));
//   ASSERT_TRUE(host.click("button.add"));
//   EXPECT_EQ(host.find("span.count")->text(), "1");
//   host.advance(std::chrono::seconds(2));   // timers of tasks fire; no real waiting
//
// A render or an effect that never settles (it writes what it read) makes
// settle() — and mount, advance and the events, which settle — throw
// std::logic_error naming the component, instead of spinning.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/executor.h"
#include "ui/runtime.h"

namespace ui {

class DomNode {
 public:
  enum class Kind { Element, Text, Placeholder };

  Kind kind() const { return kind_; }
  std::uint32_t id() const { return id_; }
  const std::string& tag() const { return tag_; }
  bool is_svg() const { return svg_; }
  // The attribute's value, or nothing when absent.
  std::optional<std::string> attr(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& attrs() const { return attrs_; }
  bool has_class(std::string_view name) const;
  // The text of this node and everything under it.
  std::string text() const;
  // This node as HTML (placeholders leave nothing).
  std::string html() const;
  const std::vector<DomNode*>& children() const { return children_; }
  const DomNode* parent() const { return parent_; }
  bool listens(std::string_view event) const;
  // The listener's options as the patch gave them ("p": prevent default, "s": stop
  // propagation), or nothing when the node does not listen for `event`.
  std::optional<std::string> listen_flags(std::string_view event) const;

 private:
  friend class HeadlessDom;
  Kind kind_ = Kind::Element;
  std::uint32_t id_ = 0;
  std::string tag_;
  bool svg_ = false;
  std::string text_;
  std::vector<std::pair<std::string, std::string>> attrs_;
  std::vector<std::pair<std::string, std::string>> listeners_;  // event, options
  std::vector<DomNode*> children_;
  DomNode* parent_ = nullptr;
};

// An in-memory page: node 0 is the mount point.
class HeadlessDom {
 public:
  HeadlessDom();
  // Applies the operations in order; throws std::logic_error on an invalid one.
  void apply(const Patch& patch);
  const DomNode& root() const { return *nodes_.at(0); }
  const DomNode* node(std::uint32_t id) const;
  // The mount point's content as HTML.
  std::string html() const;
  // CSS selectors: tag, #id, .class, [attr], [attr=value], [attr="value"],
  // joined by descendant (space) or child (>) combinators; a comma separates
  // alternatives. Matches in document order.
  std::vector<const DomNode*> find_all(std::string_view selector) const;
  const DomNode* find(std::string_view selector) const;
  // Nodes currently attached under the mount point (live nodes not in the page are
  // detached ones that were created but not inserted, or removed).
  std::size_t attached_count() const;

 private:
  DomNode& get(std::uint32_t id);
  void detach(DomNode& n);
  void forget(DomNode& n);
  std::unordered_map<std::uint32_t, std::unique_ptr<DomNode>> nodes_;
};

class TestHost final : public Host {
 public:
  TestHost();
  ~TestHost() override;
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Mounts `root` and renders it.
  void mount(Node root);
  // Runs queued jobs (render passes, effects, task steps, blocking results).
  // Throws std::logic_error when the runtime stopped a loop that never settled.
  void settle();
  // Moves the virtual clock, firing timers (task sleeps) as they come due; throws
  // like settle().
  void advance(Duration by);

  std::string html() const { return dom_->html(); }
  const DomNode* find(std::string_view selector) const { return dom_->find(selector); }
  std::vector<const DomNode*> find_all(std::string_view selector) const { return dom_->find_all(selector); }
  const HeadlessDom& dom() const { return *dom_; }

  // Events on the first node matching `selector`, bubbling to its ancestors like
  // the page's, up to a listener that stops propagation; each settles afterwards.
  // False when nothing matches. A disabled control gets no event, as in the page.
  bool click(std::string_view selector);
  bool input(std::string_view selector, std::string text);
  // A checkbox passes "true" or "false".
  bool change(std::string_view selector, std::string value);
  bool keydown(std::string_view selector, std::string key);
  // A form's submit.
  bool submit(std::string_view selector);
  // Any event by name.
  bool fire(std::string_view selector, Event event);
  // Whether a listener of the last event asked to prevent its default action (a
  // page would then not have submitted the form, followed the link, …).
  bool default_prevented() const { return default_prevented_; }

  // The scripts evaluated in the page, in order.
  const std::vector<std::string>& scripts() const { return scripts_; }
  // Decides each script's result (default: null at once, i.e. in the next turn).
  void set_eval_responder(std::function<mq::Result<Json>(const std::string& script)> responder);
  // The script at `index` of scripts() calls send(value); settles afterwards.
  void page_send(std::size_t index, Json value);
  // Values the tasks sent to the script at `index` (its recv() side).
  std::vector<Json> sent_to_script(std::size_t index) const;
  // Whether a task still listens to the script at `index`.
  bool script_listened(std::size_t index) const;

  // Answers each file dialog (default: cancelled) and records the requests.
  void set_dialog_responder(std::function<std::vector<std::string>(const FileDialog&)> responder);
  const std::vector<FileDialog>& dialogs() const { return dialogs_; }

  // The host's clipboard: what the last successful write put there, and whether
  // writes fail from now on (as a clipboard another program holds may).
  const std::optional<std::string>& clipboard() const { return clipboard_; }
  void set_clipboard_fails(bool fails) { clipboard_fails_ = fails; }

  // Asks the page's asset handlers for `uri` and waits for the answer (404 when no
  // handler has the name).
  AssetResponse request(std::string uri);

  // The page is loaded again: its DOM starts empty, open scripts end, and the
  // runtime creates what is mounted anew.
  void reload_page();

  // The first and the last patch applied, and how many have been applied.
  const Patch& first_patch() const { return first_patch_; }
  const Patch& last_patch() const { return last_patch_; }
  std::size_t patch_count() const { return patch_count_; }

  Runtime& runtime() { return *runtime_; }
  ManualExecutor& executor() { return executor_; }

  // Host
  void apply(const Patch& patch) override;
  void eval(std::uint64_t id, const std::string& script) override;
  void send_to_eval(std::uint64_t id, const std::string& json_value) override;
  void drop_eval(std::uint64_t id) override;
  void show_dialog(std::uint64_t id, const FileDialog& request) override;
  void write_clipboard(std::uint64_t id, const std::string& text) override;

 private:
  void check_loops();

  ManualExecutor executor_;
  std::unique_ptr<HeadlessDom> dom_ = std::make_unique<HeadlessDom>();
  std::unique_ptr<Runtime> runtime_;
  std::vector<std::string> scripts_;
  std::vector<std::uint64_t> script_ids_;
  std::map<std::uint64_t, std::vector<Json>> sent_;
  std::map<std::uint64_t, bool> listened_;
  std::function<mq::Result<Json>(const std::string&)> responder_;
  std::function<std::vector<std::string>(const FileDialog&)> dialog_responder_;
  std::vector<FileDialog> dialogs_;
  std::optional<std::string> clipboard_;
  bool clipboard_fails_ = false;
  Patch first_patch_;
  Patch last_patch_;
  std::size_t patch_count_ = 0;
  bool default_prevented_ = false;
};

}  // namespace ui
