// The kit's start-up record: who the application is and the one function through
// which every web request of the kit travels. The application hands it over once,
// first thing at start; until then the kit behaves as if no application were known.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/task.h"

namespace kit {

// The HTTP methods the kit uses.
enum class Method : std::uint8_t { Get, Post };

// A request the kit asks the host to make.
struct KitRequest {
  std::string url;
  std::string user_agent;                                    // sent as "User-Agent"
  std::vector<std::pair<std::string, std::string>> headers;  // further headers, in order
  std::optional<std::string> body;                           // JSON when present
  std::chrono::milliseconds timeout{0};                      // for the whole exchange
  Method method = Method::Get;
};

// The answer to a completed exchange, whatever its status.
struct KitResponse {
  std::uint16_t status = 0;
  std::string body;  // decoded by the reply's charset
};

// The host's request function: nothing when the exchange failed.
using KitHttp = std::function<ui::Task<std::optional<KitResponse>>(KitRequest)>;

struct KitApp {
  std::string_view id;         // lower-case application id
  std::string_view name;       // display name
  std::string_view version;
  std::string_view data_name;  // folder name of the telemetry files
  KitHttp http;
};

// A set-once holder: the first record stays, later ones are ignored.
class KitCell {
 public:
  KitCell() = default;
  ~KitCell() { delete app_.load(); }
  KitCell(const KitCell&) = delete;
  KitCell& operator=(const KitCell&) = delete;

  // True when this call filled the cell.
  bool set(KitApp app);
  // The record, or null before set().
  const KitApp* get() const { return app_.load(std::memory_order_acquire); }

 private:
  std::atomic<const KitApp*> app_{nullptr};
};

// Stores the record process-wide; the first call wins.
void init_kit(KitApp app);
// The process-wide record, or null before init_kit.
const KitApp* kit_app();

}  // namespace kit
