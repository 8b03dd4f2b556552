/*
 * Makes detached CMS signatures with an ID from the certificate store and judges existing ones.
 * Signing looks up the certificate and its key, builds a chain to choose the certificates to
 * embed, and passes all of it to pdfsig::SigningKey. Checking runs in stages: decode the message,
 * find the signer's certificate, check the bytes, then the certificate's purpose and chain; the
 * first stage that fails decides the verdict. Both directions share build_chain and a
 * TrustContext, whose anchors end a chain and whose stores supply missing certificates. OpenSSL's
 * error queue is per thread, so it is cleared around these steps to keep one step's errors out of
 * another's message.
 */
#include "edit/signatures/cms_verify.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

#include "edit/signatures/cms_sign.h"

namespace velo::certs {
namespace {

struct CmsFree {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};

constexpr const char* kCannotCheck = "This signature could not be checked on this computer.";
constexpr const char* kUnreadable = "This signature is not a signature this computer can read.";

// A new stack holding a reference to each certificate.
X509StackPtr stack_of(const std::vector<const X509*>& certs) {
  X509StackPtr s(sk_X509_new_null());
  for (const X509* c : certs) {
    // The reference is taken only after the push succeeded, so a null entry or a failed push is
    // skipped without leaving a count that nobody gives back.
    if (s && c && sk_X509_push(s.get(), const_cast<X509*>(c)) > 0) X509_up_ref(const_cast<X509*>(c));
  }
  return s;
}

// Builds the chain of `cert` at the current time; *error is the verification error (0 when
// the chain reached an anchor). The chain found, complete or not, into *chain.
bool build_chain(const X509* cert, STACK_OF(X509) * untrusted, const TrustContext& trust, int* error,
                 X509StackPtr* chain) {
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), trust.anchors(), const_cast<X509*>(cert), untrusted) != 1) {
    *error = X509_V_ERR_UNSPECIFIED;
    ERR_clear_error();
    return false;
  }
  const bool ok = X509_verify_cert(ctx.get()) == 1;
  *error = ok ? X509_V_OK : X509_STORE_CTX_get_error(ctx.get());
  // The get1 call returns a stack with its own references, so the chain outlives ctx. It is
  // fetched after a failed verification too, because chain_certificates can use a partial chain.
  if (chain) chain->reset(X509_STORE_CTX_get1_chain(ctx.get()));
  ERR_clear_error();
  return ok;
}

// Both extensions are optional, and an absent one restricts nothing. A certificate whose key usage
// is key encipherment alone fails the first test; one with digital signature passes it, but still
// fails the second if its extended key usage lists only TLS server authentication.
bool has_purpose(const X509* cert, std::string* why) {
  X509* x = const_cast<X509*>(cert);
  const uint32_t flags = X509_get_extension_flags(x);
  if ((flags & EXFLAG_KUSAGE) && (X509_get_key_usage(x) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) == 0) {
    *why = "the signer's certificate is not meant for signing: its key usage allows neither digital signatures nor "
           "non-repudiation";
    return false;
  }
  if (!(flags & EXFLAG_XKUSAGE)) return true;
  // Returns a newly allocated list, freed below, or null when the extension cannot be decoded. On
  // null the loop does not run and the certificate is refused.
  EXTENDED_KEY_USAGE* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr));
  bool fit = false;
  for (int i = 0; eku && !fit && i < sk_ASN1_OBJECT_num(eku); ++i) {
    char oid[80];
    // The final argument 1 asks for dotted numbers instead of a name, which the comparisons below
    // depend on. An entry that cannot be converted is passed over and the next one tried.
    if (OBJ_obj2txt(oid, sizeof oid, sk_ASN1_OBJECT_value(eku, i), 1) <= 0) continue;
    const std::string o = oid;
    // e-mail protection, Microsoft document signing, Adobe PDF signing, any purpose
    fit = o == "1.3.6.1.5.5.7.3.4" || o == "1.3.6.1.4.1.311.10.3.12" || o == "1.2.840.113583.1.1.5" ||
          o == "2.5.29.37.0";
  }
  EXTENDED_KEY_USAGE_free(eku);
  ERR_clear_error();
  if (!fit) {
    *why = "the signer's certificate is not meant for signing: its extended key usage names none of e-mail "
           "protection, document signing and any purpose";
  }
  return fit;
}

// CMS_verify's failure was the content or the signature not matching, not a check that
// could not run.
bool is_mismatch(unsigned long code) {
  // Errors from the RSA library count whatever their reason, while CMS errors count for two
  // reasons only. This decides between "modified" and "not checked" in verify_cms, so widening it
  // would report documents as changed when the check merely failed to run.
  const int lib = ERR_GET_LIB(code), reason = ERR_GET_REASON(code);
  return (lib == ERR_LIB_CMS && (reason == CMS_R_VERIFICATION_FAILURE || reason == CMS_R_CONTENT_VERIFY_ERROR)) ||
         lib == ERR_LIB_RSA;
}

Verdict verdict(int32_t status, const std::string& summary, const std::string& detail = "") {
  Verdict v;
  v.status = status;
  v.summary = summary;
  v.detail = detail;
  return v;
}

}  // namespace

// Reads the three stores once and adds the ROOT certificates to OpenSSL's default anchors. If the
// X509_STORE cannot be allocated, anchors_ stays null and the certificate lists are still filled.
TrustContext::TrustContext() {
  anchors_ = X509_STORE_new();
  if (anchors_) {
    // Debian's ca-certificates, or SSL_CERT_FILE / SSL_CERT_DIR as OpenSSL reads them.
    X509_STORE_set_default_paths(anchors_);
    X509_STORE_set_flags(anchors_, X509_V_FLAG_PARTIAL_CHAIN);  // any ROOT certificate is an anchor
  }
  my_ = store_certificates("MY");
  ca_ = store_certificates("CA");
  root_ = store_certificates("ROOT");
  for (const X509Ptr& c : root_) {
    // The X509_STORE takes its own reference, so root_ keeps its certificates for lookups through
    // store(2).
    if (anchors_) X509_STORE_add_cert(anchors_, c.get());
  }
  ERR_clear_error();
}

TrustContext::~TrustContext() { X509_STORE_free(anchors_); }

const char* verdict_name(int status) {
  switch (status) {
    case kVerdictValid:
      return "valid";
    case kVerdictUnknownSigner:
      return "unknown-signer";
    case kVerdictModified:
      return "modified";
    case kVerdictMalformed:
      return "malformed";
    default:
      return "not-checked";
  }
}

// The first element is the encoding of `cert` itself, and sign_cms relies on that when it skips
// index 0. The result of build_chain is ignored on purpose: without a trusted end, the
// certificates found so far are still worth embedding. For a chain of signer, intermediate and
// self-signed root the result has two entries.
std::vector<std::string> chain_certificates(const X509* cert, const std::vector<X509*>& additional,
                                            const TrustContext& trust) {
  std::vector<const X509*> pool(additional.begin(), additional.end());
  for (const X509Ptr& c : trust.intermediates()) pool.push_back(c.get());
  X509StackPtr untrusted = stack_of(pool);
  X509StackPtr chain;
  int error = 0;
  build_chain(cert, untrusted.get(), trust, &error, &chain);
  std::vector<std::string> out;
  auto der_of = [](X509* x) {
    // With a null pointer i2d_X509 allocates the buffer, which must be released with OPENSSL_free.
    // A failed encoding gives an empty string.
    unsigned char* der = nullptr;
    const int n = i2d_X509(x, &der);
    std::string s = n > 0 ? std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(n)) : "";
    OPENSSL_free(der);
    return s;
  };
  for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i) {
    X509* x = sk_X509_value(chain.get(), i);
    // Index 0 is exempt, so a self-signed signer certificate is still embedded.
    if (i > 0 && (X509_get_extension_flags(x) & EXFLAG_SS)) continue;  // the root is the reader's own
    out.push_back(der_of(x));
  }
  // No chain at all, for instance when the context could not be set up: the signer's certificate
  // goes out alone.
  if (out.empty()) out.push_back(der_of(const_cast<X509*>(cert)));
  return out;
}

bool sign_cms(const std::string& id, const std::string& data, std::string* der, std::string* error,
              const std::string& store) {
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (!der) return fail("no output buffer for the signature");
  der->clear();
  if (data.empty()) return fail("there are no bytes to sign");
  X509Ptr cert = find_id(id, store, error);
  if (!cert) return false;
  PkeyPtr key;
  std::vector<X509Ptr> extra;
  if (!open_private_key(id, store, cert.get(), &key, &extra, error)) return false;

  const TrustContext trust;
  // Borrowed pointers: `extra` and `trust` own these certificates and must outlive the
  // chain_certificates call. The CA store is not added here because chain_certificates adds it.
  std::vector<X509*> additional;
  for (const X509Ptr& c : extra) additional.push_back(c.get());
  for (const X509Ptr& c : trust.store(0)) additional.push_back(c.get());
  const std::vector<std::string> chain = chain_certificates(cert.get(), additional, trust);
  std::vector<X509*> embedded;  // after the signer's own, which the signer adds
  for (size_t i = 1; i < chain.size(); ++i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(chain[i].data());
    // Decoding the DER again yields a fresh object for each certificate, giving adopt a reference
    // of its own to take over. An entry that does not decode is left out.
    if (X509* x = d2i_X509(nullptr, &p, static_cast<long>(chain[i].size()))) embedded.push_back(x);
  }
  std::string message;
  std::shared_ptr<const pdfsig::SigningKey> signer =
      pdfsig::SigningKey::adopt(key.release(), cert.release(), std::move(embedded), &message);
  if (!signer) return fail(error_text("attaching your digital ID to the signature", 0, message));
  if (!signer->sign_detached(data, der, &message)) return fail(message);
  if (der->empty()) return fail("the system produced an empty signature");
  return true;
}

// Looks at the first SignerInfo only. The comparison matches the identifier in the message (issuer
// and serial number, or key identifier), not the signature, so finding a certificate proves
// nothing until CMS_verify has run with it.
X509Ptr find_signer_certificate(CMS_ContentInfo* cms, const TrustContext& trust) {
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
  CMS_SignerInfo* si = infos && sk_CMS_SignerInfo_num(infos) > 0 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
  if (!si) return nullptr;
  X509StackPtr carried(CMS_get1_certs(cms));
  for (int i = 0; carried && i < sk_X509_num(carried.get()); ++i) {
    X509* x = sk_X509_value(carried.get(), i);
    if (CMS_SignerInfo_cert_cmp(si, x) == 0) {
      // The stack drops its references when it goes out of scope, so the returned pointer needs
      // one of its own.
      X509_up_ref(x);
      return X509Ptr(x);
    }
  }
  for (int which = 0; which < 3; ++which) {
    for (const X509Ptr& c : trust.store(which)) {
      if (CMS_SignerInfo_cert_cmp(si, c.get()) == 0) {
        X509_up_ref(c.get());
        return X509Ptr(c.get());
      }
    }
  }
  ERR_clear_error();
  return nullptr;
}

int64_t signing_time(CMS_ContentInfo* cms) {
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
  CMS_SignerInfo* si = infos && sk_CMS_SignerInfo_num(infos) > 0 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
  // Searches the signed attributes from the start (-1), so a time placed among the unsigned ones
  // is not picked up.
  const int at = si ? CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1) : -1;
  X509_ATTRIBUTE* attr = at >= 0 ? CMS_signed_get_attr(si, at) : nullptr;
  ASN1_TYPE* value = attr && X509_ATTRIBUTE_count(attr) > 0 ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
  // The type must be tested before the cast below: only for these two types does the union hold a
  // string that can be read as an ASN1_TIME.
  if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME)) return 0;
  return unix_seconds(reinterpret_cast<const ASN1_TIME*>(value->value.asn1_string));
}

// Builds a TrustContext for this one call, which reads all the stores again. For several
// signatures, make one context and use the other overload.
Verdict verify_cms(const std::string& der, const std::string& covered) {
  const TrustContext trust;
  return verify_cms(der, covered, trust);
}

Verdict verify_cms(const std::string& der, const std::string& covered, const TrustContext& trust) {
  if (der.empty()) return verdict(kVerdictMalformed, "This signature carries nothing to check.");
  // BIO_new_mem_buf takes its length as an int, so larger input cannot be passed in one piece.
  if (der.size() > INT_MAX || covered.size() > INT_MAX) {
    return verdict(kVerdictNotChecked, kCannotCheck, "the signed data is too large to check in one piece");
  }
  ERR_clear_error();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  if (!cms) return verdict(kVerdictMalformed, kUnreadable, openssl_error_text("reading the signature"));
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    return verdict(kVerdictMalformed, kUnreadable, "the /Contents is not a PKCS#7 SignedData");
  }
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
  if (!infos || sk_CMS_SignerInfo_num(infos) <= 0) return verdict(kVerdictMalformed, "This signature names no signer.");
  X509Ptr cert = find_signer_certificate(cms.get(), trust);
  if (!cert) {
    return verdict(kVerdictNotChecked, kCannotCheck,
                   "the signature does not carry the signer's certificate, and it is not in this computer's "
                   "certificate stores");
  }
  // Identity and signing time are filled in before the integrity check, so that a failed check can
  // still report whom the signature names.
  Verdict v;
  v.signing_time = signing_time(cms.get());
  CertIdentity who;
  if (identity_of(cert.get(), &who)) {
    v.signer = who.name;
    v.email = who.email;
    v.issuer = who.issuer;
    v.valid_from = who.valid_from;
    v.valid_until = who.valid_until;
  }
  const std::string display = v.signer.empty() ? "an unnamed signer" : v.signer;

  // Integrity alone: the certificate is judged below, by this computer's trust.
  X509StackPtr signer_only = stack_of({cert.get()});
  // The BIO reads `covered` in place without copying it, so the string must stay unchanged until
  // CMS_verify returns.
  OsslBioPtr content(BIO_new_mem_buf(covered.data(), static_cast<int>(covered.size())));
  ERR_clear_error();
  // The signer's certificate is passed in explicitly because it may have come from a local store
  // and not from the message. CMS_BINARY keeps line endings from being translated, which would
  // alter the digest; the other flag leaves out the chain check, hence the null store.
  if (!content || CMS_verify(cms.get(), signer_only.get(), nullptr, content.get(), nullptr,
                             CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    bool mismatch = false;
    unsigned long code = 0, last = 0;
    // The queue is read from oldest to newest and to its end, since a mismatch may lie beneath a
    // more general error. With an RSA error followed by a CMS one, the RSA error sets `mismatch`
    // and the CMS one supplies the text.
    while ((code = ERR_get_error()) != 0) {
      mismatch = mismatch || is_mismatch(code);
      last = code;
    }
    const char* reason = last ? ERR_reason_error_string(last) : nullptr;
    const std::string detail = error_text("checking the signature", last, reason ? reason : "");
    Verdict out = mismatch ? verdict(kVerdictModified, "This document has changed since it was signed.", detail)
                           : verdict(kVerdictNotChecked, kCannotCheck, detail);
    // verdict() starts from an empty Verdict, so the identity is copied over; `trusted` keeps its
    // default of false.
    out.signer = v.signer;
    out.email = v.email;
    out.issuer = v.issuer;
    out.signing_time = v.signing_time;
    out.valid_from = v.valid_from;
    out.valid_until = v.valid_until;
    return out;
  }

  std::string why;
  const bool fit = has_purpose(cert.get(), &why);
  // An unfit certificate skips chain building, and `why` keeps the reason from has_purpose.
  if (fit) {
    std::vector<const X509*> pool;
    X509StackPtr carried(CMS_get1_certs(cms.get()));
    for (int i = 0; carried && i < sk_X509_num(carried.get()); ++i) pool.push_back(sk_X509_value(carried.get(), i));
    for (const X509Ptr& c : trust.intermediates()) pool.push_back(c.get());
    X509StackPtr untrusted = stack_of(pool);
    int error = 0;
    if (build_chain(cert.get(), untrusted.get(), trust, &error, nullptr)) {
      v.status = kVerdictValid;
      v.trusted = true;
      v.summary = "Signed by " + display + ". The document has not changed since it was signed.";
      return v;
    }
    why = error_text("checking the signer's certificate", static_cast<unsigned long>(error),
                     X509_verify_cert_error_string(error));
  }
  // Reached with the bytes intact, but with the certificate either unfit for signing or without a
  // chain to an anchor; `why` tells which.
  v.status = kVerdictUnknownSigner;
  v.summary = "Signed by " + display +
              ". The document has not changed since it was signed, but this computer cannot confirm who the signer is.";
  v.detail = why;
  return v;
}

}  // namespace velo::certs
