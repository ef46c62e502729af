// The keyring module: the Secret Service through libsecret, its three calls. The
// program reaches it through platform::LibsecretCredentialStore.
#include <libsecret/secret.h>

#include <memory>

#include "platform/credentials.h"

namespace platform {

namespace {

// Entries carry the two attributes "service" and "account". The schema name is the
// generic one, and it is not matched, so entries written by other tools with the
// same attributes (secret-tool) are found too.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

std::string error_text(GError* error) {
  if (error == nullptr || error->message == nullptr) return "unknown error";
  return error->message;
}

mq::Result<std::optional<std::string>> read_secret(std::string_view service,
                                                   std::string_view account) {
  const std::string s(service), a(account);
  GError* raw_error = nullptr;
  gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &raw_error, "service",
                                              s.c_str(), "account", a.c_str(), nullptr);
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (error) return mq::make_error(error_text(error.get()));
  if (secret == nullptr) return std::optional<std::string>();
  std::string value(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(value));
}

mq::Status write_secret(std::string_view service, std::string_view account,
                        std::string_view secret) {
  const std::string s(service), a(account), value(secret);
  // The label other keyring tools show: the account, a full stop and the service.
  const std::string label = a + "." + s;
  GError* raw_error = nullptr;
  const gboolean stored = secret_password_store_sync(
      credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
      &raw_error, "service", s.c_str(), "account", a.c_str(), nullptr);
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (error) return mq::make_error(error_text(error.get()));
  if (!stored) return mq::make_error("the secret was not stored");
  return {};
}

constexpr KeyringModule kKeyringModule{read_secret, write_secret};

}  // namespace
}  // namespace platform

extern "C" const platform::KeyringModule* marquelind_keyring_module() {
  return &platform::kKeyringModule;
}
