/*
 * Handles text as bytes. decode_at is the strict UTF-8 decoder that validation, lossy decoding and
 * trimming walk through, with a length of 0 meaning invalid, and parse_u64 does the digit work for
 * the other number parsers. Trimming and splitting return views into the caller's text, which must
 * outlive them.
 */
#include "src/core/text.h"

#include <algorithm>
#include <limits>

namespace mq {

namespace {

// Decodes one code point of valid UTF-8 at `pos`; returns its length, 0 if invalid.
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t* out) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  const std::size_t left = s.size() - pos;
  // cont checks the bound before it reads and byte does not, so byte(i) may be used only once
  // cont(i) has held.
  auto cont = [&](std::size_t i) {
    return i < left && (static_cast<unsigned char>(s[pos + i]) & 0xC0) == 0x80;
  };
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  // Leads 0xC0 and 0xC1 could only encode values below 0x80, which one byte already covers, so
  // they count as invalid.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return 0;
    *out = (char32_t(b0 & 0x1F) << 6) | (byte(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const unsigned char b1 = byte(1);
    // Below 0xA0 this would be an overlong form of a value under 0x800.
    if (b0 == 0xE0 && b1 < 0xA0) return 0;
    // 0xED followed by 0xA0 or more would give a surrogate, U+D800 to U+DFFF, which UTF-8
    // excludes.
    if (b0 == 0xED && b1 > 0x9F) return 0;
    *out = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (byte(2) & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const unsigned char b1 = byte(1);
    // Below 0x90 this would be an overlong form of a value under 0x10000.
    if (b0 == 0xF0 && b1 < 0x90) return 0;
    // 0xF4 0x90 would start at 0x110000, past the last code point U+10FFFF.
    if (b0 == 0xF4 && b1 > 0x8F) return 0;
    *out = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
           (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    return 4;
  }
  return 0;
}

// Length of the maximal prefix at `pos` that could start a valid sequence (at least 1).
std::size_t invalid_length(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t need = 0;
  // Range of the second byte, narrowed below for the same four leads that decode_at restricts;
  // later bytes use the full 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t len = 1;
  // For E2 82 41 the 41 stops the loop at length 2, so utf8_lossy writes one U+FFFD for the two
  // bytes and then reads "A" normally.
  for (std::size_t i = 1; i <= need && pos + i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const unsigned char l = (i == 1) ? lo : 0x80;
    const unsigned char h = (i == 1) ? hi : 0xBF;
    if (b < l || b > h) break;
    ++len;
  }
  return len;
}

// Start of the code point that ends right before `end` (text assumed mostly valid).
std::size_t previous_start(std::string_view s, std::size_t end) {
  // Needs end > 0, otherwise the subtraction wraps.
  std::size_t p = end - 1;
  std::size_t steps = 0;
  // A sequence has at most three continuation bytes. In a longer run this stops on one of them,
  // which decode_at then rejects.
  while (p > 0 && steps < 3 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) {
    --p;
    ++steps;
  }
  return p;
}

constexpr char kEsc = '\x1B';

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // Judges by the lead alone; the bytes after it may be missing or wrong, so the caller has to
  // clip the result to the text.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC gives E2 82 AC: the top four bits are 2, the middle six 0x02 and the low six 0x2C.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const std::size_t len = decode_at(text, pos, &c);
    // An invalid byte ends the trimming and stays in the text.
    if (len == 0 || !is_unicode_space(c)) break;
    pos += len;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previous_start(text, end);
    char32_t c = 0;
    const std::size_t len = decode_at(text, start, &c);
    // The length must reach exactly to `end`: in 20 80 the step back lands on the space, whose
    // length 1 leaves the stray 80 uncovered, so nothing is cut.
    if (len == 0 || start + len != end || !is_unicode_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      // Without an LF after it, a CR at the end of this last line is kept.
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Ends only when no separator is left, so "a,," split at ',' gives "a" and two empty parts.
  while (true) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::size_t utf8_length_at(std::string_view bytes, std::size_t pos) {
  char32_t c = 0;
  return decode_at(bytes, pos, &c);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t c = 0;
    const std::size_t len = decode_at(bytes, pos, &c);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first estimate: one invalid byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t c = 0;
    const std::size_t len = decode_at(bytes, pos, &c);
    if (len == 0) {
      append_utf8(out, 0xFFFD);
      // At least 1, so the loop moves forward even on a stray byte.
      pos += invalid_length(bytes, pos);
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::string first_code_points(std::string_view text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size(); ++end) {
    const bool starts_character = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    // The count changes only at a character's first byte, so the cut falls before character n + 1
    // and keeps the nth whole: one code point of "éa" is both bytes of "é". With n = 0 it stops at
    // once.
    if (starts_character && count++ == n) break;
  }
  return std::string(text.substr(0, end));
}

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, because unsigned overflow would wrap unnoticed. After
    // 1844674407370955161 a digit 5 still fits, giving the maximum, while a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // parse_u64 would take a second sign.
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto magnitude = parse_u64(text);
  if (!magnitude) return std::nullopt;
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative side reaches one further: 9223372036854775808 is accepted only with a minus.
  if (*magnitude > limit + (negative ? 1 : 0)) return std::nullopt;
  // Negated while unsigned, since the magnitude of the smallest std::int64_t has no positive
  // signed counterpart.
  if (negative) return static_cast<std::int64_t>(0 - *magnitude);
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  const auto v = parse_u64(text);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::uint32_t saturating_increment(std::uint32_t n) {
  return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clips to the text, so a text shorter than the prefix compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a shorter text.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // As a signed char, a byte such as 0xE9 would be negative and index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would match at the same position for ever.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    // The search goes on behind the match in the source, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string strip_ansi(std::string_view text) {
  std::string out(text);
  strip_ansi_in_place(out);
  return out;
}

void strip_ansi_in_place(std::string& text) {
  std::size_t i = text.find(kEsc);
  if (i == std::string::npos) return;
  std::size_t out = i;  // bytes before `out` are kept; the reading position never falls behind it
  while (i < text.size()) {
    if (text[i] != kEsc) {
      text[out++] = text[i++];
      continue;
    }
    // Leaving here drops the ESC, since `out` has not moved past it.
    if (i + 1 >= text.size()) break;  // a lone ESC at the end
    if (text[i + 1] == '[') {
      // Parameters and intermediates run up to the final byte '@'..'~'; bytes of
      // multi-byte characters are never final.
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= '@' && text[j] <= '~')) ++j;
      // A sequence without a final byte swallows the rest of the text.
      i = j < text.size() ? j + 1 : text.size();
      continue;
    }
    const std::size_t next = i + 1;
    // The character after ESC goes as a whole, so no continuation bytes are left behind; the
    // minimum covers one cut off by the end of the text.
    i = std::min(text.size(), next + sequence_length(static_cast<unsigned char>(text[next])));
  }
  text.resize(out);
}

}  // namespace mq
