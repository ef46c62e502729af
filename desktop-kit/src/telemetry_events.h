// The events kit code records and their one-line JSON form in the queue.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kit {

// One line of events.jsonl.
struct EventLine {
  std::string n;                      // event name
  std::uint64_t t = 0;                // Unix seconds
  std::string l;                      // launch id
  std::string av;                     // application version
  std::map<std::string, std::string> p;  // properties, in byte order
  friend bool operator==(const EventLine&, const EventLine&) = default;
};

struct PropText {
  std::string value;
};
struct PropFlag {
  bool value = false;
};
struct PropCount {
  std::uint32_t value = 0;
};
using PropValue = std::variant<PropText, PropFlag, PropCount>;

// What kit code records.
struct AppStarted {};
struct AppInstalled {};
struct UpdateOffered {
  std::string version;
};
struct UpdateClicked {
  std::string version;
};
struct CustomEvent {
  std::string name;
  std::vector<std::pair<std::string, PropValue>> props;
};
struct Milestone {
  std::string name;
};
using TelemetryEvent = std::variant<AppStarted, AppInstalled, UpdateOffered, UpdateClicked, CustomEvent, Milestone>;

// The event as a queue line at `seconds`, for this launch and application.
EventLine event_line(const TelemetryEvent& event, std::uint64_t seconds);

// A property value kept only when it is 1 to 20 of [A-Za-z0-9.-]; else "unknown".
std::string safe_prop_value(std::string_view text);

// The line's compact JSON text, and the line read back from one.
std::string line_json_text(const EventLine& line);
std::optional<EventLine> parse_event_line(std::string_view text);

}  // namespace kit
