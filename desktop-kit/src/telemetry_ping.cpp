/*
 * Builds the telemetry request as a plain URL: the batch becomes a JSON payload, which is encoded
 * and appended to the endpoint as the query parameter b.
 */
#include "desktop-kit/src/telemetry_ping.h"

#include "desktop-kit/src/services.h"
#include "desktop-kit/src/telemetry_dates.h"
#include "src/core/base64url.h"
#include "src/core/environment.h"
#include "src/core/json.h"

namespace kit {

std::string ping_endpoint() {
  if (auto url = mq::env_text("ORTAVELA_PING_URL")) return *url;
  return std::string(kMakerSite) + "/ping";
}

std::string ping_payload(const EventBatch& batch, std::string_view app_id, std::uint64_t sent_at) {
  // nlohmann::json keeps object keys sorted, so the payload's key order does not depend on the
  // order written here.
  nlohmann::json events = nlohmann::json::array();
  for (const auto& line : batch.lines) {
    nlohmann::json e = {{"av", line.av}, {"l", line.l}, {"n", line.n}, {"t", line.t}};
    if (!line.p.empty()) e["p"] = line.p;
    events.push_back(std::move(e));
  }
  nlohmann::json payload = {{"app", std::string(app_id)},
                            {"arch", std::string(kKitArch)},
                            {"events", std::move(events)},
                            {"install_id", batch.install_id},
                            {"os", std::string(kKitOs)},
                            {"sent_at", utc_timestamp(sent_at)},
                            {"v", 1}};
  // Invalid UTF-8 is replaced with U+FFFD; the default handler would throw instead.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ping_url(std::string_view endpoint, std::string_view payload) {
  std::string url(endpoint);
  // An endpoint ending in /ping?x=1 gets &b=, one without a query gets ?b=.
  url += endpoint.find('?') == std::string_view::npos ? "?" : "&";
  url += "b=" + mq::base64url_encode(payload);
  return url;
}

}  // namespace kit
