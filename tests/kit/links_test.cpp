// Web addresses handed to the browser: the safety check, and the launch of
// xdg-open with the address as one argument.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "desktop-kit/src/links.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mq::test::ScopedEnv;
using mq::test::TempDir;

TEST(Links, IsShellSafeTable) {
  struct Case {
    std::string text;
    bool safe;
  };
  const Case cases[] = {
      {"https://example.com/app", true},
      {"  https://example.com/app \n", true},  // trimmed
      {"\u3000https://example.com/\u00a0", true},  // Unicode whitespace is trimmed too
      {"HTTPS://EXAMPLE.COM", true},
      {"Http://example.com", true},
      {"http://", true},
      {"https://example.com/?a=1&b=%20;c=(d)", true},
      {"https://example.com/$(id)", true},  // no shell sees it
      {"https://exämple.com/ünïcode", true},
      {"https://example.com/a b", false},
      {"https://example.com/a\tb", false},
      {"https://example.com/a\u00a0b", false},
      {"https://example.com/a\u2028b", false},
      {"https://example.com/a|b", false},
      {"https://example.com/\"", false},
      {"https://example.com/'", false},
      {"https://example.com/`id`", false},
      {"https://example.com/^", false},
      {"https://example.com/<script>", false},
      {std::string("https://example.com/\0evil", 25), false},  // would cut the argument short
      {"https://example.com/\xff", false},                      // not UTF-8
      {"ftp://example.com", false},
      {"mailto:someone@example.com", false},
      {"file:///etc/passwd", false},
      {"example.com", false},
      {"http:/example.com", false},
      {"", false},
      {" \t\n ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit::is_shell_safe(c.text), c.safe) << c.text;
  }
}

// A fake xdg-open on PATH that writes its argument count and arguments, one a line,
// into a FIFO: the test blocks on the FIFO instead of waiting for the launch thread.
class FakeOpener {
 public:
  FakeOpener() : fifo_(dir_ / "record"), path_("PATH", (dir_.path().native() + ":/usr/bin:/bin")) {
    EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    auto tool = dir_.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + fifo_.native() + "'\n");
    fs::permissions(tool, fs::perms::owner_all);
    // Opened before any launch, without blocking; poll waits until a writer comes.
    fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
  }
  ~FakeOpener() {
    if (fd_ >= 0) ::close(fd_);
  }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  // What the first launch wrote, up to its end (empty when none came at all).
  std::string next_record() {
    std::string out;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // A safety net for a launch that never comes, not a measured duration.
      if (::poll(&p, 1, 60000) <= 0) return out;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        return out;
      }
    }
  }

 private:
  TempDir dir_;
  fs::path fifo_;
  ScopedEnv path_;
  int fd_ = -1;
};

TEST(Links, OpenUrlHandsTheTrimmedAddressToXdgOpenAsOneArgument) {
  FakeOpener opener;
  const std::string address = "https://example.com/a?b=1&c=$(id);d=%41";
  for (const char* unsafe : {"ftp://example.com/", "https://example.com/a b", "", "https://x/|y"}) {
    EXPECT_FALSE(kit::open_url(unsafe)) << unsafe;
  }
  EXPECT_TRUE(kit::open_url("  " + address + "\n"));
  // The unsafe addresses started nothing: the first record is the safe one's.
  EXPECT_EQ(opener.next_record(), "1\n" + address + "\n");
}

TEST(Links, ALaunchThatCannotStartIsIgnored) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().native());
  kit::launch_browser("https://example.com/");  // no xdg-open here: returns quietly
}

}  // namespace
