// Detached CMS signatures made with a digital ID of the certificate store, and the verdict on
// one that a file carries: integrity over the covered bytes, then whether the signer's
// certificate is meant for signing and chains, now, to a certificate this computer trusts
// (OpenSSL's default verify paths and the user's ROOT store). Revocation is not checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/cms.h>
#include <openssl/types.h>

#include "edit/signatures/cert_store.h"

namespace velo::certs {

enum VerdictStatus : int32_t {
  kVerdictValid = 0,
  kVerdictUnknownSigner = 1,
  kVerdictModified = 2,
  kVerdictMalformed = 3,
  kVerdictNotChecked = 4,
};

struct Verdict {
  int32_t status = kVerdictNotChecked;
  std::string signer;  // the signer certificate's common name
  std::string email;
  std::string issuer;
  int64_t signing_time = 0;  // Unix seconds from the signed attribute; 0 when none
  int64_t valid_from = 0;
  int64_t valid_until = 0;
  bool trusted = false;
  std::string summary;
  std::string detail;
};

// "valid", "unknown-signer", "modified", "malformed"; "not-checked" for anything else.
const char* verdict_name(int status);

// What a check trusts and where it finds intermediates, read once for a run of checks.
class TrustContext {
 public:
  TrustContext();
  ~TrustContext();
  TrustContext(const TrustContext&) = delete;
  TrustContext& operator=(const TrustContext&) = delete;

  X509_STORE* anchors() const { return anchors_; }
  const std::vector<X509Ptr>& intermediates() const { return ca_; }
  // The signer's certificate is sought in these after the CMS: MY, CA, ROOT.
  const std::vector<X509Ptr>& store(int which) const { return which == 0 ? my_ : which == 1 ? ca_ : root_; }

 private:
  X509_STORE* anchors_ = nullptr;
  std::vector<X509Ptr> my_, ca_, root_;
};

// The certificates a signature embeds: `cert` and the intermediates of its chain (from
// `additional`, the CA store and the anchors), without a self-signed root above it.
std::vector<std::string> chain_certificates(const X509* cert, const std::vector<X509*>& additional,
                                            const TrustContext& trust);

// The DER of a detached CMS SignedData over `data` with the digital ID `id` of `store`
// ("" = "MY"), SHA-256 and a signing time. False with *error.
bool sign_cms(const std::string& id, const std::string& data, std::string* der, std::string* error,
              const std::string& store = "");

Verdict verify_cms(const std::string& der, const std::string& covered);
Verdict verify_cms(const std::string& der, const std::string& covered, const TrustContext& trust);

// The certificate of the first signer: from the message's certificates, else MY, CA, ROOT.
X509Ptr find_signer_certificate(CMS_ContentInfo* cms, const TrustContext& trust);
// The first signer's signed signing time, Unix seconds; 0 when absent or before 1970.
int64_t signing_time(CMS_ContentInfo* cms);

}  // namespace velo::certs
