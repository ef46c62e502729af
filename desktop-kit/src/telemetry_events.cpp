/*
 * Turns recorded events into queue lines, and queue lines into JSON text and back. Building a line
 * stamps the time, launch and application version first, then a visitor adds the name and
 * properties by event type. The writer and the reader must agree on the short keys and value
 * types, since a line that fails the reader's checks yields nothing.
 */
#include "desktop-kit/src/telemetry_events.h"

#include "desktop-kit/src/random_ids.h"
#include "desktop-kit/src/services.h"
#include "src/core/json.h"

namespace kit {

namespace {

using mq::Json;

}  // namespace

std::string safe_prop_value(std::string_view text) {
  // The limit counts bytes; 1.4.0-rc2 passes, while 1.4.0+7 becomes unknown because of the plus
  // sign.
  if (text.empty() || text.size() > 20) return "unknown";
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return "unknown";
  }
  return std::string(text);
}

EventLine event_line(const TelemetryEvent& event, std::uint64_t seconds) {
  EventLine line;
  line.t = seconds;
  line.l = launch_id();
  const KitApp* app = service_app();
  line.av = app ? std::string(app->version) : "unknown";
  struct Visitor {
    EventLine& line;
    void operator()(const AppStarted&) const { line.n = "app_started"; }
    void operator()(const AppInstalled&) const { line.n = "app_installed"; }
    void operator()(const UpdateOffered& e) const {
      line.n = "update_offered";
      line.p["to"] = safe_prop_value(e.version);
    }
    void operator()(const UpdateClicked& e) const {
      line.n = "update_clicked";
      line.p["to"] = safe_prop_value(e.version);
    }
    void operator()(const CustomEvent& e) const {
      line.n = e.name;
      for (const auto& [key, value] : e.props) {
        // Flags and counts become text, a count of 3 turning into "3", because the reader accepts
        // only string properties. A repeated key keeps its last value.
        if (auto* text = std::get_if<PropText>(&value)) line.p[key] = text->value;
        if (auto* flag = std::get_if<PropFlag>(&value)) line.p[key] = flag->value ? "yes" : "no";
        if (auto* count = std::get_if<PropCount>(&value)) line.p[key] = std::to_string(count->value);
      }
    }
    void operator()(const Milestone& e) const { line.n = e.name; }
  };
  // Each event type needs an overload in the visitor, or this call does not compile.
  std::visit(Visitor{line}, event);
  return line;
}

std::string line_json_text(const EventLine& line) {
  Json j = Json::object();
  j["n"] = line.n;
  j["t"] = line.t;
  j["l"] = line.l;
  j["av"] = line.av;
  if (!line.p.empty()) {
    Json p = Json::object();
    for (const auto& [k, v] : line.p) p[k] = v;
    j["p"] = std::move(p);
  }
  return mq::dump_compact(j);
}

std::optional<EventLine> parse_event_line(std::string_view text) {
  auto parsed = mq::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& v = *parsed;
  auto n = v.find("n"), t = v.find("t"), l = v.find("l"), av = v.find("av");
  // Each end check comes before its dereference; a negative or fractional t is refused.
  if (n == v.end() || !n->is_string() || t == v.end() || !t->is_number_unsigned() || l == v.end() ||
      !l->is_string() || av == v.end() || !av->is_string()) {
    return std::nullopt;
  }
  EventLine line;
  line.n = n->get<std::string>();
  line.t = t->get<std::uint64_t>();
  line.l = l->get<std::string>();
  line.av = av->get<std::string>();
  // A missing p leaves the map empty, matching what the writer omits; a p that is present but not
  // an object, null included, rejects the line.
  if (auto p = v.find("p"); p != v.end()) {
    if (!p->is_object()) return std::nullopt;
    for (const auto& [key, value] : p->items()) {
      if (!value.is_string()) return std::nullopt;
      line.p[key] = value.get<std::string>();
    }
  }
  return line;
}

}  // namespace kit
