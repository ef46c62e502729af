/*
 * Runs the binary once as a child process and reads its JSON answers back. The input is written to
 * a file first and the output is read from a file afterwards, so neither process can block on a
 * full pipe. The reply helpers then pick the text or the error flag out of one parsed answer.
 */
#include "support/mcp_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "src/core/text.h"

namespace mq::test {

std::string tool_call_line(int id, std::string_view tool, const kit::McpJson& arguments) {
  return kit::McpJson{{"id", id},
                 {"jsonrpc", "2.0"},
                 {"method", "tools/call"},
                 {"params", {{"arguments", arguments}, {"name", tool}}}}
             .dump() +
         "\n";
}

McpProcessRun run_mcp_process(const std::filesystem::path& scratch, const std::string& input,
                              const std::vector<std::string>& env) {
  const std::filesystem::path in_path = scratch / "mcp-input.jsonl";
  const std::filesystem::path out_path = scratch / "mcp-output.jsonl";
  std::ofstream(in_path, std::ios::binary) << input;
  std::vector<char*> envp;
  // The pointers borrow the strings of `env`, which outlive the execve call; execve takes
  // non-const pointers but does not change them.
  for (const std::string& pair : env) envp.push_back(const_cast<char*>(pair.c_str()));
  envp.push_back(nullptr);

  McpProcessRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_WRONLY);
    // Exit code 126 marks a failed open, and the 127 below a failed execve. _exit skips the exit
    // handlers and buffers copied from the parent.
    if (in < 0 || out < 0 || null < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    char* argv[] = {const_cast<char*>(MQ_BINARY), const_cast<char*>("mcp"), nullptr};
    ::execve(MQ_BINARY, argv, envp.data());
    ::_exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  // A signal can interrupt the wait, which is then repeated.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.exited = WIFEXITED(status);
  run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
  run.peak_rss_kib = usage.ru_maxrss;
  std::ifstream out(out_path, std::ios::binary);
  const std::string output((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  for (std::string_view line : split_lines(output)) {
    if (trim(line).empty()) continue;
    // With exceptions off, a line that is not JSON is kept as a discarded value.
    run.replies.push_back(kit::McpJson::parse(line, nullptr, false));
  }
  return run;
}

std::string reply_text(const kit::McpJson& reply) {
  const kit::McpJson* content = &reply;
  // Steps down into result.content, giving "" as soon as a level is missing.
  for (const char* key : {"result", "content"}) {
    if (!content->is_object() || !content->contains(key)) return "";
    content = &(*content)[key];
  }
  if (!content->is_array() || content->empty() || !(*content)[0].contains("text")) return "";
  return (*content)[0]["text"].get<std::string>();
}

bool reply_is_error(const kit::McpJson& reply) {
  return reply.contains("result") && reply["result"].value("isError", false);
}

}  // namespace mq::test
