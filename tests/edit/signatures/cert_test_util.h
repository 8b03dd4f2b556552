// A certificate store of its own for each test (XDG_DATA_HOME points into a temporary folder,
// never the user's), velotool runs with their standard error, and certificates made with
// OpenSSL where a test needs dates or extensions that creation never makes.
#pragma once

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/scoped_env.h"
#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace certtest {

using testshell::q;
using testshell::slurp;
using testshell::spit;

struct ToolRun {
  int code = -1;
  velowin::JsonValue json;
  std::string out;
  std::string err;
};

// A fixture with its own data home, so the store starts empty.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testshell::temp_dir("cert-store");
    data_home_ = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", dir_ + "/data");
  }
  void TearDown() override {
    data_home_.reset();
    testshell::remove_dir(dir_);
  }
  std::string store_path(const std::string& store) const { return dir_ + "/data/velomark/certificates/" + store; }

  ToolRun velotool(const std::string& args) const {
    const std::string err_path = dir_ + "/stderr.txt";
    const auto r = velotest::run_velotool(args + " 2>" + q(err_path));
    ToolRun run;
    run.code = r.exit_code;
    run.out = r.out;
    run.err = slurp(err_path);
    if (r.exit_code == 0) run.json = velotest::parse_json(r.out);
    return run;
  }

  std::string dir_;
  std::unique_ptr<testenv::ScopedEnv> data_home_;
};

struct Made {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;
  std::string pem() const {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert.get());
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    return s;
  }
  std::string p12(const std::string& pass) const {
    PKCS12* p = PKCS12_create(pass.c_str(), nullptr, key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0);
    unsigned char* out = nullptr;
    const int n = i2d_PKCS12(p, &out);
    std::string s(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    PKCS12_free(p);
    return s;
  }
};

// A self-signed certificate valid from now + `from` to now + `until` seconds, with the given
// extensions ("name", "value" as openssl's configuration writes them).
inline Made make_cert(const std::string& cn, long from, long until,
                      const std::vector<std::pair<int, std::string>>& extensions = {}) {
  Made m;
  m.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)), EVP_PKEY_free);
  m.cert.reset(X509_new(), X509_free);
  X509* x = m.cert.get();
  X509_set_version(x, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.data()),
                             static_cast<int>(cn.size()), -1, 0);
  X509_set_issuer_name(x, name);
  const time_t now = std::time(nullptr);
  ASN1_TIME_set(X509_getm_notBefore(x), now + from);
  ASN1_TIME_set(X509_getm_notAfter(x), now + until);
  X509_set_pubkey(x, m.key.get());
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(x, m.key.get(), EVP_sha256());
  return m;
}

}  // namespace certtest
