#include "src/workspace/runner/command_runner.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

namespace {

// The lines of one read from a pipe, already as the log shows them.
struct OutputLines {
  std::vector<std::string> lines;
};
struct Finished {
  Status outcome;
};
using RunnerMessage = std::variant<OutputLines, Finished>;

// The system's text for an error number, as the failure texts show it.
std::string system_error_text(int errnum) {
  return fmt::format("{} (os error {})", os_error_text(errnum), errnum);
}

}  // namespace

// First-in first-out channel between the reader threads (senders) and the job's
// thread (the one receiver). Unbounded: a send never blocks a reader, so a child
// is never held up by a full pipe. Lines travel in batches, one per read from a
// pipe, so a chatty program costs one lock and one wake per batch, not per line.
struct RunnerChannel {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<RunnerMessage> queue;
  bool receiver_gone = false;

  void send(RunnerMessage message) {
    {
      std::lock_guard lock(mutex);
      if (receiver_gone) return;  // nobody listens any more: the message is dropped
      queue.push_back(std::move(message));
    }
    arrived.notify_one();
  }
};

namespace {

using Channel = std::shared_ptr<RunnerChannel>;

// Makes a line of program output what the log shows: invalid UTF-8 shown
// lossily, then ANSI escape sequences removed. Plain ASCII without escapes, the
// usual line, is only looked at.
void clean_output_line(std::string& line) {
  bool ascii = true;
  bool escapes = false;
  for (const char ch : line) {
    const auto byte = static_cast<unsigned char>(ch);
    ascii = ascii && byte < 0x80;
    escapes = escapes || byte == 0x1B;
  }
  if (!ascii && !is_valid_utf8(line)) line = utf8_lossy(line);
  if (escapes) strip_ansi_in_place(line);
}

// What the log shows of one line of program output: the line cleaned, or nothing
// when it is then empty or only white space. Indentation is kept.
std::optional<std::string> shown_output_line(std::string_view line) {
  std::string shown(line);
  clean_output_line(shown);
  if (trim(shown).empty()) return std::nullopt;
  return shown;
}

// Reads a pipe to its end through a 64 KiB buffer and sends the lines of each
// read as one batch: a line ends at LF, one CR right before it is dropped, a last
// line without LF still counts; each is shown as append_output_line shows it.
// Reading goes on past bytes that are not UTF-8, so the child is never left writing into a pipe
// nobody reads. Closes the pipe at the end.
void send_lines(int fd, const Channel& channel) {
  constexpr std::size_t kBufferSize = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  std::string pending;  // the start of a line that the last read did not finish
  std::vector<std::string> batch;
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::optional<std::string> shown = shown_output_line(line)) batch.push_back(std::move(*shown));
  };
  auto send_batch = [&] {
    if (batch.empty()) return;
    channel->send(OutputLines{std::move(batch)});
    batch.clear();
  };
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of stream, or a read error that ends this stream
    const std::string_view chunk(buffer.get(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t lf; (lf = chunk.find('\n', start)) != std::string_view::npos; start = lf + 1) {
      if (pending.empty()) {
        emit(chunk.substr(start, lf - start));
      } else {
        pending.append(chunk.substr(start, lf - start));
        emit(pending);
        pending.clear();
      }
    }
    pending.append(chunk.substr(start));
    send_batch();
  }
  if (!pending.empty()) emit(pending);
  send_batch();
  ::close(fd);
}

// Why the program cannot be started, found before trying, so that the texts carry
// the system's own error; nothing when it looks startable.
std::optional<std::string> start_obstacle(const platform::ProcessSpec& command) {
  if (command.argv.empty() || command.argv[0].empty()) return system_error_text(ENOENT);
  const std::string& program = command.argv[0];
  if (!platform::find_program(program, platform::child_path_value(command))) {
    const bool exists_there = program.find('/') != std::string::npos && ::access(program.c_str(), F_OK) == 0;
    return system_error_text(exists_there ? EACCES : ENOENT);
  }
  if (command.cwd) {
    std::error_code ec;
    const auto status = std::filesystem::status(*command.cwd, ec);
    if (ec) return system_error_text(ec.value());
    if (!std::filesystem::is_directory(status)) return system_error_text(ENOTDIR);
  }
  return std::nullopt;
}

void stream_command_worker(platform::ProcessSpec command, std::string name, Channel channel) {
  if (auto obstacle = start_obstacle(command)) {
    channel->send(Finished{make_error(fmt::format("Could not start {}: {}", name, *obstacle))});
    return;
  }
  auto child = platform::spawn_process(command);
  if (!child) {
    channel->send(Finished{make_error(fmt::format("Could not start {}: {}", name, child.error()))});
    return;
  }
  const int err_fd = child->err_fd;
  std::thread stderr_reader;
  try {
    stderr_reader = std::thread([err_fd, channel] { send_lines(err_fd, channel); });
  } catch (const std::system_error&) {
    // Without a second thread standard error is read after standard output.
  }
  send_lines(child->out_fd, channel);
  // Both streams are read to their end before the run counts as finished, so the
  // last error line a failing tool writes is never lost.
  if (stderr_reader.joinable()) {
    stderr_reader.join();
  } else {
    send_lines(err_fd, channel);
  }

  const platform::ExitStatus status = platform::wait_process(child->pid);
  const int wait_errno = errno;
  Status outcome;
  if (status.signal != 0) {
    outcome = make_error(fmt::format("{} was {}", name, platform::describe_exit(status)));
  } else if (status.code < 0) {
    outcome = make_error(fmt::format("wait: {}", system_error_text(wait_errno)));
  } else if (status.code != 0) {
    outcome = make_error(fmt::format("{} exited with code {}", name, status.code));
  }
  channel->send(Finished{std::move(outcome)});
}

}  // namespace

StreamingRun::StreamingRun(std::shared_ptr<RunnerChannel> channel) : channel_(std::move(channel)) {}

StreamingRun::~StreamingRun() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_gone = true;
  channel_->queue.clear();
}

StreamingRun StreamingRun::start(platform::ProcessSpec command, std::string name) {
  command.capture_output = true;
  auto channel = std::make_shared<RunnerChannel>();
  try {
    std::thread(stream_command_worker, std::move(command), name, channel).detach();
  } catch (const std::system_error& e) {
    channel->send(Finished{make_error(
        fmt::format("Could not start {}: {}", name, system_error_text(e.code().value())))});
  }
  return StreamingRun(std::move(channel));
}

std::optional<Status> StreamingRun::drain(const JobLog& log) {
  std::deque<RunnerMessage> arrived;
  {
    std::lock_guard lock(channel_->mutex);
    arrived.swap(channel_->queue);
  }
  for (RunnerMessage& message : arrived) {
    if (auto* batch = std::get_if<OutputLines>(&message)) {
      log.append_lines(std::move(batch->lines));
      continue;
    }
    // The outcome is the worker's last message: nothing can follow it.
    {
      std::lock_guard lock(channel_->mutex);
      channel_->receiver_gone = true;
      channel_->queue.clear();
    }
    return std::move(std::get<Finished>(message).outcome);
  }
  return std::nullopt;
}

Status StreamingRun::wait(const JobLog& log) {
  for (;;) {
    if (auto outcome = drain(log)) return std::move(*outcome);
    std::unique_lock lock(channel_->mutex);
    channel_->arrived.wait(lock, [&] { return !channel_->queue.empty(); });
  }
}

void append_output_line(const JobLog& log, std::string_view line) {
  if (std::optional<std::string> shown = shown_output_line(line)) log.append(std::move(*shown));
}

}  // namespace mq
