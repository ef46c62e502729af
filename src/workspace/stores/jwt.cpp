/*
 * Loads PEM private keys through OpenSSL and signs compact tokens with them. load_jwt_key checks
 * that the key's kind fits the algorithm before it hands out a JwtKey, so sign_jwt can choose the
 * signature form by the stored algorithm alone. A JwtKey owns its EVP_PKEY and frees it once. Both
 * functions clear OpenSSL's error queue first, so that a reason they report comes from their own
 * calls.
 */
#include "src/workspace/stores/jwt.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "src/core/base64url.h"

namespace mq {
namespace {

// The reason of OpenSSL's latest error (and the queue cleared), or `fallback`.
std::string openssl_reason(std::string_view fallback) {
  // ERR_get_error takes the oldest entry of this thread's queue, so errors left over from earlier
  // work would be reported here if the callers had not cleared them.
  unsigned long code = ERR_get_error();
  std::string reason;
  if (code != 0) {
    const char* r = ERR_reason_error_string(code);
    if (r) reason = r;
  }
  ERR_clear_error();
  return reason.empty() ? std::string(fallback) : reason;
}

EVP_PKEY* as_pkey(void* p) { return static_cast<EVP_PKEY*>(p); }

}  // namespace

JwtKey::JwtKey(JwtKey&& other) noexcept
    : pkey_(std::exchange(other.pkey_, nullptr)), algorithm_(other.algorithm_) {}

JwtKey& JwtKey::operator=(JwtKey&& other) noexcept {
  if (this != &other) {
    // The key held so far must be freed before its pointer is overwritten, or it would leak.
    if (pkey_) EVP_PKEY_free(as_pkey(pkey_));
    pkey_ = std::exchange(other.pkey_, nullptr);
    algorithm_ = other.algorithm_;
  }
  return *this;
}

JwtKey::~JwtKey() {
  if (pkey_) EVP_PKEY_free(as_pkey(pkey_));
}

Result<JwtKey> load_jwt_key(std::string_view pem, JwtAlgorithm algorithm) {
  ERR_clear_error();
  // The BIO reads the caller's bytes in place without copying them, so `pem` has to stay alive
  // until the key is parsed.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                 BIO_free);
  if (!bio) return make_error(openssl_reason("cannot read the key text"));
  // A null password callback with an empty password: an encrypted key fails
  // instead of asking on the terminal.
  char empty[] = "";
  EVP_PKEY* raw = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, empty);
  if (!raw) {
    // Called just to empty the error queue; the message below is a fixed text.
    openssl_reason("");
    return make_error(algorithm == JwtAlgorithm::Es256 ? "no EC private key in PEM form"
                                                        : "no RSA private key in PEM form");
  }
  JwtKey key;
  // From here `key` owns the pointer, so the error returns below free it through the destructor.
  key.pkey_ = raw;
  key.algorithm_ = algorithm;
  if (algorithm == JwtAlgorithm::Es256) {
    if (EVP_PKEY_base_id(raw) != EVP_PKEY_EC) return make_error("the PEM key is not an EC private key");
    char curve[64] = {0};
    std::size_t length = 0;
    // "prime256v1" is OpenSSL's name for P-256. Another curve must be refused here, because
    // sign_jwt writes r and s as 32 bytes each.
    if (!EVP_PKEY_get_utf8_string_param(raw, "group", curve, sizeof curve, &length) ||
        std::string_view(curve) != "prime256v1") {
      ERR_clear_error();
      return make_error("the EC key is not on the P-256 curve");
    }
  } else if (EVP_PKEY_base_id(raw) != EVP_PKEY_RSA) {
    return make_error("the PEM key is not an RSA private key");
  }
  return key;
}

Result<std::string> sign_jwt(std::string_view header_json, std::string_view claims_json, const JwtKey& key) {
  if (!key.pkey_) return make_error("no signing key");
  ERR_clear_error();
  std::string signing_input = base64url_encode(header_json) + "." + base64url_encode(claims_json);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t length = 0;
  // The first EVP_DigestSign call has no output buffer and just reports the largest size the
  // signature can have; the second one signs.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, as_pkey(key.pkey_)) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length,
                     reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) != 1) {
    return make_error(openssl_reason("signing failed"));
  }
  std::vector<unsigned char> der(length);
  if (EVP_DigestSign(ctx.get(), der.data(), &length, reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    return make_error(openssl_reason("signing failed"));
  }
  // A DER signature varies in length: for P-256 the buffer has 72 bytes, but the signature is
  // often 70 or 71, so the unused tail is cut off.
  der.resize(length);

  std::string signature;
  if (key.algorithm_ == JwtAlgorithm::Rs256) {
    signature.assign(der.begin(), der.end());
  } else {
    // OpenSSL gives ECDSA signatures as DER; a JWT carries r and s as two
    // 32-byte big-endian numbers.
    const unsigned char* p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
        d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())), ECDSA_SIG_free);
    if (!sig) return make_error(openssl_reason("cannot read the ECDSA signature"));
    std::array<unsigned char, 64> raw{};
    // Padding on the left keeps both halves in place: an r of 31 bytes gets one zero byte in
    // front, and s still starts at offset 32.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + 32, 32) != 32) {
      return make_error(openssl_reason("cannot write the ECDSA signature"));
    }
    signature.assign(raw.begin(), raw.end());
  }
  // The signed string itself is sent, not a second encoding, so the signature matches the token's
  // bytes.
  return signing_input + "." + base64url_encode(signature);
}

}  // namespace mq

#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

// Checks just that the file is text; whether it holds a usable key is found out by load_jwt_key.
Result<std::string> read_key_file_text(const std::string& path) {
  // The path comes from a project's settings: the shared reader neither blocks on a
  // FIFO nor reads a device without end.
  MQ_ASSIGN_OR_RETURN(std::string bytes, read_file_or_error(path));
  if (!is_valid_utf8(bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace mq
