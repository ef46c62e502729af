/*
 * Runs keytool as a child process and reads aliases, fingerprints and complaints from its English
 * text output. Each run is built by keytool_command and carried out by run_tool, with the password
 * in the child's environment. Creating an upload key checks an existing keystore's password and
 * aliases first, then generates the key, restricts the file and exports the certificate from the
 * finished keystore. The folder search does not use keytool: it filters by name and file type,
 * then sorts and removes duplicates.
 */
#include "src/workspace/accounts/keystore_tools.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/key_folder.h"
#include "src/workspace/accounts/run_tool.h"
#include "src/workspace/java/java_for_builds.h"
#include "src/workspace/mod/project_reads.h"

namespace mq {

namespace {

constexpr std::string_view kWrongPassword = "Wrong keystore password";

// stat follows links, so a link to a regular file counts; any stat failure gives false.
bool is_regular_file_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

platform::ProcessSpec keytool_command(const std::vector<std::string>& args,
                                      std::optional<std::string_view> password) {
  platform::ProcessSpec spec;
  spec.argv.push_back(java_tool_path("keytool").string());
  // The output is read by its English words ("PrivateKeyEntry", "password was
  // incorrect"); options given on the command line win over JAVA_TOOL_OPTIONS.
  spec.argv.push_back("-J-Duser.language=en");
  spec.argv.push_back("-J-Duser.country=US");
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  if (password) spec.env[std::string(kKeystorePasswordVariable)] = std::string(*password);
  return spec;
}

Result<std::vector<std::string>> check_keystore_password(const fs::path& keystore,
                                                         std::string_view password) {
  const std::string var(kKeystorePasswordVariable);
  auto listing = run_tool(
      keytool_command({"-list", "-keystore", keystore.string(), "-storepass:env", var}, password));
  if (!listing.ok()) {
    // The complaint line can hold an exception name before this phrase, so it is searched for
    // rather than compared whole.
    if (listing.error().find("password was incorrect") != std::string::npos) {
      return make_error(std::string(kWrongPassword));
    }
    return make_error(listing.error());
  }
  return keystore_aliases(*listing);
}

std::vector<std::string> keystore_aliases(std::string_view listing) {
  std::vector<std::string> aliases;
  for (std::string_view line : split_lines(listing)) {
    if (line.find("PrivateKeyEntry") == std::string_view::npos) continue;
    // The alias is the text before the first comma: "upload, Jan 1, 2024, PrivateKeyEntry," gives
    // "upload".
    aliases.emplace_back(trim(line.substr(0, line.find(','))));
  }
  return aliases;
}

// The English locale is fixed so that the user's own does not matter: Turkish rules would turn "I"
// into a dotless letter, and "KEY-I" would no longer match "key-i".
std::string keytool_alias_case(std::string_view alias) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(alias.data(), static_cast<int32_t>(alias.size())))
      .toLower(icu::Locale::getEnglish())
      .toUTF8String(out);
  return out;
}

bool same_key_alias(std::string_view a, std::string_view b) {
  return a == b || keytool_alias_case(a) == keytool_alias_case(b);
}

Result<fs::path> create_upload_keystore(const fs::path& keystore, std::string_view alias,
                                        std::string_view password, std::string_view dname) {
  // Counts code points, not bytes: "äöüäö" takes 10 bytes in UTF-8 but is 5 characters, so it is
  // refused.
  if (code_point_count(password) < 6) {
    return make_error("The password must be at least 6 characters (keytool's minimum).");
  }
  // The alias names the certificate file beside the keystore; a "/" would put it
  // into another folder.
  if (alias.find('/') != std::string_view::npos) {
    return make_error("The key alias cannot contain \"/\".");
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(keystore, ec))) {
    // A wrong password ends the call here, before keytool is asked to change the file.
    MQ_ASSIGN_OR_RETURN(auto aliases, check_keystore_password(keystore, password));
    for (const auto& existing : aliases) {
      if (same_key_alias(existing, alias)) {
        return make_error(fmt::format("The keystore already has a key named \"{}\".", alias));
      }
    }
  }
  if (const fs::path parent = keystore.parent_path(); !parent.empty()) {
    MQ_TRY(create_key_folders(parent));
  }

  const std::string var(kKeystorePasswordVariable);
  const std::string a(alias);
  // keytool makes a new file readable by everyone the umask allows. A new keystore
  // is made in a folder of its own (0700) beside the target, restricted to its
  // owner there, and only then moved into place; an existing one is restricted
  // again after keytool has rewritten it.
  const bool is_new = !fs::exists(fs::symlink_status(keystore, ec));
  std::optional<fs::path> private_dir;
  if (is_new) {
    const fs::path parent = keystore.has_parent_path() ? keystore.parent_path() : fs::path(".");
    // mkdtemp overwrites the X's in this buffer, so the string must be mutable and afterwards
    // holds the real folder name.
    std::string pattern = (parent / ".new-keystore-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return make_error(os_error_text(errno));
    private_dir = pattern;
  }
  // A new /k/up.jks is made as /k/.new-keystore-aB3dE9/up.jks; an existing keystore goes to
  // keytool under its own path.
  const fs::path made = private_dir ? *private_dir / keystore.filename() : keystore;
  const Result<std::string> ran = run_tool(keytool_command(
      {"-genkeypair", "-noprompt", "-keystore", made.string(), "-alias", a, "-keyalg", "RSA",
       "-keysize", "2048", "-validity", "10000", "-dname", std::string(dname), "-storepass:env",
       var, "-keypass:env", var},
      password));
  // A failure is held here rather than returned at once, so that the temporary folder is removed
  // first.
  Status generated = ran ? Status{} : Status(make_error(ran.error()));
  if (generated) {
    fs::permissions(made, fs::perms::owner_read | fs::perms::owner_write, ec);
    // The temporary folder lies beside the target, which keeps the rename on one file system.
    // Setting the mode first means a new keystore appears under its final name already restricted.
    if (!ec && private_dir) fs::rename(made, keystore, ec);
    if (ec) generated = make_error(os_error_text(ec));
  }
  if (private_dir) {
    std::error_code ignored;
    fs::remove_all(*private_dir, ignored);
  }
  MQ_TRY(std::move(generated));

  const fs::path certificate = keystore.parent_path() / (a + "_upload_certificate.pem");
  // The keystore is already in place, so a failed export returns the error but leaves the new key
  // in it.
  MQ_TRY(run_tool(keytool_command({"-exportcert", "-rfc", "-keystore", keystore.string(), "-alias",
                                   a, "-file", certificate.string(), "-storepass:env", var},
                                  password)));
  return certificate;
}

// Commas separate the parts of a distinguished name, so one inside a value would end it early:
// "Acme,Inc." becomes "Acme Inc.".
std::string dname_part(std::string_view value) {
  return std::string(trim(replace_all(value, ",", " ")));
}

// Blank optional parts are left out: name "Ann", organisation " " and country "DE" give "CN=Ann,
// C=DE".
std::string certificate_dname(std::string_view name, std::string_view organisation,
                              std::string_view country) {
  std::string dname = "CN=" + dname_part(name);
  if (!trim(organisation).empty()) dname += ", O=" + dname_part(organisation);
  if (!trim(country).empty()) dname += ", C=" + dname_part(country);
  return dname;
}

Result<std::string> keystore_fingerprint(const fs::path& keystore, std::string_view alias,
                                         std::string_view password) {
  const std::string var(kKeystorePasswordVariable);
  MQ_ASSIGN_OR_RETURN(
      auto listing,
      run_tool(keytool_command({"-list", "-v", "-keystore", keystore.string(), "-alias",
                                std::string(alias), "-storepass:env", var},
                               password)));
  for (std::string_view line : split_lines(listing)) {
    line = trim(line);
    // "SHA256:" is 7 characters, so "SHA256: AB:CD" gives "AB:CD"; the first such line wins.
    if (line.size() > 6 && starts_with(line, "SHA256:")) return std::string(trim(line.substr(7)));
  }
  return make_error("No SHA-256 fingerprint in keytool output");
}

bool is_keystore_file(const fs::path& path) {
  // The name first: only a file of that kind is worth asking the system about.
  const std::string ext = path.extension().string();
  // A file named just ".jks" has an empty extension in std::filesystem, so it is refused here.
  if (ext != ".keystore" && ext != ".jks") return false;
  if (path.filename() == "debug.keystore") return false;
  return is_regular_file_followed(path);
}

std::vector<fs::path> find_keystores(const std::vector<fs::path>& folders) {
  std::vector<fs::path> found;
  for (const auto& folder : folders) {
    for (const fs::path& entry : folder_entries(folder)) {
      if (is_keystore_file(entry)) found.push_back(entry);
    }
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end(),
                          [](const fs::path& a, const fs::path& b) { return path_equal(a, b); }),
              found.end());
  return found;
}

}  // namespace mq
