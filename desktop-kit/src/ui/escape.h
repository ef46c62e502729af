// The Escape key for modal windows: a component calls `use_escape` and its handler
// runs whenever the user presses Escape in the page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kit {

// Hook: calls `on_escape` (the one given at the latest render) on the UI thread
// for every Escape keydown in the page, for as long as the component lives.
void use_escape(std::function<void()> on_escape);

// The page's name for a listener: "_kitEscape" and a process-wide number, new for
// every call and never reused.
std::string next_escape_listener_name();

// The page script that stores a keydown listener under window[`name`] (replacing
// one left under that name) and sends true for each Escape.
std::string escape_listener_script(std::string_view name);
// The page script that unregisters that listener and deletes the property.
std::string escape_removal_script(std::string_view name);

}  // namespace kit
