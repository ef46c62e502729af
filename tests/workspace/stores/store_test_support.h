// Fixtures of the store client tests: a loopback HTTP server that records what it
// was sent, a way to run one task to its end, and signing keys made on the spot
// with their public halves for checking signatures.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/core/base64url.h"
#include "src/workspace/stores/jwt.h"
#include "ui/async.h"
#include "ui/headless.h"

namespace mq::test {

// One request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string path;  // without the query
  std::multimap<std::string, std::string> query;
  std::string authorization;  // empty when absent
  std::string content_type;   // empty when absent
  std::string body;
  int remote_port = 0;  // the client's end of the connection
};

class StoreServer {
 public:
  // `reply` answers every request; the default answers 200 with "{}".
  using Reply = std::function<void(const httplib::Request&, httplib::Response&)>;

  StoreServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      SeenRequest seen;
      seen.method = req.method;
      seen.path = req.path;
      for (const auto& [k, v] : req.params) seen.query.emplace(k, v);
      if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
      if (req.has_header("Content-Type")) seen.content_type = req.get_header_value("Content-Type");
      seen.body = req.body;
      seen.remote_port = req.remote_port;
      Reply reply;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
        if (!replies_.empty()) {
          reply = replies_.front();
          if (replies_.size() > 1) replies_.erase(replies_.begin());
        }
      }
      if (reply) {
        reply(req, res);
      } else {
        res.set_content("{}", "application/json");
      }
    };
    const std::string pattern = R"(.*)";
    server_.Get(pattern, handler);
    server_.Post(pattern, handler);
    server_.Put(pattern, handler);
    server_.Patch(pattern, handler);
    server_.Delete(pattern, handler);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~StoreServer() {
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Replies given in order, the last one repeated for every later request.
  void replies(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    replies_ = std::move(replies);
  }
  static Reply json(int status, std::string body) {
    return [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
  }
  static Reply text(int status, std::string body, std::string type = "text/plain") {
    return [status, body, type](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    };
  }
  static Reply empty(int status) {
    return [status](const httplib::Request&, httplib::Response& res) { res.status = status; };
  }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::vector<Reply> replies_;
};

// Runs the task that `make` gives to its end on a headless host.
template <typename Make>
auto run_task(Make make) {
  using TaskType = std::invoke_result_t<Make&>;
  using T = decltype(std::declval<TaskType&>().await_resume());
  ui::TestHost host;
  std::optional<T> out;
  ui::spawn([](TaskType task, std::optional<T>* result) -> ui::Task<void> {
    auto waiting = std::move(task);
    result->emplace(co_await std::move(waiting));
  }(make(), &out));
  host.settle();
  EXPECT_TRUE(out.has_value()) << "the task did not finish";
  return std::move(*out);
}

// A private key made for the test, as PEM, with its public half.
struct TestKey {
  std::string private_pem;  // PKCS#8
  std::string public_pem;
};

inline std::string pem_of(EVP_PKEY* key, bool is_private) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (is_private) {
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  } else {
    PEM_write_bio_PUBKEY(bio.get(), key);
  }
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

inline TestKey make_test_key(bool ec_p256) {
  EVP_PKEY* key = ec_p256 ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048);
  TestKey out{pem_of(key, true), pem_of(key, false)};
  EVP_PKEY_free(key);
  return out;
}

// The three parts of a compact token, the first two decoded.
struct TokenParts {
  std::string header;
  std::string claims;
  std::string signature;  // raw bytes
  std::string signing_input;
};

inline TokenParts split_token(const std::string& token) {
  TokenParts parts;
  std::size_t a = token.find('.');
  std::size_t b = token.find('.', a + 1);
  EXPECT_NE(b, std::string::npos) << token;
  if (b == std::string::npos) return parts;
  EXPECT_EQ(token.find('.', b + 1), std::string::npos) << token;
  parts.header = base64url_decode(token.substr(0, a)).value();
  parts.claims = base64url_decode(token.substr(a + 1, b - a - 1)).value();
  parts.signature = base64url_decode(token.substr(b + 1)).value();
  parts.signing_input = token.substr(0, b);
  return parts;
}

// Checks the signature of a token with the public key: ES256 signatures are r‖s,
// turned into DER for OpenSSL here; RS256 ones are checked as they stand.
inline bool signature_verifies(const TokenParts& parts, const std::string& public_pem, bool ec) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(public_pem.data(), static_cast<int>(public_pem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  if (!key) return false;
  std::string sig = parts.signature;
  if (ec) {
    if (sig.size() != 64) return false;
    ECDSA_SIG* s = ECDSA_SIG_new();
    auto* bytes = reinterpret_cast<const unsigned char*>(sig.data());
    ECDSA_SIG_set0(s, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
    unsigned char* der = nullptr;
    int n = i2d_ECDSA_SIG(s, &der);
    sig.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    ECDSA_SIG_free(s);
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(parts.signing_input.data()),
                          parts.signing_input.size()) == 1;
}

}  // namespace mq::test
