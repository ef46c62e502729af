// A loopback stand-in for App Store Connect, the Play Developer API, Google's
// token endpoint and the screenshot upload addresses, that holds every request
// to a table of the operations the program uses: method, path, the query keys
// each takes (with their allowed values), the JSON body keys required and
// allowed, and the Content-Type. A request off the table is answered the way the
// real service answers it (App Store Connect: 400 PARAMETER_ERROR.ILLEGAL for an
// unknown query key, 409 ENTITY_ERROR.ATTRIBUTE.UNKNOWN for an unknown attribute;
// Google: 400 INVALID_ARGUMENT) and recorded as a violation; a test whose fake
// still holds a violation when it goes fails. Requests on the table get the
// replies the test scripted for their operation.
//
// It also holds the stores' rules that no shape shows: App Store Connect's
// version states, learned from the replies it gives (a version listed or made
// READY_FOR_SALE takes no change to itself, its build, its localizations' texts
// or its screenshot sets: 409 STATE_ERROR; a version string the app has already cannot be created again:
// 409), and, once asked to, its tokens (ES256 signed by the test's key, "kid",
// "aud" appstoreconnect-v1, at most 20 minutes between "iat" and "exp", not
// expired: else 401 NOT_AUTHORIZED). Refusals by these rules are violations too.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/workspace/stores/store_endpoints.h"
#include "tests/workspace/stores/store_test_support.h"

namespace mq::test {

// The services the fake stands in for; each answers a violation in its own way.
enum class FakeApi { AppStoreConnect, PlayDeveloper, GoogleToken, ScreenshotUpload };

// One query key an operation takes.
struct QueryRule {
  std::string key;
  std::vector<std::string> values;  // the allowed values; empty: any value
  bool list = false;                // the value is a comma-separated list of allowed values
  int max = 0;                      // a number from 1 to max (limit), when not 0
  bool required = false;            // the request must carry it
};

enum class ValueType { String, Integer, Boolean, Array, Object };

enum class BodyKind { None, Json, Form, Bytes };

// The body an operation takes. Key paths are dotted ("data.attributes.locale");
// an allowed path accepts whatever value sits under it. In `values` and `types`
// a "[]" after a key stands for every element of the array there
// ("releases[].status").
struct BodyRule {
  BodyKind kind = BodyKind::None;
  std::vector<std::string> content_types;  // any of these (the part before ";"); "image/*" any image type
  std::vector<std::string> required;
  std::vector<std::string> allowed;  // besides the required ones
  // Paths whose value must be one of the texts ("{name}" stands for a path value).
  std::map<std::string, std::vector<std::string>> values;
  // Paths whose value must be of the type.
  std::map<std::string, ValueType> types;
  std::size_t max_bytes = 0;  // for bytes: the largest upload taken, when not 0
};

struct Contract {
  std::string operation;  // a name the tests script replies by
  FakeApi api;
  std::string method;
  std::string path;  // segments "{name}" (with an optional literal suffix) match one segment
  std::map<std::string, std::vector<std::string>> path_values;  // allowed values of path names
  std::vector<QueryRule> query;
  BodyRule body;
  bool bearer = true;  // carries "Authorization: Bearer …"; false: must carry no Authorization
};

// Every operation the store clients and the publishing jobs send.
const std::vector<Contract>& store_contracts();

// One request as the fake saw it, with the operation it matched ("" when none).
struct FakeRequest : SeenRequest {
  std::string operation;
  std::map<std::string, std::string> path_values;
};

class StoreFake {
 public:
  using Reply = StoreServer::Reply;

  // Binds to 127.0.0.1 and points the store endpoints at itself while alive.
  StoreFake();
  ~StoreFake();
  StoreFake(const StoreFake&) = delete;
  StoreFake& operator=(const StoreFake&) = delete;

  std::string url(const std::string& path = "") const;

  // Replies to an operation in order, the last one repeated.
  void on(const std::string& operation, std::vector<Reply> replies);
  // Replies to any request on the table whose operation has none of its own.
  void replies(std::vector<Reply> replies);

  std::vector<FakeRequest> seen() const;
  std::vector<FakeRequest> seen(std::string_view operation) const;
  // The operations of the requests so far, in order.
  std::vector<std::string> operations() const;

  // From now on App Store Connect refuses (401 NOT_AUTHORIZED, a violation) a
  // bearer token that is not an ES256 JWT with numeric "iat" and "exp", whose
  // "exp" has passed or whose "iat" lies `max_age` or more before `now` (Unix
  // seconds, read on the fake's thread).
  void refuse_tokens_older_than(std::chrono::seconds max_age, std::function<std::int64_t()> now);

  // From now on App Store Connect verifies every token as the service does: its
  // ES256 signature by the key whose public half (PEM) is given, "kid" the key
  // id, "aud" appstoreconnect-v1, "exp" − "iat" at most 20 minutes, "exp" not
  // passed at the fake's clock (the one refuse_tokens_older_than set, else the
  // program's wall clock).
  void verify_tokens(std::string public_key_pem, std::string key_id);

  // The state App Store Connect now gives the version, as if App Review or a
  // release had moved it (the rules follow it; the replies stay the test's).
  void set_version_state(const std::string& version_id, const std::string& state);

  // The violations so far, which the test thereby accepts.
  std::vector<std::string> take_violations();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<FakeRequest> seen_;
  std::map<std::string, std::vector<Reply>> scripted_;
  std::vector<Reply> fallback_;
  std::vector<std::string> violations_;
  // What the rules need to know of App Store Connect, learned from the replies.
  struct AscVersion {
    std::string app;
    std::string version_string;
    std::string state;
  };
  struct AscState {
    std::map<std::string, AscVersion> versions;                 // by id
    std::map<std::string, std::string> localization_version;    // localization → version
    std::map<std::string, std::string> set_localization;        // screenshot set → localization
    std::map<std::string, std::string> screenshot_set;          // screenshot → set
  };
  struct Refused {
    int status;
    std::string code;
    std::string detail;
  };
  // The state rule the request breaks, if any (under the lock).
  std::optional<Refused> state_refusal(const FakeRequest& seen, const std::string& body) const;
  // Learns from a reply given (under the lock).
  void learn(const FakeRequest& seen, const std::string& request_body, const httplib::Response& res);

  std::optional<std::chrono::seconds> max_token_age_;
  std::function<std::int64_t()> token_clock_;
  std::optional<std::pair<std::string, std::string>> token_key_;  // public key PEM, key id
  AscState asc_;
  std::optional<ScopedStoreEndpoints> endpoints_;
};

}  // namespace mq::test
