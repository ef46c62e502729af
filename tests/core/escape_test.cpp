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

// What each text becomes in an attribute or element, byte for byte; a control
// character XML 1.0 cannot hold is refused with its code point named.
TEST(XmlEscaped, EscapeTable) {
  struct Case {
    std::string_view in, out;  // out: the escaped text, or the error
  };
  for (const Case& c : {
           Case{"plain", "plain"},
           Case{"", ""},
           Case{"Tom & Jerry <3> \"q\" 'a'",
                "Tom &amp; Jerry &lt;3&gt; &quot;q&quot; &apos;a&apos;"},
           Case{"Café 日本 \U0001F600", "Café 日本 \U0001F600"},
           Case{"tab\tlf\ncr\r", "tab&#9;lf&#10;cr&#13;"},
           Case{"del\x7f", "del\x7f"},  // allowed in XML 1.0
           Case{"Demo\x01"
                "App",
                "it holds the control character U+0001, which an XML file cannot hold"},
           Case{std::string_view("nul\0", 4),
                "it holds the control character U+0000, which an XML file cannot hold"},
           Case{"esc\x1b", "it holds the control character U+001B, which an XML file cannot hold"},
       }) {
    const auto escaped = xml_escaped(c.in);
    EXPECT_EQ(escaped ? *escaped : escaped.error(), c.out) << c.in;
  }
}

}  // namespace
}  // namespace mq
