#include "src/workspace/pages/source_card.h"

#include <fmt/format.h>

#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

std::string masked_remote(std::string_view remote) {
  const std::size_t scheme_end = remote.find("://");
  if (scheme_end == std::string_view::npos) return std::string(remote);
  const std::size_t host_start = scheme_end + 3;
  const std::size_t path_start = remote.find('/', host_start);
  const std::string_view authority =
      remote.substr(host_start, path_start == std::string_view::npos ? std::string_view::npos : path_start - host_start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(remote);
  std::string out(remote.substr(0, host_start));
  out += "***";
  out += remote.substr(host_start + at);
  return out;
}

std::string git_backup_text(const GitState& state) {
  if (!state.is_repo) return "Not a git repository \u2014 nothing backs this code up";
  if (!state.remote) return "No remote \u2014 the code exists only on this computer";
  std::string push;
  if (!state.unpushed) {
    push = "the branch has no upstream \u2014 it has never been pushed";
  } else if (*state.unpushed == 0) {
    push = "everything committed is pushed";
  } else {
    push = fmt::format("{} commit(s) not pushed", *state.unpushed);
  }
  std::string text = fmt::format("{} \u00B7 {}", masked_remote(*state.remote), push);
  if (state.changed_files > 0) text += fmt::format(" \u00B7 {} uncommitted file(s)", state.changed_files);
  if (!state.last_commit.empty()) text += fmt::format(" \u00B7 last commit {}", state.last_commit);
  return text;
}

namespace {

// What to do next, or nothing when the code is safe.
std::string_view source_hint(const GitState& state, bool safe) {
  if (!state.is_repo) return "Put the project in git and push it to a private repository (GitHub, GitLab\u2026).";
  if (!state.remote) return "Add a private remote and push: git remote add origin <url> && git push -u origin HEAD";
  if (!safe) return "Push your commits: git push";
  return {};
}

}  // namespace

ui::Node SourceCard() {
  const Ws ws = ui::use_context<Ws>();
  const GitState state = ws.git_state.read();
  // Uncommitted files are the user's work in progress; they do not make the code unsafe.
  const bool safe = state.is_repo && state.remote && state.unpushed == std::optional<std::uint32_t>(0);
  const std::string_view hint = source_hint(state, safe);
  return ui::div().cls("card").child(
      ui::h2().text("Source code"),
      ui::ul().cls("check-list").child(
          check_row(ws, safe, safe ? "Pushed" : "Not safe from a lost computer", git_backup_text(state), std::nullopt)),
      hint.empty() ? ui::empty() : ui::p().cls("settings-hint").text(std::string(hint)),
      ui::button()
          .cls("btn btn-sm")
          .on_click([ws] { raise_refresh(ws.refresh); })
          .text("Check again"));
}

}  // namespace mq
