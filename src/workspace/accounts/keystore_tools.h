// Android keystores through the JDK's keytool: checking a password while listing
// the key aliases, creating an upload key with its certificate, reading a key's
// SHA-256 fingerprint, and finding keystore files in folders.
//
// The password reaches keytool only through the child's environment variable
// MARQUELIND_KSP, named by "-storepass:env" / "-keypass:env": never on a command
// line, never in this process's own environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "src/core/result.h"

namespace mq {

// The variable that carries the password to keytool.
inline constexpr std::string_view kKeystorePasswordVariable = "MARQUELIND_KSP";

// A keytool run: the keytool of the chosen Java (`java_tool_path`), told to speak
// English so that its output can be read, with the password (when one is given)
// in its environment.
platform::ProcessSpec keytool_command(const std::vector<std::string>& args,
                                      std::optional<std::string_view> password);

// The aliases of the private-key entries of the keystore, or "Wrong keystore
// password" or keytool's complaint.
Result<std::vector<std::string>> check_keystore_password(const std::filesystem::path& keystore,
                                                         std::string_view password);

// The aliases of the "PrivateKeyEntry" lines of a keytool listing, in order.
std::vector<std::string> keystore_aliases(std::string_view listing);

// An alias the way keytool stores it: in lower case (full Unicode mapping).
std::string keytool_alias_case(std::string_view alias);

// keytool's rule for alias equality, which follows from that.
bool same_key_alias(std::string_view a, std::string_view b);

// Creates the keystore (or adds a key to an existing one) and exports the key's
// certificate as "<alias>_upload_certificate.pem" beside it; gives that path.
Result<std::filesystem::path> create_upload_keystore(const std::filesystem::path& keystore,
                                                     std::string_view alias,
                                                     std::string_view password,
                                                     std::string_view dname);

// "CN=name[, O=organisation][, C=country]".
std::string certificate_dname(std::string_view name, std::string_view organisation,
                              std::string_view country);

// A value made fit for the distinguished name: commas become spaces, then trimmed.
std::string dname_part(std::string_view value);

// The key's SHA-256 fingerprint as keytool prints it (colon-separated hex).
Result<std::string> keystore_fingerprint(const std::filesystem::path& keystore,
                                         std::string_view alias, std::string_view password);

// A regular file ending in ".keystore" or ".jks" (lower case), not "debug.keystore".
bool is_keystore_file(const std::filesystem::path& path);

// The keystore files directly inside the folders, sorted, each once.
std::vector<std::filesystem::path> find_keystores(const std::vector<std::filesystem::path>& folders);

}  // namespace mq
