// A stand-in for the image service on 127.0.0.1: it records every request, answers
// the frame requests as scripted (by default with the address of a frame of its
// own) and serves that frame, a PNG with a flat grey screen.
#pragma once

#include <httplib.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/imaging/image.h"
#include "src/workspace/jobs/generate/fal_client.h"
#include "imaging/image_fixtures.h"

namespace mq::test {

struct ImageServiceRequest {
  std::string method;
  std::string path;
  std::string authorization;
  std::string content_type;
  std::string body;
};

struct ImageServiceReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// A 300 × 600 frame: dark blue around a grey screen of 200 × 400 at (50, 100).
inline std::string grey_screen_frame() {
  RgbaImage frame = filled_image(300, 600, Rgba{10, 20, 90, 255});
  fill_rect(frame, PixelRect{50, 100, 200, 400}, Rgba{128, 128, 128, 255});
  auto png = encode_png(frame);
  return png ? *png : std::string();
}

class FakeImageService {
 public:
  FakeImageService() : frame_(grey_screen_frame()) {
    server_.Post("/fal-ai/flux/dev", [this](const httplib::Request& req, httplib::Response& res) {
      ImageServiceReply reply = record_and_pick(req);
      res.status = reply.status;
      res.set_content(reply.body, reply.content_type);
    });
    server_.Get("/frame.png", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(frame_, "image/png");
    });
    server_.Get("/missing.png", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 404;
      res.set_content("<html><body>Not here</body></html>", "text/html");
    });
    // A redirect over plain http: only a first request to this machine may use it.
    server_.Get("/moved.png", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_redirect(url("/frame.png"));
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
    FalEndpoint endpoint;
    endpoint.base_url = url("");
    endpoint_.emplace(std::move(endpoint));
  }
  ~FakeImageService() {
    endpoint_.reset();
    server_.stop();
    thread_.join();
  }
  FakeImageService(const FakeImageService&) = delete;
  FakeImageService& operator=(const FakeImageService&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& frame() const { return frame_; }

  // The replies of the next frame requests, in order; afterwards the default one.
  void script(std::vector<ImageServiceReply> replies) {
    std::lock_guard lock(mutex_);
    scripted_.assign(replies.begin(), replies.end());
  }
  std::vector<ImageServiceRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    seen_.push_back({req.method, req.path, req.get_header_value("Authorization"),
                     req.get_header_value("Content-Type"), req.body});
  }
  ImageServiceReply record_and_pick(const httplib::Request& req) {
    record(req);
    std::lock_guard lock(mutex_);
    if (scripted_.empty()) return ImageServiceReply{200, R"({"images":[{"url":")" + url("/frame.png") + R"("}]})"};
    ImageServiceReply reply = scripted_.front();
    scripted_.pop_front();
    return reply;
  }

  std::string frame_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ImageServiceRequest> seen_;
  std::deque<ImageServiceReply> scripted_;
  std::optional<ScopedFalEndpoint> endpoint_;
};

}  // namespace mq::test
