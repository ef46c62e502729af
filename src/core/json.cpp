#include "src/core/json.h"

#include <fmt/format.h>


namespace mq {

namespace {

// Escapes one reference token of a JSON pointer.
std::string pointer_token(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Builds the document like nlohmann's own DOM parser, but keeps track of the keys of
// every open object so that repeats can be reported with their place.
class TrackingSax : public nlohmann::json_sax<Json> {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit TrackingSax(ParsedJson& out) : out_(out) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    open(Json::object());
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    // The object itself tells whether the key is there already: one look finds
    // the member's place, new or repeated, and the value goes there.
    auto [member, added] = f.node->get_ref<Json::object_t&>().emplace(k, nullptr);
    if (!added) out_.duplicates.push_back(DuplicateKey{pointer_of(frames_.size() - 1), k});
    f.slot = &member->second;
    f.pending_key = k;
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open(Json::array());
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // One open container. Only its own place in its parent is kept (a key, or an
  // index); the pointer text is built when a repeat is found, so deep nesting costs
  // memory in proportion to the depth only.
  struct Frame {
    Json* node;
    std::string token;
    std::size_t next_index;
    std::string pending_key;
    // Where the value of the pending key goes. The object gains no member until
    // that value is placed, so the place stays valid.
    Json* slot = nullptr;
  };

  // The token the next value placed in the innermost container gets.
  std::string next_token() const {
    if (frames_.empty()) return "";
    const Frame& f = frames_.back();
    if (f.node->is_object()) return pointer_token(f.pending_key);
    return fmt::format("{}", f.next_index);
  }

  std::string pointer_of(std::size_t frame) const {
    std::string out;
    for (std::size_t i = 1; i <= frame; ++i) out += "/" + frames_[i].token;
    return out;
  }

  void open(Json container) {
    std::string token = next_token();
    Json* slot = place(std::move(container));
    frames_.push_back(Frame{slot, std::move(token), 0, {}, nullptr});
  }

  Json* place(Json value) {
    if (frames_.empty()) {
      out_.value = std::move(value);
      return &out_.value;
    }
    Frame& f = frames_.back();
    if (f.node->is_object()) {
      *f.slot = std::move(value);
      return f.slot;
    }
    f.node->push_back(std::move(value));
    ++f.next_index;
    return &f.node->back();
  }

  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  ParsedJson& out_;
  std::vector<Frame> frames_;
  std::string error_;
};

}  // namespace

Result<ParsedJson> parse_json_with_duplicates(std::string_view text) {
  // nlohmann skips a byte-order mark; our files never carry one, so it is an error.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return make_error("unexpected byte-order mark");
  ParsedJson out;
  TrackingSax sax(out);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return make_error(ex.what());
  }
  if (!ok) return make_error(sax.error().empty() ? "invalid JSON" : sax.error());
  return out;
}

Result<Json> parse_json_strict(std::string_view text) {
  MQ_ASSIGN_OR_RETURN(auto parsed, parse_json_with_duplicates(text));
  if (!parsed.duplicates.empty()) {
    const DuplicateKey& d = parsed.duplicates.front();
    return make_error(fmt::format("duplicate field `{}`", d.key));
  }
  return std::move(parsed.value);
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> dump_file_json(const Json& value) {
  try {
    return value.dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const nlohmann::json::type_error&) {
    return make_error("path contains invalid UTF-8 characters");
  }
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace mq
