// Opening web addresses in the user's browser, and the check that guards every
// address the kit hands to an outside program.
#pragma once

#include <string>
#include <string_view>

namespace kit {

// An http(s) address (scheme in any letter case) after trimming Unicode
// whitespace: valid UTF-8 holding no whitespace, none of " ' ` | ^ < > and no NUL.
bool is_shell_safe(std::string_view text);

// Opens the trimmed address in the default browser on a thread of its own and
// returns at once; false, and nothing started, when the address is not safe.
bool open_url(std::string_view url);

// The browser start itself: runs `xdg-open` with the address as its one argument
// (no shell), null stdio, and waits for it; failures are ignored.
void launch_browser(const std::string& url);

}  // namespace kit
