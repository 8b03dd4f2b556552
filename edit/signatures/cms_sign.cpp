/*
 * Makes detached CMS signatures with SHA-256 from a key, its certificate and a chain. SigningKey
 * owns these OpenSSL objects: from_pem parses them and passes them to adopt, which checks that
 * they belong together. cms_signer wraps a shared key as a callable that forwards data to
 * sign_detached. Failures return null or false, with the newest OpenSSL reason added where the
 * library supplied one.
 */
#include "edit/signatures/cms_sign.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>

namespace pdfsig {
namespace {

// The reason OpenSSL queued last, the queue emptied.
std::string openssl_reason() {
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return "";
  char buf[256];
  ERR_error_string_n(last, buf, sizeof buf);
  return buf;
}

// Call this before anything else clears the queue, since the reason in brackets is taken from
// there.
std::string with_reason(const char* text) {
  const std::string reason = openssl_reason();
  return reason.empty() ? std::string(text) : std::string(text) + " (" + reason + ")";
}

// Never prompts on a terminal: the passphrase given, or none.
int passphrase_callback(char* buf, int size, int, void* user) {
  const std::string* pass = static_cast<const std::string*>(user);
  if (!pass || pass->empty() || size <= 0) return 0;
  const int n = std::min(size, static_cast<int>(pass->size()));
  std::copy(pass->data(), pass->data() + n, buf);
  return n;
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

BioPtr memory_bio(const std::string& text) {
  // The BIO reads the string in place, so text must outlive it. The length is capped because the
  // parameter is an int, and a negative one would make OpenSSL look for a terminating zero
  // instead.
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(std::min<size_t>(text.size(), 0x7FFFFFFF))));
}

}  // namespace

std::shared_ptr<const SigningKey> SigningKey::from_pem(const std::string& key_pem, const std::string& cert_pem,
                                                       const std::string& passphrase, std::string* error) {
  ERR_clear_error();
  BioPtr key_bio = memory_bio(key_pem);
  EVP_PKEY* key = key_bio ? PEM_read_bio_PrivateKey(key_bio.get(), nullptr, passphrase_callback,
                                                    const_cast<std::string*>(&passphrase))
                          : nullptr;
  if (!key) {
    if (error) *error = with_reason("the signing key could not be read");
    return nullptr;
  }
  BioPtr cert_bio = memory_bio(cert_pem);
  X509* cert = cert_bio ? PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!cert) {
    // Nothing owns the raw key until adopt is called, so this exit has to free it.
    EVP_PKEY_free(key);
    if (error) *error = with_reason("the certificate could not be read");
    return nullptr;
  }
  std::vector<X509*> chain;
  while (X509* more = PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr)) chain.push_back(more);
  ERR_clear_error();  // the end of the PEM text is queued as an error
  return adopt(key, cert, std::move(chain), error);
}

std::shared_ptr<const SigningKey> SigningKey::adopt(EVP_PKEY* key, X509* cert, std::vector<X509*> chain,
                                                    std::string* error) {
  // Ownership passes to the new object before any check, so the early returns free everything
  // through the destructor. Callers must not free the pointers after this call, even when it
  // returns null.
  std::shared_ptr<SigningKey> k(new SigningKey());
  k->key_ = key;
  k->cert_ = cert;
  k->chain_ = std::move(chain);
  if (!key || !cert) {
    if (error) *error = "no signing key or certificate was given";
    return nullptr;
  }
  if (X509_check_private_key(cert, key) != 1) {
    ERR_clear_error();
    if (error) *error = "the signing key does not belong to the certificate";
    return nullptr;
  }
  return k;
}

SigningKey::~SigningKey() {
  // The OpenSSL free functions accept null, which an adopt call with a missing key or certificate
  // relies on.
  EVP_PKEY_free(key_);
  X509_free(cert_);
  for (X509* c : chain_) X509_free(c);
}

bool SigningKey::sign_detached(std::string_view data, std::string* der, std::string* error) const {
  ERR_clear_error();
  // CMS_PARTIAL leaves the structure open, so that the signer and chain can be added before the
  // content is digested. CMS_DETACHED keeps the content out of the result, and CMS_BINARY stops
  // line endings from being converted, which would change the digest.
  constexpr unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL;
  CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
  bool ok = cms && CMS_add1_signer(cms, cert_, key_, EVP_sha256(), flags) != nullptr;
  for (X509* c : chain_) ok = ok && CMS_add1_cert(cms, c) == 1;
  // The content goes through in pieces: a memory BIO over the data would count it in an int.
  BIO* content = ok ? CMS_dataInit(cms, nullptr) : nullptr;
  ok = content != nullptr;
  constexpr size_t kPiece = size_t{1} << 20;
  // For 2621440 bytes the writes are 1048576, 1048576 and 524288. Empty data skips the loop and is
  // still signed.
  for (size_t at = 0; ok && at < data.size(); at += kPiece) {
    const int n = static_cast<int>(std::min(kPiece, data.size() - at));
    ok = BIO_write(content, data.data() + at, n) == n;
  }
  // The flush comes before CMS_dataFinal, which takes the digest from the BIO chain and makes the
  // signature, so the chain can't be freed earlier.
  ok = ok && BIO_flush(content) == 1 && CMS_dataFinal(cms, content) == 1;
  if (content) BIO_free_all(content);
  unsigned char* out = nullptr;
  const int length = ok ? i2d_CMS_ContentInfo(cms, &out) : -1;
  ok = ok && length > 0;
  // The output string is assigned only after every step succeeded, so a failure leaves it
  // unchanged.
  if (ok) der->assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
  OPENSSL_free(out);
  CMS_ContentInfo_free(cms);
  if (!ok && error) *error = with_reason("the CMS signature could not be made");
  return ok;
}

std::string SigningKey::common_name() const {
  X509_NAME* subject = X509_get_subject_name(cert_);
  const int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (at < 0) return "";
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
  unsigned char* utf8 = nullptr;
  const int n = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
  std::string name = n > 0 ? std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(n)) : "";
  OPENSSL_free(utf8);
  return name;
}

Signer cms_signer(std::shared_ptr<const SigningKey> key) {
  // The lambda holds a shared_ptr, so the key lives as long as any copy of the signer. A null key
  // is reported on signing, not here.
  return [key](const std::string& data, std::string* der, std::string* error) {
    if (!key) {
      if (error) *error = "no signing key was given";
      return false;
    }
    return key->sign_detached(data, der, error);
  };
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    // High four bits first: 0xA7 gives "a7". The certificate store compares this lower-case form
    // with its file names, so changing the case would make stored files unfindable.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace pdfsig
