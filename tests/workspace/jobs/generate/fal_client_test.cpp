/*
 * Tests the image-service client at two levels: the prompt and JSON body as plain strings, then
 * whole tasks over real HTTP on the loopback address. The FalService fixture runs a task to its
 * end and returns its Result, while the FakeImageService supplies scripted replies and records
 * what arrived. Tests that need another address or time limit place a ScopedFalEndpoint over the
 * one the fake service installed, and it goes out of scope before the fixture does.
 */
#include "src/workspace/jobs/generate/fal_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "src/core/text.h"
#include "ui/headless.h"
#include "workspace/jobs/generate/fake_image_service.h"
#include "workspace/jobs/task_runner.h"

namespace mq {
namespace {

using test::FakeImageService;
using test::ImageServiceReply;

FalRequest phone_request(std::string prompt = "p") {
  FalRequest request;
  request.prompt = std::move(prompt);
  request.image_size = kPhoneFrameSize;
  return request;
}

TEST(FalClient, PromptCarriesTheSetNoteOnlyForSeveralScreens) {
  // The spaces around the style text are deliberate: the expected prompt still has them, so the
  // text is inserted without trimming.
  const std::string single = ai_frame_prompt("  Neon city  ", "modern smartphone", 1, 1);
  EXPECT_EQ(single,
            "Generate a beautiful app store screenshot presentation frame. Show a modern smartphone device in a "
            "front-facing view, centered in the image. The device screen area must be filled with a perfectly "
            "uniform solid grey color exactly #808080 with absolutely no texture, gradient, reflections, or "
            "content inside it \u2014 just a flat solid grey rectangle with crisp sharp edges. The background "
            "around the device should be themed in the style of:   Neon city  . Make the background beautiful, "
            "decorative, and eye-catching. The device frame/bezel should look realistic and premium. High "
            "quality, photorealistic, app store marketing material.");
  // Second of three gives "frame 2 of 3". With the 1 and 1 above, the prompt ends at "material."
  // and has no such note.
  const std::string second = ai_frame_prompt("x", "d", 2, 3);
  EXPECT_TRUE(ends_with(second,
                        "material. This is frame 2 of 3 in a set. ALL frames MUST share the exact same visual "
                        "theme: same background style, same color palette, same decorative elements, same "
                        "lighting and mood."))
      << second;
}

TEST(FalClient, RequestBodyIsCompactJsonInDeclaredOrder) {
  FalRequest request = phone_request("a \"b\"");
  request.image_size = kDesktopFrameSize;
  // Zero is written out like any other number, not dropped as if it were unset.
  request.num_inference_steps = 0;
  // Compared as text, so key order and the absence of spaces count. The scale, image count and
  // format are the defaults of FalRequest, which this test leaves alone.
  EXPECT_EQ(fal_request_body(request),
            R"({"prompt":"a \"b\"","image_size":{"width":1920,"height":1200},"num_inference_steps":0,)"
            R"("guidance_scale":3.5,"num_images":1,"output_format":"png"})");
}

// GoogleTest builds a new fixture for each test, so scripted replies and recorded requests never
// carry over from one to the next. When the service member is built, its server is already running
// and its endpoint installed.
class FalService : public ::testing::Test {
 protected:
  FakeImageService service;
  ui::TestHost host;

  Result<std::string> request(std::string key = "k", FalRequest r = phone_request()) {
    return test::run_task_to_end(host, frame_request(std::move(key), std::move(r)));
  }
  Result<std::string> download(std::string url) { return test::run_task_to_end(host, frame_download(std::move(url))); }
};

TEST_F(FalService, SendsTheRequestAndReturnsTheFirstImage) {
  // Two images and some extra fields: the client must take the first "url" and ignore the rest.
  service.script({{200, R"({"images":[{"url":"https://cdn/a.png","width":1},{"url":"https://cdn/b.png"}],"seed":4})"}});
  const FalRequest sent = phone_request("frame");
  auto url = request("k", sent);
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(*url, "https://cdn/a.png");
  const auto seen = service.seen();
  // Exactly one request also shows that nothing was sent twice.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/fal-ai/flux/dev");
  EXPECT_EQ(seen[0].authorization, "Key k");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].body, fal_request_body(sent));
}

TEST_F(FalService, ReplyFailuresHaveTheirTexts) {
  struct Case {
    ImageServiceReply reply;
    std::string error;  // the whole text, or its beginning when it ends in "…"
  };
  // An empty body leaves the status message ending in ": ", and 599 shows the wording for a status
  // without a known name. A 200 can fail as well, when its JSON is broken or lacks the expected
  // fields.
  const Case cases[] = {
      {{200, R"({"images":[]})"}, "No images in response"},
      {{500, "", "text/plain"}, "API returned 500 Internal Server Error: "},
      {{401, R"({"detail":"bad key"})"}, R"(API returned 401 Unauthorized: {"detail":"bad key"})"},
      {{599, "odd", "text/plain"}, "API returned 599 <unknown status code>: odd"},
      {{200, "<html>busy</html>", "text/html"}, "Failed to parse response: …"},
      {{200, R"({"data":[]})"}, "Failed to parse response: the reply has no \"images\" list"},
      {{200, R"({"images":[{"href":"x"}]})"}, "Failed to parse response: an image of the reply has no \"url\" text"},
  };
  for (const Case& c : cases) {
    // One reply for one request. If the client tried again after a failure, the fake service would
    // answer with its default success and the check below would fail.
    service.script({c.reply});
    auto url = request();
    ASSERT_FALSE(url.ok()) << c.reply.body;
    if (ends_with(c.error, "…")) {
      // The mark "…" takes three bytes in UTF-8, so removing 3 leaves "Failed to parse response:
      // ". What follows it is the parser's own wording, which is not compared.
      EXPECT_TRUE(starts_with(url.error(), c.error.substr(0, c.error.size() - 3))) << url.error();
    } else {
      EXPECT_EQ(url.error(), c.error);
    }
  }
}

TEST_F(FalService, TheKeyStaysOutOfEveryText) {
  // The line break would end the Authorization header and make X-Evil a header of its own.
  auto url = request("secret\r\nX-Evil: 1");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "HTTP request failed: the API key is not a valid header value");
  // The key is refused before anything is sent, and the message above does not repeat it.
  EXPECT_TRUE(service.seen().empty());
}

TEST_F(FalService, DownloadsBytesWhateverTheStatus) {
  auto frame = download(service.url("/frame.png"));
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_EQ(*frame, service.frame());
  // A 404 page still counts as a successful download: success means that bytes arrived, not that
  // they are a picture.
  auto page = download(service.url("/missing.png"));
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(*page, "<html><body>Not here</body></html>");
}

TEST_F(FalService, OnlyHttpsAddressesAreFollowed) {
  // Plain http is for this machine only; other schemes never.
  for (const char* url : {"file:///etc/passwd", "http://example.com/a.png", "ftp://127.0.0.1/a.png", "not a url"}) {
    auto bytes = download(url);
    ASSERT_FALSE(bytes.ok()) << url;
    EXPECT_EQ(bytes.error(), "Download failed: the picture's address must use https") << url;
  }
  // The first address is plain http on this machine and is accepted. Its redirect leads to another
  // http address, and that is refused although it is the same server and /frame.png can be
  // downloaded directly.
  auto moved = download(service.url("/moved.png"));
  ASSERT_FALSE(moved.ok());
  EXPECT_TRUE(starts_with(moved.error(), "Download failed: ")) << moved.error();

  FalEndpoint plain;
  plain.base_url = "http://example.com";
  // Replaces the fake service's endpoint until the test ends, so the request below is judged by
  // the example.com address.
  ScopedFalEndpoint guard(plain);
  auto url = request();
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "HTTP request failed: the service address must use https");
}

// A socket that takes connections and never answers.
class SilentServer {
 public:
  // The address is zeroed, so port 0 asks the system for a free port. Nothing calls accept: the
  // kernel completes connections into the listen queue by itself, so a client connects and then
  // waits for data that never comes.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    // Reads back the port that bind picked, in network byte order, which ntohs turns into the
    // number url() needs.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(FalService, ASilentServerIsGivenUp) {
  SilentServer silent;
  FalEndpoint lowered;
  lowered.base_url = silent.url("");
  // Keeps the test short, and is the "1 s" in both expected messages.
  lowered.stall_limit = std::chrono::seconds(1);
  ScopedFalEndpoint guard(lowered);
  auto url = request();
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "HTTP request failed: no data received for 1 s");
  // The download is given a full address, yet it follows the stall limit of the endpoint in force,
  // so the guard must still be alive here.
  auto bytes = download(silent.url("/frame.png"));
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "Download failed: no data received for 1 s");
}

}  // namespace
}  // namespace mq
