/*
 * Drives the keytool wrappers at three depths. Text and path helpers are checked against tables;
 * the keystore calls then run against a shell script in keytool's place, and last against the
 * machine's real keytool, with openssl confirming the fingerprint. The scripted tests write the
 * fake tool into a temporary JDK, point the process-wide Java choice at it, call the wrappers and
 * then read back the arguments and environment the script logged. The Java choice has to be set
 * before the first wrapper call, which is why the recorder is built at the top of those tests.
 */
#include "src/workspace/accounts/keystore_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/process.h"
#include "src/core/text.h"
#include "src/workspace/accounts/run_tool.h"
#include "src/workspace/java/java_discovery.h"
#include "src/workspace/java/java_for_builds.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"
#include "workspace/java/fake_jdk.h"

namespace mq {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

TEST(RunTool, OutputOrOneLineOfError) {
  struct Case {
    const char* script;
    bool ok;
    std::string_view text;
  };
  // On success the result is stdout alone, with stderr noise dropped and the invalid byte \377
  // turned into U+FFFD (EF BF BD). On failure it is one trimmed line, looked for in stderr before
  // stdout: "twice" wins over "later". The JVM's "Picked up" banner and blank lines are passed
  // over, so stdout gets its turn when stderr holds nothing else. A repeated "keytool error: "
  // prefix is stripped each time it occurs. No output at all, or death by a signal, gives
  // "failed".
  const Case cases[] = {
      {"printf 'out\\n'; echo noise >&2", true, "out\n"},
      {"printf '\\377ok'", true, "\xEF\xBF\xBDok"},
      {"echo 'Picked up JAVA_TOOL_OPTIONS: -Dx=1' >&2; "
       "echo 'keytool error: java.io.IOException: keystore password was incorrect'; exit 1",
       false, "java.io.IOException: keystore password was incorrect"},
      {"echo '  keytool error: keytool error: twice  ' >&2; echo later; exit 2", false, "twice"},
      {"printf '\\n   \\n' >&2; printf '\\r\\n  the complaint \\r\\n'; exit 1", false,
       "the complaint"},
      {"exit 1", false, "failed"},
      {"kill -TERM $$", false, "failed"},
  };
  for (const auto& c : cases) {
    auto r = run_tool({{"bash", "-c", c.script}});
    ASSERT_EQ(r.ok(), c.ok) << c.script;
    // One comparison serves both outcomes because the assertion above has already fixed which side
    // the result holds.
    EXPECT_EQ(r.ok() ? *r : r.error(), c.text) << c.script;
  }
  // A program that can't be started has no output to quote, so the message names the program
  // instead.
  auto missing = run_tool({{"mq-no-such-tool", "-list"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "mq-no-such-tool: program not found");
}

TEST(KeystoreAliases, PrivateKeyEntriesInOrder) {
  // Mixed CRLF and LF endings and the header lines must not disturb the parse. A line counts when
  // it holds "PrivateKeyEntry", and its alias is the trimmed text before the first comma: "  Other
  // App , Jan 2, ..." gives "Other App". Without a comma the whole line is the alias. The trusted
  // certificate "root ca" has no private key and is left out.
  const std::string listing =
      "Keystore type: PKCS12\r\nKeystore provider: SUN\n\nYour keystore contains 3 entries\n\n"
      "myapp, Dec 21, 2026, PrivateKeyEntry, \n"
      "Certificate fingerprint (SHA-256): CD:0B\n"
      "root ca, Dec 21, 2026, trustedCertEntry, \n"
      "  Other App , Jan 2, 2026, PrivateKeyEntry,\n"
      "PrivateKeyEntry without comma\n";
  EXPECT_EQ(keystore_aliases(listing),
            (std::vector<std::string>{"myapp", "Other App", "PrivateKeyEntry without comma"}));
  EXPECT_TRUE(keystore_aliases("").empty());
}

TEST(KeystoreAliases, ComparedTheWayKeytoolStoresThem) {
  EXPECT_TRUE(same_key_alias("MyApp", "myapp"));
  // Case folding has to reach beyond ASCII: lowering only A to Z would leave the two accented
  // letters different.
  EXPECT_TRUE(same_key_alias("\u00c9T\u00c9", "\u00e9t\u00e9"));
  EXPECT_FALSE(same_key_alias("myapp", "myapp2"));
  EXPECT_FALSE(same_key_alias("", "x"));
}

TEST(CertificateDname, Table) {
  struct Case {
    std::string_view name, organisation, country, dname;
  };
  // A comma separates the parts of a distinguished name, so it is replaced by a space inside a
  // value: "Jane, Doe" becomes "Jane  Doe" with two spaces. Blank organisation and country are
  // left out, and a lone no-break space counts as blank, but CN stays even when empty. Plus,
  // equals and quote signs pass through, as does the country's letter case.
  const Case cases[] = {
      {"Jane, Doe", "", "de", "CN=Jane  Doe, C=de"},
      {"  Jane Doe ", " Acme, Inc. ", "DE", "CN=Jane Doe, O=Acme  Inc., C=DE"},
      {"", "  ", "", "CN="},
      {"A+B=\"C\"", "", "\u00a0", "CN=A+B=\"C\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(certificate_dname(c.name, c.organisation, c.country), c.dname) << c.name;
  }
  // Trimming has to follow the comma replacement: ",a," becomes " a " and then "a". The other
  // order would leave the spaces in.
  EXPECT_EQ(dname_part(",a,"), "a");
}

TEST(KeystoreFiles, OnlyLowerCaseKeystoreAndJksFilesDirectlyInTheFolders) {
  TempDir dir;
  dir.write("keys/UPPER.JKS", "x");
  dir.write("keys/debug.keystore", "x");
  dir.write("keys/upload.jks", "x");
  dir.write("keys/notes.txt", "x");
  dir.write("keys/nested/deep.jks", "x");
  // A folder whose name ends in .keystore checks that the file type counts as well as the name.
  fs::create_directories(dir / "keys/folder.keystore");
  dir.write("project/release.keystore", "x");
  fs::create_symlink(dir / "keys/upload.jks", dir / "project/link.jks");
  fs::create_symlink(dir / "nowhere.jks", dir / "project/dangling.jks");

  // The same folder spelled with and without a trailing slash gives its file once, and a missing
  // folder gives nothing instead of an error. debug.keystore has a fitting extension but is left
  // out all the same.
  EXPECT_EQ(find_keystores({dir / "keys", dir / "keys/", dir / "missing"}),
            std::vector<fs::path>{dir / "keys/upload.jks"});
  // The result is in path order, not argument order: "keys" precedes "project" although it was
  // passed second. A link to a keystore is listed under its own path even when its target is
  // listed too, while a dangling link is dropped.
  EXPECT_EQ(find_keystores({dir / "project", dir / "keys"}),
            (std::vector<fs::path>{dir / "keys/upload.jks", dir / "project/link.jks",
                                   dir / "project/release.keystore"}));
  EXPECT_FALSE(is_keystore_file(dir / "keys/folder.keystore"));
  EXPECT_FALSE(is_keystore_file(dir / "keys/absent.jks"));
}

// Runs with the automatic Java choice and a fresh scan.
class KeystoreTools : public test::SeamResetTest {};

// A JDK whose keytool notes its arguments and the password variable it was given
// and answers like keytool: a listing for "-list", a fingerprint for "-list -v",
// and for "-genkeypair" a keystore file where it was asked for.
struct RecordingKeytool {
  // Changes the process-wide Java choice as its last step, so wrapper calls made afterwards find
  // this script. The TempDir must outlive the object, because the script and both logs live in it.
  explicit RecordingKeytool(const TempDir& dir) : argv(dir / "argv"), env(dir / "env") {
    jdk = test::write_fake_jdk(dir, "fakejdk", "17.0.8", dir / "java.log");
    // The logs are appended to, one argument per line, so they add up over all runs of a test.
    // Padding "$*" with spaces lets the patterns match whole words. The "-v" arm must stand before
    // "-list", since "-list -v" matches both and the first match wins. A command that fits no arm,
    // such as the certificate export, prints nothing and succeeds.
    dir.write("fakejdk/bin/keytool",
              "#!/bin/sh\n"
              "for a in \"$@\"; do echo \"$a\" >> '" + argv.string() + "'; done\n"
              "echo \"MARQUELIND_KSP=$MARQUELIND_KSP\" >> '" + env.string() + "'\n"
              "case \" $* \" in\n"
              "  *' -v '*) echo 'Alias name: upload'; echo '\t SHA256: AB:CD:EF';;\n"
              "  *' -list '*) echo 'other, Jan 1, 2026, PrivateKeyEntry, ';;\n"
              "  *' -genkeypair '*) while [ $# -gt 0 ]; do\n"
              "      if [ \"$1\" = -keystore ]; then echo jks >> \"$2\"; fi; shift; done;;\n"
              "esac\n");
    test::make_executable(jdk / "bin/keytool");
    set_chosen_java_home(jdk.string());
  }
  // The two log files come into being with the script's first run, so a missing argv file means
  // that keytool was not started.
  fs::path jdk, argv, env;
};

TEST_F(KeystoreTools, PasswordTravelsOnlyInTheChildsEnvironment) {
  TempDir dir;
  RecordingKeytool keytool(dir);
  const std::string password = "Sup3r-secret!";
  const auto keystore = dir / "keys/upload.jks";
  // With a keystore already in place, creating a key has to list its aliases first, which adds one
  // run to the count below.
  dir.write("keys/upload.jks", "existing");

  auto aliases = check_keystore_password(keystore, password);
  ASSERT_TRUE(aliases.ok()) << aliases.error();
  EXPECT_EQ(*aliases, std::vector<std::string>{"other"});
  auto cert = create_upload_keystore(keystore, "upload", password, "CN=Me");
  ASSERT_TRUE(cert.ok()) << cert.error();
  // The certificate lands beside the keystore and is named after the alias: "upload" plus
  // "_upload_certificate.pem".
  EXPECT_EQ(*cert, dir / "keys/upload_upload_certificate.pem");
  auto fingerprint = keystore_fingerprint(keystore, "upload", password);
  ASSERT_TRUE(fingerprint.ok()) << fingerprint.error();
  EXPECT_EQ(*fingerprint, "AB:CD:EF");

  const std::string argv = test::slurp(keytool.argv);
  EXPECT_EQ(argv.find(password), std::string::npos) << argv;
  // The ":env" modifier makes keytool read the password from the variable named by the next
  // argument. As the log has one argument per line, the two adjoining lines show that they were
  // passed as a pair.
  EXPECT_NE(argv.find("-storepass:env\nMARQUELIND_KSP\n"), std::string::npos);
  EXPECT_NE(argv.find("-keypass:env\nMARQUELIND_KSP\n"), std::string::npos);
  // The wrappers recognise keytool's answers by their English words, so its JVM is told to speak
  // English whatever the user's locale.
  EXPECT_NE(argv.find("-J-Duser.language=en\n"), std::string::npos);
  // list, list (before creating), genkeypair, exportcert, list -v: five runs.
  const std::string env = test::slurp(keytool.env);
  std::string expected_env;
  // Comparing the whole log catches a run without the password as well as a run too many.
  for (int i = 0; i < 5; ++i) expected_env += "MARQUELIND_KSP=" + password + "\n";
  EXPECT_EQ(env, expected_env);
  // The variable is given to the child alone; setting it in this process would hand it to
  // unrelated children too.
  EXPECT_EQ(std::getenv("MARQUELIND_KSP"), nullptr);
}

TEST_F(KeystoreTools, RefusalsComeBeforeAnyKeytoolRun) {
  TempDir dir;
  RecordingKeytool keytool(dir);
  dir.write("keys/upload.jks", "existing");
  // The five-character password is refused for an existing keystore and for a new one alike.
  for (const fs::path& keystore : {dir / "keys/upload.jks", dir / "keys/new.jks"}) {
    auto r = create_upload_keystore(keystore, "upload", "12345", "CN=Me");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The password must be at least 6 characters (keytool's minimum).");
  }
  // Six characters, counted as characters and not bytes, pass the length rule.
  auto r = create_upload_keystore(dir / "keys/new.jks", "../elsewhere", "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", "CN=Me");
  ASSERT_FALSE(r.ok());
  // The alias becomes part of the certificate's file name, where a slash would lead into another
  // folder. Getting this message, not the one about length, shows that the password was accepted.
  EXPECT_EQ(r.error(), "The key alias cannot contain \"/\".");
  EXPECT_FALSE(fs::exists(keytool.argv));

  // An alias already in the keystore (keytool's listing is lower case) stops the
  // creation after the listing.
  r = create_upload_keystore(dir / "keys/upload.jks", "OTHER", "123456", "CN=Me");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The keystore already has a key named \"OTHER\".");
  // The argument log exists by now because of the listing, so its content is searched, not its
  // existence.
  EXPECT_EQ(test::slurp(keytool.argv).find("-genkeypair"), std::string::npos);
}

// The folders made for a new keystore hold keys, so only their owner may enter them;
// a folder that already existed keeps its mode.
TEST_F(KeystoreTools, FoldersMadeForTheKeystoreAreTheOwnersOnly) {
  TempDir dir;
  RecordingKeytool keytool(dir);
  fs::create_directories(dir / "shared");
  // The mode is set explicitly because the one from create_directories depends on the umask.
  fs::permissions(dir / "shared", fs::perms(0755));
  auto cert = create_upload_keystore(dir / "shared/keys/sub/upload.jks", "upload", "123456", "CN=Me");
  ASSERT_TRUE(cert.ok()) << cert.error();
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
  EXPECT_EQ(mode(dir / "shared/keys"), fs::perms(0700));
  EXPECT_EQ(mode(dir / "shared/keys/sub"), fs::perms(0700));
  EXPECT_EQ(mode(dir / "shared"), fs::perms(0755));

  // A ".." step through a new folder leaves the folder it names as it was.
  cert = create_upload_keystore(dir / "shared/new/../other/upload.jks", "upload", "123456", "CN=Me");
  ASSERT_TRUE(cert.ok()) << cert.error();
  // The system can only step through "new/.." if "new" exists, so that folder is made as well and
  // gets the owner-only mode.
  EXPECT_EQ(mode(dir / "shared/new"), fs::perms(0700));
  EXPECT_EQ(mode(dir / "shared/other"), fs::perms(0700));
  EXPECT_EQ(mode(dir / "shared"), fs::perms(0755));
}

TEST_F(KeystoreTools, FingerprintWithoutSha256Line) {
  TempDir dir;
  RecordingKeytool keytool(dir);
  // This replacement script exits with 0, so the error must come from the missing SHA256 line, not
  // from a failed run. The keystore k.jks is never written, as the script doesn't open it.
  dir.write("fakejdk/bin/keytool", "#!/bin/sh\necho 'Alias name: upload'\necho '  SHA1: AB:CD'\n");
  auto r = keystore_fingerprint(dir / "k.jks", "upload", "123456");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No SHA-256 fingerprint in keytool output");
}

// With the real keytool and openssl of this machine.
TEST_F(KeystoreTools, RealKeytoolCreatesListsAndFingerprints) {
  const fs::path keytool = java_tool_path("keytool");
  if (!platform::find_program(keytool.string(), platform::child_path_value({}))) {
    // GTEST_SKIP returns from the test body, so nothing below runs without a keytool.
    GTEST_SKIP() << "no keytool on this machine";
  }
  TempDir dir;
  const auto keystore = dir / "keys/sub/upload.jks";
  // The space in the password shows that it reaches keytool as one value.
  const std::string password = "correct horse";
  auto cert = create_upload_keystore(keystore, "MyApp", password,
                                     certificate_dname("Jane, Doe", "", "de"));
  ASSERT_TRUE(cert.ok()) << cert.error();
  // The file name keeps the alias as it was typed, whereas the keystore lists it in lower case
  // further down.
  EXPECT_EQ(*cert, dir / "keys/sub/MyApp_upload_certificate.pem");
  EXPECT_TRUE(test::slurp(*cert).starts_with("-----BEGIN CERTIFICATE-----"));
  // The key file is its owner's alone, like every key file, and its making left
  // nothing beside it.
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
  EXPECT_EQ(mode(keystore), fs::perms(0600));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir / "keys/sub")) beside.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"MyApp_upload_certificate.pem", "upload.jks"}));

  auto aliases = check_keystore_password(keystore, password);
  ASSERT_TRUE(aliases.ok()) << aliases.error();
  EXPECT_EQ(*aliases, std::vector<std::string>{"myapp"});

  {
    // The JVM's banner must not hide the complaint.
    test::ScopedEnv banner("JAVA_TOOL_OPTIONS", "-Dmq.test=1");
    auto wrong = check_keystore_password(keystore, "wrong password");
    ASSERT_FALSE(wrong.ok());
    // The password check gives its own wording for this failure, while the fingerprint call below
    // hands on keytool's line with just the prefix removed.
    EXPECT_EQ(wrong.error(), "Wrong keystore password");
    auto wrong_fp = keystore_fingerprint(keystore, "MyApp", "wrong password");
    ASSERT_FALSE(wrong_fp.ok());
    EXPECT_EQ(wrong_fp.error(), "java.io.IOException: keystore password was incorrect");
  }

  // keytool treats these spellings as one key, so each is refused, and the message repeats the
  // spelling the caller used.
  for (std::string_view alias : {"MyApp", "myapp", "MYAPP"}) {
    auto again = create_upload_keystore(keystore, alias, password, "CN=Me");
    ASSERT_FALSE(again.ok()) << alias;
    EXPECT_EQ(again.error(), fmt::format("The keystore already has a key named \"{}\".", alias));
  }
  auto wrong = create_upload_keystore(keystore, "second", "wrong password", "CN=Me");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "Wrong keystore password");

  // Loosens the mode so that the check after the next creation can tell a restricted file from one
  // that was merely left alone.
  fs::permissions(keystore, fs::perms(0644));
  auto second = create_upload_keystore(keystore, "second", password, "CN=Second, O=Acme");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(mode(keystore), fs::perms(0600));  // a keystore keytool rewrote is restricted again
  aliases = check_keystore_password(keystore, password);
  ASSERT_TRUE(aliases.ok());
  // Two aliases mean that the first key survived the adding of the second.
  EXPECT_EQ(aliases->size(), 2u);

  auto fingerprint = keystore_fingerprint(keystore, "MyApp", password);
  ASSERT_TRUE(fingerprint.ok()) << fingerprint.error();
  // openssl reads the exported PEM file while keytool reads the keystore, so equal fingerprints
  // also show that the certificate belongs to the MyApp key.
  auto openssl = platform::run_process(
      {{"openssl", "x509", "-in", cert->string(), "-noout", "-fingerprint", "-sha256"}});
  ASSERT_TRUE(openssl.ok() && openssl->status.success());
  // "sha256 Fingerprint=AA:BB:…"
  const std::string expected(trim(openssl->out.substr(openssl->out.find('=') + 1)));
  // The two tools may differ in letter case, and openssl's line ends in a newline, hence the
  // lowering and trimming.
  EXPECT_EQ(ascii_lower(*fingerprint), ascii_lower(expected));
  // SHA-256 has 32 bytes: 64 hex digits and 31 colons between the pairs make 95 characters.
  EXPECT_EQ(fingerprint->size(), 95u);

  auto missing = keystore_fingerprint(keystore, "nobody", password);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("nobody"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace mq
