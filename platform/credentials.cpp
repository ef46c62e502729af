/*
 * Reads and writes secrets through two stores behind one interface. The system store keeps no
 * state: each call gets the module's table from keyring_module and forwards its arguments, so a
 * failed opening comes back as that call's error. The in-memory store keeps its entries, failure
 * text and read counter under one mutex, which each of its methods takes first.
 */
#include "platform/credentials.h"

#include <string>

#include "platform/module.h"

namespace platform {

namespace {

// The keyring module, opened on the first read or write.
mq::Result<const KeyringModule*> keyring_module() {
  auto opened = open_module(kKeyringModuleFile, kKeyringModuleEntry);
  if (!opened) return mq::make_error(std::string(kNoKeyring) + opened.error());
  // The cast checks nothing at run time: the module must be built with the same KeyringModule
  // layout.
  return static_cast<const KeyringModule*>(*opened);
}

}  // namespace

mq::Result<std::optional<std::string>> LibsecretCredentialStore::read_secret(
    std::string_view service, std::string_view account) {
  MQ_ASSIGN_OR_RETURN(const KeyringModule* keyring, keyring_module());
  return keyring->read_secret(service, account);
}

mq::Status LibsecretCredentialStore::write_secret(std::string_view service,
                                                  std::string_view account,
                                                  std::string_view secret) {
  MQ_ASSIGN_OR_RETURN(const KeyringModule* keyring, keyring_module());
  return keyring->write_secret(service, account, secret);
}

CredentialStore& system_credential_store() {
  static LibsecretCredentialStore store;
  return store;
}

mq::Result<std::optional<std::string>> InMemoryCredentialStore::read_secret(
    std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so a read that fails counts too.
  ++reads_;
  if (failure_) return mq::make_error(*failure_);
  const auto it = entries_.find({std::string(service), std::string(account)});
  // A missing entry is a success holding nothing, while a stored empty secret comes back as a
  // present, empty string.
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

mq::Status InMemoryCredentialStore::write_secret(std::string_view service,
                                                 std::string_view account,
                                                 std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (failure_) return mq::make_error(*failure_);
  entries_[{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

void InMemoryCredentialStore::set_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

int InMemoryCredentialStore::read_count() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace platform
