#include "src/workspace/consistency/consistency.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <utility>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/identifiers.h"
#include "src/workspace/mod/key_value_lines.h"
#include "src/workspace/mod/project_reads.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSourceMarkers[] = {"details?id=", "/data/data/", "/data/user/0/"};
constexpr std::string_view kEnvKey = "ANDROID_PACKAGE_NAME=";
// Every prefix a found name is rewritten after; the quotes cover the PACKAGE_NAME
// constant, a quoted ".env" value and Dioxus.toml's strings.
constexpr std::string_view kFixPrefixes[] = {"details?id=", "/data/data/", "/data/user/0/", kEnvKey,
                                             "\"", "'"};

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

bool contains_dot(std::string_view s) { return s.find('.') != std::string_view::npos; }

// The package name of a `const`/`static` PACKAGE_NAME line: its first quoted text.
std::optional<std::string_view> package_constant(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.find("PACKAGE_NAME") == std::string_view::npos) return std::nullopt;
  if (!starts_with(t, "pub const") && !starts_with(t, "const") && !starts_with(t, "static")) {
    return std::nullopt;
  }
  const auto open = line.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(open + 1);
  const std::string_view quoted = rest.substr(0, rest.find('"'));
  if (quoted.empty() || !contains_dot(quoted) || identifier_chars(quoted).size() != quoted.size()) {
    return std::nullopt;
  }
  return quoted;
}

// Replaces `prefix + from` by `prefix + to` wherever `from` ends at an identifier
// boundary, so that com.old.app never rewrites com.old.application.
std::string replace_name(std::string_view text, std::string_view prefix, std::string_view from,
                         std::string_view to) {
  const std::string needle = std::string(prefix) + std::string(from);
  std::string out;
  std::size_t done = 0;
  std::size_t pos = text.find(needle);
  while (pos != std::string_view::npos) {
    const std::size_t end = pos + needle.size();
    if (end < text.size() && is_identifier_char(text[end])) {
      pos = text.find(needle, pos + 1);
      continue;
    }
    out.append(text.substr(done, pos - done));
    out.append(prefix);
    out.append(to);
    done = end;
    pos = text.find(needle, end);
  }
  out.append(text.substr(done));
  return out;
}

// Net count of "[" minus "]" on a TOML line, outside strings and comments.
int bracket_balance(std::string_view line) {
  int balance = 0;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == '\\' && quote == '"') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      break;
    } else if (c == '[') {
      ++balance;
    } else if (c == ']') {
      --balance;
    }
  }
  return balance;
}

// The index of the line that closes the array opened on line `first`, if any.
std::optional<std::size_t> array_end(const std::vector<std::string_view>& lines,
                                     std::size_t first) {
  int balance = 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (i == first) line = line.substr(line.find('=') + 1);
    balance += bracket_balance(line);
    if (balance <= 0) return i;
  }
  return std::nullopt;
}

struct TomlLine {
  std::string_view indent, key, value;
};

// Key and value of a `key = value` line; nothing for blank, comment and other lines.
std::optional<TomlLine> key_line(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.empty() || t.front() == '#') return std::nullopt;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TomlLine{line.substr(0, line.size() - trim_start(line).size()), trim(line.substr(0, eq)),
                  trim(line.substr(eq + 1))};
}

// Whether the [android] section already sets `key`.
bool android_section_has(const std::vector<std::string_view>& lines, std::string_view key) {
  bool inside = false;
  for (std::string_view line : lines) {
    const std::string_view t = trim(line);
    if (starts_with(t, "[")) {
      inside = t == "[android]";
      continue;
    }
    if (!inside) continue;
    if (const auto kv = key_line(line); kv && kv->key == key) return true;
  }
  return false;
}

// The Android package Dioxus.toml gives the dx build, with its line: [android]'s
// "package" when set, else the bundle identifier ([bundle] "identifier", or
// [mobile] "bundle_identifier"), which dx then uses.
std::optional<std::pair<std::size_t, std::string>> dioxus_package(std::string_view toml) {
  std::optional<std::pair<std::size_t, std::string>> android, bundle;
  const auto lines = split_lines(toml);
  std::string_view section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (starts_with(t, "[")) {
      section = t;
      continue;
    }
    const auto kv = key_line(lines[i]);
    if (!kv) continue;
    std::string_view value = kv->value;
    if (const auto hash = value.find('#'); hash != std::string_view::npos) value = trim(value.substr(0, hash));
    value = strip_char(strip_char(value, '"'), '\'');
    if (!contains_dot(value) || identifier_chars(value).size() != value.size()) continue;
    if (section == "[android]" && kv->key == "package" && !android) android.emplace(i + 1, std::string(value));
    const bool bundle_key = (section == "[bundle]" && kv->key == "identifier") ||
                            (section == "[mobile]" && kv->key == "bundle_identifier");
    if (bundle_key && !bundle) bundle.emplace(i + 1, std::string(value));
  }
  return android ? android : bundle;
}

Result<std::string> read_text_for_rewrite(const fs::path& file) {
  auto bytes = read_file_or_error(file);
  if (!bytes) return make_error(fmt::format("Could not read {}: {}", path_text(file), bytes.error()));
  if (!is_valid_utf8(*bytes))
    return make_error(fmt::format("{} is not UTF-8 text", path_text(file)));
  return std::move(bytes).value();
}

}  // namespace

std::string_view identifier_chars(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_identifier_char(text[n])) ++n;
  return text.substr(0, n);
}

void collect_source_files(const fs::path& folder, std::vector<fs::path>& files) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
      collect_source_files(it->path(), files);
    } else if (it->path().extension() == ".rs") {
      files.push_back(it->path());
    }
  }
}

std::vector<PackageMismatch> check_android_package(const fs::path& folder,
                                                   std::string_view expected) {
  std::vector<PackageMismatch> found;
  auto note = [&](const fs::path& file, std::size_t line, std::string_view name) {
    if (name != expected) {
      found.push_back({file, static_cast<std::uint32_t>(line), std::string(name)});
    }
  };

  std::vector<fs::path> sources;
  collect_source_files(folder / "src", sources);
  for (const fs::path& file : sources) {
    const std::string text = read_text_or_empty(file);
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view line = lines[i];
      for (std::string_view marker : kSourceMarkers) {
        for (auto pos = line.find(marker); pos != std::string_view::npos;
             pos = line.find(marker, pos + marker.size())) {
          const std::string_view name = identifier_chars(line.substr(pos + marker.size()));
          if (contains_dot(name)) note(file, i + 1, name);
        }
      }
      if (const auto name = package_constant(line)) note(file, i + 1, *name);
    }
  }

  const fs::path env_file = folder / ".env";
  const std::string env = read_text_or_empty(env_file);
  const auto lines = split_lines(env);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (!starts_with(t, kEnvKey)) continue;
    const std::string_view value = strip_char(trim(t.substr(kEnvKey.size())), '"');
    if (!value.empty()) note(env_file, i + 1, value);
  }

  const fs::path toml_file = folder / "Dioxus.toml";
  if (const auto dioxus = dioxus_package(read_text_or_empty(toml_file))) {
    note(toml_file, dioxus->first, dioxus->second);
  }
  return found;
}

Result<std::size_t> fix_android_package(const fs::path& project_dir, std::string_view expected,
                                        const std::vector<PackageMismatch>& mismatches) {
  // The name lands inside Rust string literals and ".env" lines: only a real
  // package name may be written there.
  if (!mismatches.empty()) MQ_TRY(validate_android_package(expected));
  // A source may be a link out of a cloned project: every file is checked before
  // the first one is rewritten.
  for (const PackageMismatch& m : mismatches) {
    MQ_TRY(check_inside_project(project_dir, m.file));
  }
  std::size_t written = 0;
  for (std::size_t i = 0; i < mismatches.size(); ++i) {
    const fs::path& file = mismatches[i].file;
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j) seen = path_equal(mismatches[j].file, file);
    if (seen) continue;
    MQ_ASSIGN_OR_RETURN(std::string text, read_text_for_rewrite(file));
    for (const PackageMismatch& m : mismatches) {
      if (!path_equal(m.file, file)) continue;
      for (std::string_view prefix : kFixPrefixes) {
        text = replace_name(text, prefix, m.found, expected);
      }
    }
    Status s = write_file_atomic(file, text);
    // The file may be the project's ".env": a later read in this unit of work reads it anew.
    forget_project_reads();
    if (!s) {
      return make_error(fmt::format("Could not write {}: {}", path_text(file), s.error()));
    }
    ++written;
  }
  return written;
}

std::string set_target_sdk(std::string_view toml) {
  const auto lines = split_lines(toml);
  bool plain_target_sdk = false;
  for (std::string_view line : lines) {
    const std::string_view t = trim(line);
    if (starts_with(t, "target_sdk") && !starts_with(t, "target_sdk_version")) {
      plain_target_sdk = true;
    }
  }
  // An existing key is never written a second time: the file must stay valid TOML.
  const bool has_compile_sdk = android_section_has(lines, "compile_sdk");
  const bool has_min_sdk = android_section_has(lines, "min_sdk");

  std::vector<std::string> out;
  bool in_android = false;
  bool replaced_target_version = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view t = trim(line);
    if (starts_with(t, "[")) {
      in_android = t == "[android]";
      out.emplace_back(line);
      continue;
    }
    const auto kv = in_android ? key_line(line) : std::nullopt;
    if (!kv) {
      out.emplace_back(line);
      continue;
    }
    const auto number = parse_u32(kv->value);
    if (kv->key == "target_sdk") {
      out.push_back(number && *number < 36 ? fmt::format("{}target_sdk = 36", kv->indent)
                                           : std::string(line));
    } else if (kv->key == "compile_sdk") {
      out.push_back(number && *number < 36 ? fmt::format("{}compile_sdk = 36", kv->indent)
                                           : std::string(line));
    } else if (kv->key == "min_sdk_version") {
      if (!has_min_sdk) out.push_back(fmt::format("{}min_sdk = {}", kv->indent, kv->value));
    } else if (kv->key == "target_sdk_version") {
      if (!plain_target_sdk && !replaced_target_version) {
        out.push_back(fmt::format("{}target_sdk = 36", kv->indent));
        if (!has_compile_sdk) out.push_back(fmt::format("{}compile_sdk = 36", kv->indent));
        replaced_target_version = true;
      }
    } else if (kv->key == "permissions" && starts_with(kv->value, "[")) {
      // The whole array goes, also when it continues over further lines; an array
      // that never closes takes only its first line with it.
      if (const auto last = array_end(lines, i)) i = *last;
    } else {
      out.emplace_back(line);
    }
  }

  std::string result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result.push_back('\n');
    result += out[i];
  }
  if (ends_with(toml, "\n")) result.push_back('\n');
  return result;
}

}  // namespace mq
