#include "src/core/escape.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace mq {
namespace {

// Each text comes back from the shell as the one word it was, whatever the shell
// would otherwise expand or split.
TEST(ShellQuote, TheShellReadsBackTheSameWord) {
  struct Case {
    std::string_view in, quoted;
  };
  for (const Case& c : {Case{"plain", "'plain'"}, Case{"", "''"}, Case{"it's", "'it'\\''s'"},
                        Case{"''", "''\\'''\\'''"}, Case{"$HOME `id` \\n \"x\" !1 *", "'$HOME `id` \\n \"x\" !1 *'"},
                        Case{"two\nlines", "'two\nlines'"}}) {
    EXPECT_EQ(shell_quote(c.in), c.quoted) << c.in;
    const auto ran = platform::run_process({.argv = {"bash", "-c", "printf '%s|' " + shell_quote(c.in)}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->out, std::string(c.in) + "|") << c.in;
  }
}

}  // namespace
}  // namespace mq
