// The operating system's credential store: one secret per (service, account) pair.
// Here it is the Secret Service (GNOME Keyring, KWallet) reached through libsecret;
// tests use the in-memory store.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/core/result.h"

namespace platform {

// How texts shown to the user name the store ("In the system keyring").
inline constexpr std::string_view kCredentialStoreName = "the system keyring";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The entry's secret; nothing when there is no such entry; an error when the
  // store could not be asked.
  virtual mq::Result<std::optional<std::string>> read_secret(std::string_view service,
                                                             std::string_view account) = 0;

  // Creates the entry or replaces its secret. The error text is the store's own.
  virtual mq::Status write_secret(std::string_view service, std::string_view account,
                                  std::string_view secret) = 0;
};

// The store of the logged-in user's session (libsecret, default collection). The
// calls run in the module "marquelind-keyring.so", opened on the first read or
// write: a module that cannot be opened is an error of that read or write.
class LibsecretCredentialStore final : public CredentialStore {
 public:
  mq::Result<std::optional<std::string>> read_secret(std::string_view service,
                                                     std::string_view account) override;
  mq::Status write_secret(std::string_view service, std::string_view account,
                          std::string_view secret) override;
};

// The keyring module's table: the calls the store above makes in it.
struct KeyringModule {
  mq::Result<std::optional<std::string>> (*read_secret)(std::string_view service,
                                                        std::string_view account);
  mq::Status (*write_secret)(std::string_view service, std::string_view account,
                             std::string_view secret);
};

inline constexpr std::string_view kKeyringModuleFile = "marquelind-keyring.so";
inline constexpr std::string_view kKeyringModuleEntry = "marquelind_keyring_module";

// The start of the error of a read or write whose module could not be opened.
inline constexpr std::string_view kNoKeyring = "The system keyring cannot be reached: ";

// The process-wide store that callers use unless they are handed another one.
CredentialStore& system_credential_store();

// A store held in memory, safe to share between threads. It counts reads so that a
// test can tell whether a caller asked it at all, and it can be told to fail.
class InMemoryCredentialStore final : public CredentialStore {
 public:
  mq::Result<std::optional<std::string>> read_secret(std::string_view service,
                                                     std::string_view account) override;
  mq::Status write_secret(std::string_view service, std::string_view account,
                          std::string_view secret) override;

  // Every later read and write fails with this text (nothing: work normally).
  void set_failure(std::optional<std::string> text);
  int read_count() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<std::string> failure_;
  int reads_ = 0;
};

}  // namespace platform

// The keyring module's entry point, looked up by name.
extern "C" const platform::KeyringModule* marquelind_keyring_module();
