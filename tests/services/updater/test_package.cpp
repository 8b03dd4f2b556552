// Package verification codes and their order, base64 as the feed writes it, and the names the
// updater gives its files. Signatures made by openssl are checked by package_cli.py; here the
// RFC 8032 vectors stand in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "services/updater/build_info.h"
#include "services/updater/package.h"

namespace {

using veloupdate::VerifyCode;

std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}
std::string b64(const std::string& bytes) { return velowin::base64_encode(bytes); }

// RFC 8032, section 7.1, tests 1 and 2.
const std::string kKey1 = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string kSig1 = from_hex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
    "24655141438e7a100b");
const std::string kKey2 = from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const std::string kSig2 = from_hex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
    "eeb00d291612bb0c00");

veloupdate::VerifyResult verify(const std::string& message, std::uint64_t length, const std::string& sig,
                                const std::string& key) {
  return veloupdate::verify_update_package(reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                           length, sig, key);
}

TEST(UpdatePackage, VerificationCodesInTheirOrder) {
  struct Case {
    const char* name;
    std::string message;
    std::uint64_t length;
    std::string signature;
    std::string key;
    VerifyCode code;
    const char* detail;
  };
  const std::string sig2 = b64(kSig2), key2 = b64(kKey2);
  const Case cases[] = {
      {"vector 2", "r", 1, sig2, key2, VerifyCode::ok, ""},
      {"length unknown", "r", 0, sig2, key2, VerifyCode::ok, ""},
      {"the signature split over lines", "r", 1, sig2.substr(0, 40) + "\r\n" + sig2.substr(40), key2, VerifyCode::ok,
       ""},
      {"43 key characters without padding", "r", 1, sig2, key2.substr(0, 43), VerifyCode::ok, ""},
      {"zero-length message reaches the signature", "", 0, b64(kSig1), b64(kKey1), VerifyCode::ok, ""},
      {"another message", "s", 1, sig2, key2, VerifyCode::bad_signature, "the Ed25519 signature does not verify"},
      {"another key", "r", 1, sig2, b64(kKey1), VerifyCode::bad_signature, "the Ed25519 signature does not verify"},
      {"no key even without a signature", "r", 1, "", "", VerifyCode::no_key, "this build has no update key"},
      {"31-byte key before length and signature", "r", 5, "", b64(kKey2.substr(0, 31)), VerifyCode::bad_key,
       "the embedded public key is not 32 bytes of base64"},
      {"key with a stray character", "r", 1, sig2, key2 + "!", VerifyCode::bad_key,
       "the embedded public key is not 32 bytes of base64"},
      {"wrong length before a missing signature", "r", 2, "", key2, VerifyCode::incomplete,
       "downloaded 1 bytes, the appcast says 2"},
      {"no signature", "r", 1, "", key2, VerifyCode::no_signature, "the appcast item has no sparkle:edSignature"},
      {"63 bytes", "r", 1, b64(kSig2.substr(0, 63)), key2, VerifyCode::bad_signature,
       "sparkle:edSignature is not 64 bytes of base64"},
      {"65 bytes", "r", 1, b64(kSig2 + "x"), key2, VerifyCode::bad_signature,
       "sparkle:edSignature is not 64 bytes of base64"},
      {"three padding characters", "r", 1, sig2 + "=", key2, VerifyCode::bad_signature,
       "sparkle:edSignature is not 64 bytes of base64"},
  };
  for (const Case& c : cases) {
    const veloupdate::VerifyResult r = verify(c.message, c.length, c.signature, c.key);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.detail, c.detail) << c.name;
  }
}

TEST(UpdatePackage, VerifyingAFile) {
  const std::string dir = testshell::temp_dir("velo-upd-verify");
  const std::string path = dir + "/update-26.15.zip";
  testshell::spit(path, "r");
  EXPECT_EQ(veloupdate::verify_update_file(path, 1, b64(kSig2), b64(kKey2)).code, VerifyCode::ok);
  testshell::spit(path, "");
  EXPECT_EQ(veloupdate::verify_update_file(path, 0, b64(kSig1), b64(kKey1)).code, VerifyCode::ok);
  const veloupdate::VerifyResult missing = veloupdate::verify_update_file(dir + "/none", 0, b64(kSig2), b64(kKey2));
  EXPECT_EQ(missing.code, VerifyCode::incomplete);
  EXPECT_EQ(missing.detail, "the downloaded file could not be read");
  EXPECT_EQ(veloupdate::verify_update_file(dir, 0, b64(kSig2), b64(kKey2)).code, VerifyCode::incomplete);
  testshell::remove_dir(dir);
}

TEST(UpdatePackage, StatusTexts) {
  EXPECT_STREQ(veloupdate::verify_status_text(VerifyCode::no_key),
               "This build has no update key: updates are disabled.");
  EXPECT_STREQ(veloupdate::verify_status_text(VerifyCode::bad_key),
               "This build's update key is invalid: updates are disabled.");
  EXPECT_STREQ(veloupdate::verify_status_text(VerifyCode::no_signature),
               veloupdate::verify_status_text(VerifyCode::bad_signature));
  EXPECT_STREQ(veloupdate::verify_status_text(VerifyCode::incomplete),
               "The update is incomplete and will not be installed.");
  EXPECT_STREQ(veloupdate::verify_status_text(VerifyCode::ok), "");
}

TEST(UpdatePackage, Base64) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {"", true, ""},
      {"TWFu", true, "Man"},
      {"TWE=", true, "Ma"},
      {"TWE", true, "Ma"},
      {"TQ==", true, "M"},
      {"T Q=\t=\r\n", true, "M"},
      {"TQ===", false, ""},
      {"TQ=x", false, ""},
      {"TW-u", false, ""},
      {"TWFu\x01", false, ""},
      {"T", true, ""},  // left-over bits dropped
      {"/+/+", true, "\xFF\xEF\xFE"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> out{1, 2, 3};
    EXPECT_EQ(veloupdate::base64_decode(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
    }
  }
  std::vector<unsigned char> out;
  EXPECT_FALSE(veloupdate::base64_decode(std::string("TW\0u", 4), out));
}

TEST(UpdatePackage, Names) {
  EXPECT_EQ(veloupdate::file_safe_version("1.2.3-rc_1"), "1.2.3-rc_1");
  EXPECT_EQ(veloupdate::file_safe_version(" ( ) [ ] "), "unknown");
  EXPECT_EQ(veloupdate::file_safe_version("26.15 (beta)\xC3\xA9/../x"), "26.15beta..x");
  EXPECT_EQ(veloupdate::package_zip_name("26.15 (beta)"), "update-26.15beta.zip");
  EXPECT_EQ(veloupdate::package_msix_name("26.15"), "update-26.15.msixbundle");
  EXPECT_EQ(veloupdate::staging_folder_name(""), "staging-unknown");

  struct Case {
    const char* url;
    const char* name;
  };
  const Case cases[] = {
      {"https://h/dir/app.zip?x=1#frag", "app.zip"},
      {"https://h/dir/app.zip///", "app.zip"},
      {"https://h/a:b\"c.zip", "a_b_c.zip"},
      {"", "update.zip"},
      {"https://h/..", "update.zip"},
      {"https://h/a\rb.zip", "a_b.zip"},
      {"plain.zip", "plain.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(veloupdate::package_name_from_url(c.url), c.name) << c.url;
}

TEST(UpdatePackage, KeyComesFromTheBuildOnly) {
  if (*veloupdate::built_in_public_key() || veloupdate::key_from_environment_allowed())
    GTEST_SKIP() << "this build was configured with an update key";
  testenv::ScopedEnv key("VELO_UPDATE_PUBLIC_KEY", b64(kKey2));
  EXPECT_EQ(veloupdate::update_public_key(), "");
  std::string reason = "x";
  EXPECT_FALSE(veloupdate::updates_enabled(&reason));
  EXPECT_EQ(reason, "This build has no update key: updates are disabled.");
}

}  // namespace
