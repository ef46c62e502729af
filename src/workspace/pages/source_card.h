// The App step's answer to "would this code survive the loss of this computer?":
// the project folder's git state as one check row, a verdict line and the git
// command that fixes what is missing.
#pragma once

#include <string>
#include <string_view>

#include "src/workspace/mod/git_state.h"
#include "ui/node.h"

namespace mq {

// The verdict line: no repository, no remote, or the remote with its push state,
// uncommitted files and last commit date. A URL's user-info (a token, a password)
// is shown as "***".
std::string git_backup_text(const GitState& state);

// The remote as it may be shown: "scheme://user:token@host/…" becomes
// "scheme://***@host/…"; anything without "://" (a remote name, "git@host:o/r")
// stays as it is.
std::string masked_remote(std::string_view remote);

// The card, over the workspace's derived `git_state`.
ui::Node SourceCard();

}  // namespace mq
