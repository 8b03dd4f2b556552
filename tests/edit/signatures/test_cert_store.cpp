// Digital IDs and the certificate store: creation judged by openssl, listing order and notes,
// finding, protected keys, imports and the store's refusals. Every test has its own data home.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cert_test_util.h"
#include "edit/signatures/signing.h"

namespace {

using certtest::q;
using certtest::slurp;
using certtest::spit;
using velotest::member;
namespace fs = std::filesystem;

// Adds a way to plant certificates straight into a store, without the code that creates them, so
// that expired, locked or damaged ones can be listed and opened.
class CertStore : public certtest::StoreTest {
 protected:
  // Writes a certificate (and its key as PKCS#12 under `pass`, unless `key` is false) into a store.
  std::string put(const certtest::Made& m, const std::string& store, bool key = true, const std::string& pass = "") {
    // The data home starts without any store, and creating a directory that already exists is no
    // error, so put can be called repeatedly.
    fs::create_directories(store_path(store));
    // Both files carry the certificate's SHA-256 in hex as their name. This is the id by which the
    // store finds them and what links the key to its certificate.
    const std::string id = velo::certs::sha256_hex(m.cert.get());
    spit(store_path(store) + "/" + id + ".crt", m.pem());
    if (key) spit(store_path(store) + "/" + id + ".p12", m.p12(pass));
    return id;
  }
  // Gives the permission bits without the file type. A path that cannot be read gives -1, which
  // equals no mode and so fails the comparison.
  static int mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
};

// The new ID is judged by the openssl program instead of by the code that wrote it, so a mistake
// shared by writing and reading would still show.
TEST_F(CertStore, CreatedIdIsWhatOpensslReads) {
  if (!testshell::tool_exists("openssl")) GTEST_SKIP() << "openssl is not installed";
  const certtest::ToolRun r =
      velotool("ids --create --name 'Jane M\xC3\xBCller' --email jane@example.org --org Velo");
  // Must stop the test on failure, since the JSON is parsed only when the tool exits with 0.
  ASSERT_EQ(r.code, 0) << r.err;
  const velowin::JsonValue& made = member(r.json, "created");
  const std::string id = member(made, "thumbprint").text;
  // A SHA-256 is 32 bytes, written as 64 hex digits.
  ASSERT_EQ(id.size(), 64u);
  EXPECT_EQ(member(made, "subject").text, "Jane M\xC3\xBCller");
  EXPECT_EQ(member(made, "issuer").text, "Jane M\xC3\xBCller");
  EXPECT_EQ(member(made, "email").text, "jane@example.org");
  EXPECT_TRUE(member(made, "self_signed").boolean);
  EXPECT_TRUE(member(made, "usable").boolean);
  // The default is 1825 days, five times 365, plus 300 seconds: 157,680,300 in all. The extra
  // seconds come from a start set slightly in the past.
  EXPECT_EQ(member(made, "valid_until").number - member(made, "valid_from").number, 1825 * 86400.0 + 300);

  const std::string crt = store_path("MY") + "/" + id + ".crt", p12 = store_path("MY") + "/" + id + ".p12";
  // The name options fix the separator and keep UTF-8 as it is; without them the Subject line
  // would depend on openssl's defaults.
  const std::string text = testshell::capture("openssl x509 -noout -text -nameopt utf8,sep_comma_plus_space -in " + q(crt));
  for (const char* want : {"Subject: CN=Jane M\xC3\xBCller, O=Velo, emailAddress=jane@example.org",
                           "X509v3 Basic Constraints: critical", "CA:FALSE", "X509v3 Key Usage: critical",
                           "Digital Signature, Non Repudiation", "E-mail Protection", "Public-Key: (2048 bit)",
                           "Signature Algorithm: sha256WithRSAEncryption"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  const std::string serial = testshell::capture("openssl x509 -noout -serial -in " + q(crt));
  // The output is "serial=", 32 hex digits and a newline, 40 characters. A leading zero byte added
  // for the sign would make it longer.
  EXPECT_EQ(serial.size(), std::string("serial=").size() + 32 + 1) << serial;  // 16 bytes, no sign byte

  // Starts at -1 so that a status that was never filled in cannot pass for success.
  int status = -1;
  const std::string info = testshell::capture("openssl pkcs12 -info -noout -passin pass: -in " + q(p12) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << info;
  for (const char* want : {"MAC: sha256", "PBES2, PBKDF2, AES-256-CBC"}) {
    EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
  }
  const std::string fingerprint = testshell::capture(
      "openssl pkcs12 -passin pass: -nokeys -clcerts -in " + q(p12) + " | openssl x509 -outform DER | sha256sum");
  // Takes the certificate out of the .p12 and hashes its DER form. The first 64 characters of the
  // sha256sum line are the digest, so this ties the key file to the id in its name.
  EXPECT_EQ(fingerprint.substr(0, 64), id);
  const std::string names = testshell::capture("openssl pkcs12 -passin pass: -nokeys -in " + q(p12) + " 2>&1");
  // openssl prints the BMPString's characters as Latin-1 bytes.
  EXPECT_NE(names.find("friendlyName: Jane M\xFCller (Velomark digital ID)"), std::string::npos) << names;

  // The key has no passphrase here, so the file modes are what keeps other users of the computer
  // from it. Both the files and the folders above them are for the owner only.
  EXPECT_EQ(mode_of(crt), 0600);
  EXPECT_EQ(mode_of(p12), 0600);
  EXPECT_EQ(mode_of(store_path("MY")), 0700);
  EXPECT_EQ(mode_of(dir_ + "/data/velomark/certificates"), 0700);
  // Nothing but the two files.
  int files = 0;
  // Counts everything in the folder, so a temporary file left behind by the writing would be
  // noticed.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(store_path("MY"))) ++files;
  EXPECT_EQ(files, 2);

  // A second run of the tool has only the files on disk to go by, which shows that the ID was
  // really stored.
  const certtest::ToolRun listed = velotool("ids");
  ASSERT_EQ(listed.code, 0) << listed.err;
  ASSERT_EQ(member(listed.json, "ids").items.size(), 1u);
  EXPECT_EQ(member(member(listed.json, "ids").items[0], "thumbprint").text, id);
}

// Exit code 1 is a request that was understood and refused, 2 a command line that does not form a
// request. 10951 days is one more than the longest period, which the next test accepts.
TEST_F(CertStore, CreationRefusals) {
  const struct {
    const char* args;
    int code;
    const char* message;
  } cases[] = {
      {"ids --create --name A --days 10951", 1, "that validity period is out of range"},
      {"ids --create --name A --store ../x", 1, "that certificate store name is not allowed"},
      {"ids --create --name A --store a/b", 1, "that certificate store name is not allowed"},
      {"ids --create --name ''", 1, "a digital ID needs a name"},
      {"ids --store ../x", 1, "that certificate store name is not allowed"},
      {"ids --create", 2, "usage"},
      {"ids --days 3", 2, "usage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const certtest::ToolRun r = velotool(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The name ../x would have led out of the certificates folder to this path, so its absence shows
  // that the name was checked before anything was created.
  EXPECT_FALSE(fs::exists(dir_ + "/data/velomark/x"));
  // The refused requests that named no store would have gone to MY. It must not exist, not even as
  // an empty folder.
  EXPECT_FALSE(fs::exists(dir_ + "/data/velomark/certificates/MY"));
  // The longest store name is 64 characters: 65 is refused and 64 accepted.
  EXPECT_FALSE(velo::certs::valid_store_name(std::string(65, 'a')));
  EXPECT_TRUE(velo::certs::valid_store_name(std::string(64, 'a')));
}

TEST_F(CertStore, ValidityBoundsAndQuotes) {
  velo::signing::DigitalIdRequest request;
  // Quotes, a comma and something that looks like another name attribute must come back as one
  // plain name and not be parsed as a list of attributes.
  request.name = "Say \"hi\", CN=x";
  request.validity_days = 0;  // the front end raises it to one day
  velo::signing::DigitalId made;
  std::string error;
  ASSERT_TRUE(velo::signing::create_digital_id(request, &made, &error)) << error;
  EXPECT_EQ(made.name, request.name);
  // One day and the 300 seconds, 86,700 in all, although 0 days were asked for.
  EXPECT_EQ(made.valid_until - made.valid_from, 86400 + 300);
  request.validity_days = 10950;
  request.name = "Long";
  ASSERT_TRUE(velo::signing::create_digital_id(request, &made, &error)) << error;
  EXPECT_EQ(made.valid_until - made.valid_from, 10950LL * 86400 + 300);
  // The start lies 300 seconds before creation, and the clock can only have moved on since, so 299
  // leaves one second of room.
  EXPECT_LE(made.valid_from, static_cast<int64_t>(std::time(nullptr)) - 299);
}

// Usable IDs come first in name order, then those outside their validity, then the one without a
// working key.
TEST_F(CertStore, ListingOrderNotesAndKeys) {
  // b is stored before a, so the expected order cannot come from the order of writing.
  put(certtest::make_cert("b", -60, 86400), "MY");
  put(certtest::make_cert("a", -60, 86400), "MY");
  // The names 0, 1 and 2 would sort before a. That they are listed behind the usable ones shows
  // that usability counts before the name.
  put(certtest::make_cert("0", -7200, -3600), "MY");  // expired
  put(certtest::make_cert("1", 3600, 7200), "MY");    // not valid yet
  put(certtest::make_cert("2", 3600, -60), "MY");  // both: expiry is told first
  put(certtest::make_cert("no key", -60, 86400), "MY", false);  // never listed
  const std::string broken = put(certtest::make_cert("broken", -60, 86400), "MY");
  // The key file exists but cannot be read, which is told apart from a missing one: this ID is
  // listed with a note, while "no key" is left out.
  spit(store_path("MY") + "/" + broken + ".p12", "not a key");
  // Listed without a note although nobody gives its passphrase: a locked key counts as available,
  // and listing does not ask for it.
  const std::string locked = put(certtest::make_cert("locked", -60, 86400), "MY", true, "s3cret");

  std::vector<velo::signing::DigitalId> ids;
  std::string error;
  ASSERT_TRUE(velo::signing::list_digital_ids(&ids, &error));
  std::vector<std::string> order, notes;
  for (const auto& d : ids) {
    order.push_back(d.name);
    notes.push_back(d.note);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "locked", "0", "1", "2", "broken"}));
  EXPECT_EQ(notes, (std::vector<std::string>{"", "", "", "this certificate expired", "this certificate is not valid yet",
                                             "this certificate expired",
                                             "its private key is not available on this computer"}));

  // A missing store is an empty list, no error; an unknown id or one in upper case is not found.
  ids.push_back({});
  // The list still holds entries from before, so the empty result shows that the call clears what
  // it is given.
  EXPECT_TRUE(velo::signing::list_digital_ids(&ids, &error, "Nowhere"));
  EXPECT_TRUE(ids.empty());
  EXPECT_FALSE(velo::certs::find_id(locked, "Nowhere", &error));
  EXPECT_EQ(error, "no digital ID with that certificate is in the certificate store any more");
  std::string upper = locked;
  // The cast to unsigned char is needed because toupper is undefined for negative values of char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(velo::certs::find_id(upper, "MY", &error));
  EXPECT_EQ(error, "that digital ID is no longer in the certificate store");
  EXPECT_TRUE(velo::certs::find_id(locked, "MY", &error));
  // The certificate is there and only the key is absent, so the message differs from the two above
  // for a missing store and an unknown id.
  const std::string keyless = put(certtest::make_cert("loose", -60, 60), "MY", false);
  EXPECT_FALSE(velo::certs::find_id(keyless, "MY", &error));
  EXPECT_EQ(error, "that certificate has no private key linked to it on this computer");
}

// Goes through the four outcomes of asking for a passphrase: nobody to ask, the user declines, a
// wrong answer and the right one.
TEST_F(CertStore, ProtectedKeyAsksThroughTheHook) {
  const certtest::Made m = certtest::make_cert("Protected", -60, 86400);
  const std::string id = put(m, "MY", true, "s3cret");
  // Finding the ID needs no passphrase; only opening its key does.
  velo::certs::X509Ptr cert = velo::certs::find_id(id, "MY", nullptr);
  ASSERT_TRUE(cert);
  velo::certs::PkeyPtr key;
  std::string error;
  // Without a hook a protected key cannot be opened, and this is reported like a cancelled
  // request, not as a wrong passphrase.
  velo::certs::set_passphrase_hook(nullptr);
  EXPECT_FALSE(velo::certs::open_private_key(id, "MY", cert.get(), &key, nullptr, &error));
  EXPECT_EQ(error, velo::certs::kSigningCancelled);
  std::string asked;
  // Returning false means the user declined. The hook holds a reference to asked, so it must be
  // replaced before this test returns.
  velo::certs::set_passphrase_hook([&asked](const std::string& who, std::string*) {
    asked = who;
    return false;
  });
  EXPECT_FALSE(velo::certs::open_private_key(id, "MY", cert.get(), &key, nullptr, &error));
  EXPECT_EQ(error, velo::certs::kSigningCancelled);
  EXPECT_EQ(asked, "Protected");
  // Returning true hands over a passphrase to try. A wrong one gets its own message, so the caller
  // can tell it from a cancellation.
  velo::certs::set_passphrase_hook([](const std::string&, std::string* p) {
    *p = "wrong";
    return true;
  });
  EXPECT_FALSE(velo::certs::open_private_key(id, "MY", cert.get(), &key, nullptr, &error));
  EXPECT_EQ(error.rfind("attaching your digital ID to the signature: the passphrase of this digital ID is not correct", 0),
            0u)
      << error;
  velo::certs::set_passphrase_hook([](const std::string&, std::string* p) {
    *p = "s3cret";
    return true;
  });
  EXPECT_TRUE(velo::certs::open_private_key(id, "MY", cert.get(), &key, nullptr, &error)) << error;
  EXPECT_TRUE(key);
  // The hook belongs to the process, not to the fixture, and would otherwise stay set for the
  // tests that follow.
  velo::certs::set_passphrase_hook(nullptr);
}

TEST_F(CertStore, CreatedWithPassphraseAndImported) {
  if (!testshell::tool_exists("openssl")) GTEST_SKIP() << "openssl is not installed";
  // The file ends with a newline that is not part of the passphrase; openssl opens the key below
  // with the words alone.
  spit(dir_ + "/pass.txt", "correct horse\n");
  certtest::ToolRun r = velotool("ids --create --name Kept --store Work --passphrase-file " + q(dir_ + "/pass.txt"));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string id = member(member(r.json, "created"), "thumbprint").text;
  // The ID counts as usable at once, though its key is locked and no one was asked for the
  // passphrase again.
  EXPECT_TRUE(member(member(r.json, "created"), "usable").boolean);
  const std::string p12 = store_path("Work") + "/" + id + ".p12";
  int status = -1;
  testshell::capture("openssl pkcs12 -info -noout -passin pass: -in " + q(p12) + " 2>&1", &status);
  // The key must not open without the passphrase, which proves that it was applied and not merely
  // accepted on the command line.
  EXPECT_NE(status, 0);
  testshell::capture("openssl pkcs12 -info -noout -passin 'pass:correct horse' -in " + q(p12) + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slurp(p12).find("correct horse"), std::string::npos);

  // A PKCS#12 file becomes a digital ID in MY; PEM and DER certificates join ROOT without a key.
  const certtest::Made m = certtest::make_cert("Imported", -60, 86400);
  spit(dir_ + "/id.p12", m.p12("correct horse"));
  r = velotool("ids --import " + q(dir_ + "/id.p12") + " --passphrase-file " + q(dir_ + "/pass.txt"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(member(member(r.json, "imported"), "digital_id").boolean);
  EXPECT_TRUE(member(member(r.json, "imported"), "usable").boolean);
  // The same file without its passphrase: the import has to fail with the reason OpenSSL gives,
  // followed by a hex code that is not compared.
  r = velotool("ids --import " + q(dir_ + "/id.p12"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("opening the digital ID file: mac verify failure (0x"), std::string::npos) << r.err;
  spit(dir_ + "/cert.pem", m.pem());
  testshell::capture("openssl x509 -in " + q(dir_ + "/cert.pem") + " -outform DER -out " + q(dir_ + "/cert.der"));
  // Both files hold the same certificate, so the second import meets an entry that already exists
  // and must still succeed.
  for (const char* name : {"/cert.pem", "/cert.der"}) {
    r = velotool("ids --import " + q(dir_ + name));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(member(member(r.json, "imported"), "digital_id").boolean);
  }
  EXPECT_TRUE(fs::exists(store_path("ROOT") + "/" + velo::certs::sha256_hex(m.cert.get()) + ".crt"));
  // Data that is neither format gets a message of its own, so it is not mistaken for a wrong
  // passphrase.
  spit(dir_ + "/junk.bin", "junk");
  r = velotool("ids --import " + q(dir_ + "/junk.bin"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("neither a PKCS#12 digital ID nor a certificate"), std::string::npos) << r.err;
  r = velotool("ids");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(member(r.json, "ids").items.size(), 1u);  // the imported one; "Kept" is in Work
  EXPECT_EQ(member(member(r.json, "ids").items[0], "subject").text, "Imported");
}

// Three shapes of message. Text with a code loses its final full stop and line end and gets the
// code in brackets; a code without text is written out as eight hex digits, 5 as 0x00000005; code
// 0 marks a reason of our own and is not shown.
TEST(CertErrorText, Format) {
  EXPECT_EQ(velo::certs::error_text("reading", 0x80092004UL, "Cannot find object or property.\r\n"),
            "reading: Cannot find object or property (0x80092004)");
  EXPECT_EQ(velo::certs::error_text("reading", 5, ""), "reading failed with error 0x00000005");
  EXPECT_EQ(velo::certs::error_text("reading", 0, "our own reason"), "reading: our own reason");
}

}  // namespace
