// The bar at the top of every window of the kit's applications: the Settings
// button (or the application's own element in its place), the optional "MCP"
// connect button and the Feedback link to the maker's contact page.
#pragma once

#include <functional>
#include <string>

#include "ui/node.h"

namespace kit {

struct HeaderProps {
  ui::Node settings_slot;                // shown instead of the Settings button when not empty
  std::function<void()> on_settings;     // the Settings button
  std::function<void()> on_connect;      // when set, the "MCP" button is shown and calls it
  // The callbacks are the application's stable ones: only what is shown counts.
  bool operator==(const HeaderProps& other) const {
    return settings_slot.kind_ == ui::Node::Kind::Empty && other.settings_slot.kind_ == ui::Node::Kind::Empty &&
           static_cast<bool>(on_connect) == static_cast<bool>(other.on_connect);
  }
};

ui::Node Header(const HeaderProps& props);

// The maker's contact page for this application: "…/en/contact?service=tools",
// then "&app=" and "&v=" with the application's name and version (percent-encoded)
// once the kit knows the application.
std::string feedback_url();

}  // namespace kit
