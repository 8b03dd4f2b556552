// The CMS signer of the signing update: a detached CMS SignedData over the covered bytes with
// SHA-256, the signer's certificate (and chain) embedded and a signing-time attribute, made
// with OpenSSL from a private key and its certificate.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "edit/signatures/sig_sign.h"

namespace pdfsig {

// A private key with the certificate of its public key and any further certificates of the
// chain. Immutable once made, so one key may sign on several threads.
class SigningKey {
 public:
  // From PEM texts: the key (PKCS#8 or traditional; an encrypted one is opened with
  // `passphrase` and never prompted for), the signer's certificate first in `cert_pem` and the
  // certificates after it as its chain. Null with the reason in *error.
  static std::shared_ptr<const SigningKey> from_pem(const std::string& key_pem, const std::string& cert_pem,
                                                    const std::string& passphrase, std::string* error);
  // Takes over one reference of each; for keys and certificates held elsewhere (a store).
  static std::shared_ptr<const SigningKey> adopt(EVP_PKEY* key, X509* cert, std::vector<X509*> chain,
                                                 std::string* error);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The DER of a detached CMS SignedData over `data`; false with the reason in *error.
  bool sign_detached(std::string_view data, std::string* der, std::string* error) const;
  // The certificate subject's common name; "" when it has none.
  std::string common_name() const;

 private:
  SigningKey() = default;
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::vector<X509*> chain_;
};

// A signer for pdfsig::sign over the key.
Signer cms_signer(std::shared_ptr<const SigningKey> key);

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace pdfsig
