// The image service that draws device frames for the AI style: the prompt of one
// screen, the request and reply records, the request itself and the download of
// the picture it names. Each call makes its own HTTP client on the blocking pool;
// the key goes into a header only, never into an error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "ui/task.h"

namespace mq {

// The service's synchronous run host; requests go to its path "/fal-ai/flux/dev".
inline constexpr std::string_view kFalBaseUrl = "https://fal.run";

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The size asked for: a phone's portrait frame, or a laptop's landscape one.
inline constexpr ImageSize kPhoneFrameSize{1290, 2796};
inline constexpr ImageSize kDesktopFrameSize{1920, 1200};

// The JSON body of one request, written in this member order.
struct FalRequest {
  std::string prompt;
  ImageSize image_size;
  std::uint32_t num_inference_steps = 28;
  float guidance_scale = 3.5F;
  std::uint32_t num_images = 1;
  std::string output_format = "png";
};

struct FalImage {
  std::string url;
};

// The reply; keys beyond `images` and `url` are ignored.
struct FalResponse {
  std::vector<FalImage> images;
};

// Where requests go and how long a connection may hang; tests lower both.
struct FalEndpoint {
  std::string base_url = std::string(kFalBaseUrl);
  std::chrono::milliseconds connect_limit{std::chrono::seconds(30)};
  // A transfer that receives and sends nothing for this long is given up.
  std::chrono::milliseconds stall_limit{std::chrono::seconds(300)};
};

// The endpoint in force (a copy: a call takes it when it starts).
FalEndpoint fal_endpoint();

// Replaces the endpoint while alive and restores the previous one after.
class ScopedFalEndpoint {
 public:
  explicit ScopedFalEndpoint(FalEndpoint endpoint);
  ~ScopedFalEndpoint();
  ScopedFalEndpoint(const ScopedFalEndpoint&) = delete;
  ScopedFalEndpoint& operator=(const ScopedFalEndpoint&) = delete;

 private:
  FalEndpoint previous_;
};

// The prompt of screen `number` (from 1) of a language with `count` screens: a
// device of `device` with a flat #808080 screen on a background in the style of
// `theme`; with two or more screens a note that the frames form one set.
std::string ai_frame_prompt(std::string_view theme, std::string_view device, std::uint32_t number,
                            std::uint32_t count);

// The request as sent: compact JSON, members in declared order.
std::string fal_request_body(const FalRequest& request);

// Reads a reply body; the error is the JSON reader's text.
Result<FalResponse> parse_fal_response(std::string_view body);

// Asks the service for one frame; the URL of the first picture it made, or
// "HTTP request failed: …", "API returned <status>: <body>",
// "Failed to parse response: …" or "No images in response".
ui::Task<Result<std::string>> frame_request(std::string key, FalRequest request);

// The bytes at `url` whatever the status (an error page then fails to decode), or
// "Download failed: …" / "Read bytes failed: …". Only https (http to this machine).
ui::Task<Result<std::string>> frame_download(std::string url);

}  // namespace mq
