/*
 * Each edit scans the file's text, copies it through piece by piece and swaps only the parts it
 * recognises, so comments, layout and unknown settings survive. The version setters all run
 * through one scanner that takes the replacement ready to write, so escaping belongs to whoever
 * calls it: the patch functions build a Kotlin or TOML literal first, while set_gradle_value only
 * adds quotes. Adding the signing block works on whole lines instead, because it has to insert new
 * ones at the right indentation. Text that does not match is handed back as it was, without an
 * error.
 */
#include "src/workspace/android_build/gradle_edits.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include <fmt/format.h>

#include "src/core/escape.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/core/text_case.h"

namespace mq {

namespace {

// A negative value is what ICU's macros give for ill-formed bytes; it counts as no word character,
// so a key after broken text can still match. It is tested before the property lookups, which
// expect a real code point.
bool is_word_char(UChar32 c) {
  if (c == '_') return true;
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

// The code point that ends text[floor, at), or nothing when that range is empty.
std::optional<UChar32> code_point_before(std::string_view text, std::size_t floor, std::size_t at) {
  if (at <= floor) return std::nullopt;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(at);
  UChar32 c;
  // Steps back from `at` over one whole UTF-8 sequence without reading before `floor`. Looking at
  // the last byte alone would not do: in "é" it is a continuation byte that says nothing about
  // being a letter.
  U8_PREV(s, static_cast<std::int32_t>(floor), i, c);
  return c;
}

// set_gradle_value with the new value's text given as it is to be written: a
// number, or a string literal already escaped for the file's language.
std::string set_assignment(std::string_view text, std::string_view key, std::string_view replacement,
                           bool quoted) {
  // An empty key is found at every position and moves the scan on by nothing, so the loop below
  // would never end.
  if (key.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this is in `out`; also where the look-back stops
  for (std::size_t at; (at = text.find(key, copied)) != std::string_view::npos;) {
    out.append(text.substr(copied, at - copied));
    const auto before = code_point_before(text, copied, at);
    std::size_t i = at + key.size();
    // Stays empty unless a complete assignment is recognised; it then holds the offset just past
    // the old value.
    std::optional<std::size_t> value_end;
    // A key that ends a longer name is not an assignment of this key: in "myversionCode = 3" the
    // letter y stands before versionCode, so the line stays as it is.
    if (!before || !is_word_char(*before)) {
      while (i < text.size() && text[i] == ' ') ++i;
      if (i < text.size() && text[i] == '=') {
        ++i;
        while (i < text.size() && text[i] == ' ') ++i;
        // At least one digit is needed. For "versionCode = 12" the key ends at 11, the digits
        // start at 14 and j stops at 16, so value_end is 16; "versionCode = code" has no digit at
        // that place and is left alone.
        if (!quoted) {
          std::size_t j = i;
          while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
          if (j > i) value_end = j;
        } else if (i < text.size() && text[i] == '"') {
          const auto close = text.find('"', i + 1);
          // The closing quote belongs to the old value and is replaced with it. Without a closing
          // quote nothing is replaced, which avoids swallowing the rest of the file.
          if (close != std::string_view::npos) value_end = close + 1;
        }
      }
    }
    if (value_end) {
      // Spacing is made uniform here: "versionCode=12" also comes out with one space on each side
      // of the equals sign.
      out.append(key).append(" = ").append(replacement);
      // The scan goes on behind the old value, so neither that value nor the replacement is
      // searched for the key.
      copied = *value_end;
    } else {
      // Only the key itself is copied; whatever follows it is picked up by the next append or by
      // the tail after the loop.
      out.append(key);
      copied = at + key.size();
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string dx_default_package(std::string_view project_slug) {
  return "com.example." + upper_first(project_slug);
}

std::string set_gradle_value(std::string_view text, std::string_view key, std::string_view value,
                             bool quoted) {
  // The value goes between the quotes as given, so a quote or backslash in it must already be
  // escaped by the caller.
  return set_assignment(text, key, quoted ? "\"" + std::string(value) + "\"" : std::string(value), quoted);
}

std::string patch_app_gradle(std::string_view gradle, std::string_view default_package,
                             std::string_view android_package, std::uint32_t version_code,
                             std::string_view version_name) {
  // An empty default package gives nothing to search for, so the replacement is skipped and the
  // text copied.
  std::string text = default_package.empty()
                         ? std::string(gradle)
                         : replace_all(gradle, default_package, android_package);
  text = set_assignment(text, "versionCode", std::to_string(version_code), false);
  return set_assignment(text, "versionName", kotlin_string_literal(version_name), true);
}

std::string patch_dioxus_toml_versions(std::string_view toml, std::uint32_t version_code,
                                       std::string_view version_name) {
  // Because '_' counts as a word character, a longer key such as min_version_code is not taken for
  // version_code.
  std::string text = set_assignment(toml, "version_code", std::to_string(version_code), false);
  return set_assignment(text, "version_name", toml_quoted(version_name), true);
}

std::string kotlin_string_literal(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Compared as unsigned, since plain char may be signed: the bytes of a multi-byte UTF-8
    // character would then be negative, pass the test for less than 0x20 and be escaped one by
    // one.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      // In a Kotlin string a bare dollar sign starts a template, so "a$b" would be read as a
      // reference to a variable b.
      case '$':
        out += "\\$";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // A raw line break ends the literal; other control characters make the
        // file unreadable to a person and to some tools, so all of them are escapes.
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string add_release_signing(std::string_view gradle, const std::filesystem::path& keystore,
                                std::string_view key_alias) {
  // The inserted block itself contains signingConfigs, so running this on its own result changes
  // nothing.
  if (gradle.find("signingConfigs") != std::string_view::npos ||
      gradle.find("buildTypes {") == std::string_view::npos) {
    return std::string(gradle);
  }
  // On this system a backslash is an ordinary file-name character, so the path goes
  // in as it stands; Gradle's file() reads it from the escaped literal.
  const std::string store = kotlin_string_literal(path_text(keystore));
  const std::string alias = kotlin_string_literal(key_alias);
  // Entries 2 and 4 are placeholders filled by index in the loop below, so adding or moving a line
  // here means changing those indexes too. The two adjacent literals after keyPassword join into
  // one entry; its ?: makes Gradle use the keystore password when no separate key password is set.
  const std::string_view block[] = {
      "signingConfigs {",
      "    create(\"release\") {",
      "",  // storeFile, filled below
      "        storePassword = System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")",
      "",  // keyAlias, filled below
      "        keyPassword = System.getenv(\"ANDROID_KEY_PASSWORD\") ?: "
      "System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")",
      "    }",
      "}",
  };
  const std::string store_line = "        storeFile = file(" + store + ")";
  const std::string alias_line = "        keyAlias = " + alias;

  std::vector<std::string> lines;
  for (std::string_view line : split_lines(gradle)) {
    const std::string_view rest = trim_start(line);
    // The white space before the first visible character, reused for the inserted lines so that
    // they line up with the block they belong to.
    const std::string_view indent = line.substr(0, line.size() - rest.size());
    if (starts_with(rest, "buildTypes {")) {
      for (std::size_t i = 0; i < std::size(block); ++i) {
        const std::string_view body = i == 2 ? store_line : i == 4 ? alias_line : block[i];
        lines.push_back(std::string(indent) + std::string(body));
      }
      // The original line comes after the new block, because Gradle runs the script from top to
      // bottom and getByName fails for a signing configuration that has not been created yet.
      lines.emplace_back(line);
    } else if (starts_with(rest, "getByName(\"release\") {")) {
      // The setting is placed as the first statement inside the block just opened, one level
      // deeper than its line.
      lines.emplace_back(line);
      lines.push_back(std::string(indent) +
                      "    signingConfig = signingConfigs.getByName(\"release\")");
    } else {
      lines.emplace_back(line);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  // The join writes line feeds only between lines, so the final one is put back when the input had
  // it.
  if (!gradle.empty() && gradle.back() == '\n') out += '\n';
  return out;
}

}  // namespace mq
