/*
 * Keeps digital IDs and certificates as files in per-store folders and turns them into OpenSSL
 * objects on request. Creating and importing a digital ID end on the same path: make the private
 * folders, encode key and certificate as PKCS#12, then write both files and read them back through
 * save_id. Listing and finding trust a file name no further than the hash: the certificate's
 * SHA-256 is recomputed and must equal the name. open_private_key takes a certificate found that
 * way, asks the passphrase hook if the key file needs it, and checks that key and certificate
 * match. The hook is shared state behind a mutex. Failure texts come from OpenSSL's error queue,
 * so stale entries are cleared before the calls they are to explain.
 */
#include "edit/signatures/cert_store.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>

#include "edit/signatures/cms_sign.h"
#include "foundation/atomic_file.h"
#include "foundation/settings.h"

namespace velo::certs {

void X509Free::operator()(X509* x) const { X509_free(x); }
void PkeyFree::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
// Releases every certificate in the stack as well as the stack itself, so whatever is pushed onto
// an owned stack must bring a reference of its own.
void X509StackFree::operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
void OsslBioFree::operator()(BIO* b) const { BIO_free_all(b); }

// The escapes spell a UTF-8 dash byte by byte. A hex escape runs on over any hex digits that
// follow, so the space after the last one is needed to end it.
const char* const kSigningCancelled = "signing was cancelled \xE2\x80\x94 the document was not changed";

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultStore = "MY";
constexpr const char* kBadStoreName =
    "that certificate store name is not allowed: use 1 to 64 letters, digits, '-' or '_'";
constexpr const char* kNoSuchStore = "no digital ID with that certificate is in the certificate store any more";
constexpr const char* kNoLongerThere = "that digital ID is no longer in the certificate store";
constexpr const char* kNoKeyLinked = "that certificate has no private key linked to it on this computer";
constexpr const char* kKeyUnavailable = "its private key is not available on this computer";
constexpr const char* kAttaching = "attaching your digital ID to the signature";
constexpr const char* kFriendlySuffix = " (Velomark digital ID)";
// Store files are small; a larger one is damage, not a certificate.
constexpr std::uintmax_t kStoreFileMaxBytes = 1 << 20;
// Certificates read from one store folder.
constexpr size_t kStoreMaxEntries = 4096;
constexpr int64_t kMaxValidityDays = 10950;

struct P12Free {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
};
using P12Ptr = std::unique_ptr<PKCS12, P12Free>;

// Guards g_hook, which one thread may replace while another is opening a key.
std::mutex g_hook_mutex;
PassphraseHook g_hook;

// The passphrase wiped from memory when it goes.
struct Secret {
  std::string text;
  // OPENSSL_cleanse is used because the compiler may drop a plain memset on memory that is about
  // to be freed. As a destructor it covers every early return of the function holding the secret.
  ~Secret() {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  }
};

// Formats an errno value through error_text. Code 13 with the reason "Permission denied" gives
// "<context>: Permission denied (0x0000000D)".
std::string errno_text(const std::string& context, int code) {
  return error_text(context, static_cast<unsigned long>(code), std::strerror(code));
}

// Accepts exactly what sha256_hex produces: 32 bytes as 64 lower-case digits. Upper case is
// refused, so one certificate has one file name, and an accepted id holds no dot or slash and can
// be joined to a folder path.
bool is_thumbprint(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A store file's bytes; false (errno kept) when it does not open or is too large.
bool read_store_file(const fs::path& path, std::string* bytes) {
  // The non-throwing overload reports through ec, and its value is copied to errno because callers
  // build their message from errno.
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    errno = ec.value();
    return false;
  }
  if (size > kStoreFileMaxBytes) {
    errno = EFBIG;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == 0) errno = EIO;
    return false;
  }
  bytes->assign(static_cast<size_t>(size), '\0');
  in.read(bytes->data(), static_cast<std::streamsize>(size));
  // Keeps the bytes that really arrived, in case the file became shorter after its size was taken.
  // An empty file still counts as read and fails later, when its contents are parsed.
  bytes->resize(static_cast<size_t>(in.gcount()));
  return true;
}

// Returns the first certificate in the text, or null. The queue is cleared either way, so a failed
// attempt doesn't show up as the reason for a later, unrelated error.
X509Ptr certificate_from_pem(const std::string& bytes) {
  OsslBioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  ERR_clear_error();
  return cert;
}

X509Ptr certificate_from_der(const std::string& bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
  ERR_clear_error();
  // d2i_X509 moves p past what it consumed. Anything left over means the input is more than one
  // DER certificate, and it is refused instead of being cut short: 900 bytes holding an 880-byte
  // certificate give null.
  if (cert && p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) return nullptr;
  return cert;
}

X509Ptr read_certificate_file(const fs::path& path) {
  std::string bytes;
  if (!read_store_file(path, &bytes)) return nullptr;
  return certificate_from_pem(bytes);
}

std::string pem_of(const X509* cert) {
  OsslBioPtr bio(BIO_new(BIO_s_mem()));
  // The cast only satisfies the OpenSSL signature. An empty result stands for failure, and
  // write_store_file refuses it.
  if (!bio || PEM_write_bio_X509(bio.get(), const_cast<X509*>(cert)) != 1) return "";
  char* data = nullptr;
  // data points into the BIO's own buffer, so the string must be built before bio goes out of
  // scope.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : "";
}

P12Ptr p12_from_bytes(const std::string& bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  P12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  ERR_clear_error();
  return p12;
}

std::string der_of_p12(PKCS12* p12) {
  unsigned char* out = nullptr;
  // With a null output pointer OpenSSL allocates the buffer itself, so it has to be released with
  // OPENSSL_free, which also accepts null after a failure.
  const int n = i2d_PKCS12(p12, &out);
  std::string der = n > 0 ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n)) : "";
  OPENSSL_free(out);
  return der;
}

// Key and certificates of a PKCS#12 under `pass`; false when the passphrase does not open it.
bool parse_p12(PKCS12* p12, const std::string& pass, PkeyPtr* key, X509Ptr* cert, std::vector<X509Ptr>* extra) {
  EVP_PKEY* k = nullptr;
  X509* c = nullptr;
  STACK_OF(X509)* ca = nullptr;
  // Success doesn't promise both parts: k or c can still be null when the file lacks a key or its
  // certificate, so callers test them. On failure the caller's key and cert are left as they were.
  if (PKCS12_parse(p12, pass.c_str(), &k, &c, &ca) != 1) return false;
  key->reset(k);
  cert->reset(c);
  X509StackPtr owned(ca);
  if (extra) {
    // Each shift takes a certificate out of the stack and hands its reference to the vector, so
    // the emptied stack frees none of them twice. When extra is null the stack still owns them and
    // releases them on return.
    extra->clear();
    while (owned && sk_X509_num(owned.get()) > 0) extra->emplace_back(sk_X509_shift(owned.get()));
  }
  return true;
}

// The MAC of a PKCS#12 does not open without a passphrase.
bool needs_passphrase(PKCS12* p12) {
  if (!PKCS12_mac_present(p12)) return false;
  // PKCS#12 tools encode "no passphrase" in two ways, as an empty string or as an absent one, and
  // the two give different MACs. Both are tried before the user is asked for anything.
  const bool open = PKCS12_verify_mac(p12, "", 0) == 1 || PKCS12_verify_mac(p12, nullptr, 0) == 1;
  ERR_clear_error();
  return !open;
}

// Key and certificate under `pass`, newest OpenSSL protection (AES-256, PBKDF2, SHA-256 MAC).
std::string make_p12(const std::string& pass, const std::string& friendly, EVP_PKEY* key, X509* cert,
                     const std::vector<X509Ptr>& extra) {
  X509StackPtr ca(sk_X509_new_null());
  for (const X509Ptr& c : extra) {
    // The stack gets its own reference to each certificate because X509StackFree drops one per
    // element. Without the extra reference the vector's pointers would be left dangling.
    if (ca && sk_X509_push(ca.get(), c.get()) > 0) X509_up_ref(c.get());
  }
  // The zeros for the two algorithm ids select the library's defaults. An empty friendly name is
  // passed as null, so no such attribute is written.
  P12Ptr p12(PKCS12_create(pass.c_str(), friendly.empty() ? nullptr : friendly.c_str(), key, cert,
                           extra.empty() ? nullptr : ca.get(), 0, 0, PKCS12_DEFAULT_ITER, PKCS12_DEFAULT_ITER, 0));
  return p12 ? der_of_p12(p12.get()) : "";
}

std::string name_entry(const X509_NAME* name, int nid) {
  // Starting at -1 finds the first entry of that type; further ones, such as a second common name,
  // are ignored.
  const int at = name ? X509_NAME_get_index_by_NID(name, nid, -1) : -1;
  if (at < 0) return "";
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  // Names may be stored in several ASN.1 string types, so the value is converted to UTF-8 instead
  // of copied raw. A failed conversion returns a negative length and ends as "".
  const int n = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
  std::string text = n > 0 ? std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(n)) : "";
  OPENSSL_free(utf8);
  return text;
}

// The first rfc822Name of subjectAltName, else the subject's emailAddress.
std::string email_of(const X509* cert) {
  std::string email;
  GENERAL_NAMES* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  // The loop stops at the first non-empty address, so an empty rfc822Name doesn't hide a later
  // usable one. The text is copied because names owns it and is freed below.
  for (int i = 0; names && email.empty() && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    if (g->type == GEN_EMAIL) {
      const ASN1_IA5STRING* s = g->d.rfc822Name;
      email.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<size_t>(ASN1_STRING_length(s)));
    }
  }
  GENERAL_NAMES_free(names);
  ERR_clear_error();
  return email.empty() ? name_entry(X509_get_subject_name(cert), NID_pkcs9_emailAddress) : email;
}

// 0700 folders from the stores' folder down to `folder`; their parents as the user's defaults.
bool ensure_store_folder(const fs::path& folder, std::string* error) {
  const fs::path root = stores_folder();
  std::error_code ec;
  // Errors are ignored here because the mkdir calls below hit the same obstacle and report it.
  // With a data folder D, the parent of D is made here, then D, D/certificates and the store
  // folder follow one by one with mode 0700.
  fs::create_directories(root.parent_path().parent_path(), ec);
  for (const fs::path& dir : {root.parent_path(), root, folder}) {
    if (mkdir(dir.c_str(), 0700) == 0) continue;
    struct stat st {};
    if (errno != EEXIST || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      // EEXIST still being set means that stat worked and found something other than a folder;
      // "not a directory" tells the user more than "file exists". If stat failed, its own errno is
      // kept.
      if (errno == EEXIST) errno = ENOTDIR;
      if (error) *error = errno_text("opening the certificate store for the new digital ID", errno);
      return false;
    }
    // Certificates and keys are the user's alone, whatever an older folder allowed.
    if (dir != root.parent_path() && (st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
      if (error) *error = errno_text("opening the certificate store for the new digital ID", errno);
      return false;
    }
  }
  return true;
}

bool write_store_file(const fs::path& path, const std::string& bytes) {
  // Encoders return "" on failure, so refusing empty bytes keeps a failed encoding from replacing
  // a good file.
  return !bytes.empty() && velo::replace_file(path, bytes, 0600);
}

// Stores a digital ID (the .p12 first, so a listed .crt always has its key) and reads it back.
bool save_id(const fs::path& folder, const std::string& id, const std::string& p12, const X509* cert,
             const std::string& store, signing::DigitalId* out, std::string* error) {
  const fs::path key_file = folder / (id + ".p12"), cert_file = folder / (id + ".crt");
  if (!write_store_file(key_file, p12) || !write_store_file(cert_file, pem_of(cert))) {
    // errno is saved first because removing the key file can overwrite it.
    const int code = errno;
    std::error_code ec;
    fs::remove(key_file, ec);
    if (error) *error = errno_text("saving the new certificate to your certificate store", code);
    return false;
  }
  // Reading back goes through find_id, so the name, the hash and the presence of the key file are
  // tested just as a later signing would test them.
  X509Ptr again = find_id(id, store, nullptr);
  signing::DigitalId described;
  if (!again || !describe_id(again.get(), key_file, &described)) {
    std::error_code ec;
    // The certificate goes first, the reverse of the writing order, so no .crt is left without its
    // key in between.
    fs::remove(cert_file, ec);
    fs::remove(key_file, ec);
    if (error) {
      *error = "the new digital ID was saved but its private key could not be paired with it; nothing will be signed "
               "with it";
    }
    return false;
  }
  if (out) *out = std::move(described);
  return true;
}

}  // namespace

std::string error_text(const std::string& context, unsigned long code, const std::string& reason) {
  std::string message = reason;
  while (!message.empty() && std::strchr("\r\n .", message.back())) message.pop_back();
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%08lX", code);
  // This test comes before the one for code 0, so an empty reason with code 0 still yields a
  // sentence: "<context> failed with error 0x00000000".
  if (message.empty()) return context + " failed with error " + hex;
  if (code == 0) return context + ": " + message;  // our own reason, no library code
  return context + ": " + message + " (" + hex + ")";
}

int64_t unix_seconds(const ASN1_TIME* t) {
  std::tm tm{};
  // The null check matters because ASN1_TIME_to_tm fills in the current time for a null pointer,
  // which would pass as a real date.
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  // timegm reads the fields as UTC; mktime would shift them by the local time zone.
  const time_t s = timegm(&tm);
  return s < 0 ? 0 : static_cast<int64_t>(s);
}

std::string openssl_error_text(const std::string& context) {
  unsigned long code = 0, last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  const char* reason = last ? ERR_reason_error_string(last) : nullptr;
  return error_text(context, last, reason ? reason : "");
}

fs::path stores_folder() {
  const fs::path data = user_data_folder();
  // Without this check an empty data folder would give the relative path "certificates", placing
  // the store in the current directory.
  return data.empty() ? fs::path() : data / "certificates";
}

bool valid_store_name(const std::string& store) {
  if (store.size() > 64) return false;
  // Dots and slashes are not in the set, so a name like "../x" can't lead out of the stores'
  // folder. The empty name passes because all_of is true for an empty range.
  return std::all_of(store.begin(), store.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// An empty result has two causes, a bad name or no home folder. Callers that report an error call
// valid_store_name again to tell them apart.
fs::path store_folder(const std::string& store) {
  const fs::path root = stores_folder();
  if (root.empty() || !valid_store_name(store)) return {};
  return root / (store.empty() ? kDefaultStore : store);
}

std::string sha256_hex(const X509* cert) {
  unsigned char* der = nullptr;
  const int n = cert ? i2d_X509(cert, &der) : -1;
  // Hashes the complete DER, signature included, so the id of a new certificate can be taken only
  // after it is signed. A null certificate or a failed encoding gives "".
  std::string hex = n > 0 ? pdfsig::sha256_hex(std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(n)))
                          : "";
  OPENSSL_free(der);
  return hex;
}

// Fills a local value and moves it out at the end, so *out is unchanged on failure. A missing name
// or email leaves an empty field and is not a failure; a missing hash is.
bool identity_of(const X509* cert, CertIdentity* out) {
  if (!cert || !out) return false;
  CertIdentity id;
  id.id = sha256_hex(cert);
  if (id.id.empty()) return false;
  id.name = name_entry(X509_get_subject_name(cert), NID_commonName);
  id.issuer = name_entry(X509_get_issuer_name(cert), NID_commonName);
  id.email = email_of(cert);
  id.valid_from = unix_seconds(X509_get0_notBefore(cert));
  id.valid_until = unix_seconds(X509_get0_notAfter(cert));
  id.self_signed = X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0;
  if (id.issuer.empty() && id.self_signed) id.issuer = id.name;
  *out = std::move(id);
  return true;
}

// The first problem found becomes the note, and usable follows from the note being empty. Dates
// are tested before the key, so an expired ID is described without opening its key file. Returning
// true means the certificate was described, not that it can sign: a missing key also returns true,
// with a note.
bool describe_id(const X509* cert, const fs::path& key_file, signing::DigitalId* out) {
  CertIdentity id;
  if (!out || !identity_of(cert, &id)) return false;
  signing::DigitalId d;
  d.id = id.id;
  d.name = id.name.empty() ? "(unnamed certificate)" : id.name;
  d.issuer = id.issuer;
  d.email = id.email;
  d.valid_from = id.valid_from;
  d.valid_until = id.valid_until;
  d.self_signed = id.self_signed;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // A date of 0 means unknown or before 1970 and is left out of the comparison.
  if (d.valid_until != 0 && d.valid_until < now) {
    d.note = "this certificate expired";
  } else if (d.valid_from != 0 && now < d.valid_from) {
    d.note = "this certificate is not valid yet";
  } else {
    // A protected key counts as there: only its passphrase is missing.
    std::string bytes;
    P12Ptr p12 = read_store_file(key_file, &bytes) ? p12_from_bytes(bytes) : nullptr;
    bool present = p12 && needs_passphrase(p12.get());
    if (p12 && !present) {
      PkeyPtr key;
      X509Ptr mine;
      // A key without a passphrase can be opened right away, so it is also matched against the
      // certificate. For a protected key that has to wait until open_private_key has the
      // passphrase.
      present = parse_p12(p12.get(), "", &key, &mine, nullptr) && key &&
                X509_check_private_key(const_cast<X509*>(cert), key.get()) == 1;
      ERR_clear_error();
    }
    if (!present) d.note = kKeyUnavailable;
  }
  d.usable = d.note.empty();
  *out = std::move(d);
  return true;
}

std::vector<signing::DigitalId> list_ids(const std::string& store, std::string* error) {
  std::vector<signing::DigitalId> ids;
  const fs::path folder = store_folder(store);
  if (folder.empty()) {
    if (error) *error = valid_store_name(store) ? "there is no home folder for the certificate store" : kBadStoreName;
    return ids;
  }
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory && error) {
      *error = errno_text("reading the digital IDs in your certificate store", ec.value());
    }
    return ids;
  }
  std::vector<std::string> stems;
  // The limit counts matching names, not all files. An error while advancing turns the iterator
  // into the end iterator, so the loop ends with what was collected so far.
  for (; it != fs::directory_iterator() && stems.size() < kStoreMaxEntries; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".crt" && is_thumbprint(p.stem().string())) stems.push_back(p.stem().string());
  }
  // Directory order is arbitrary. Sorting by thumbprint first lets the stable sort below keep that
  // order among IDs with equal usability and name, so the list is the same on each call.
  std::sort(stems.begin(), stems.end());
  for (const std::string& stem : stems) {
    const fs::path key_file = folder / (stem + ".p12");
    if (!fs::exists(key_file, ec)) continue;  // a certificate without a key is not a digital ID
    X509Ptr cert = read_certificate_file(folder / (stem + ".crt"));
    signing::DigitalId d;
    // A renamed file or changed contents no longer hash to the stem, and such an entry is left out
    // without an error.
    if (cert && sha256_hex(cert.get()) == stem && describe_id(cert.get(), key_file, &d)) ids.push_back(std::move(d));
  }
  // Puts usable IDs first and compares names by bytes: with "Zoe" and "adam" both usable, "Zoe"
  // comes first because upper-case letters have lower values.
  std::stable_sort(ids.begin(), ids.end(), [](const signing::DigitalId& a, const signing::DigitalId& b) {
    if (a.usable != b.usable) return a.usable;
    return a.name < b.name;
  });
  return ids;
}

X509Ptr find_id(const std::string& id, const std::string& store, std::string* error) {
  const fs::path folder = store_folder(store);
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    if (error) *error = valid_store_name(store) ? kNoSuchStore : kBadStoreName;
    return nullptr;
  }
  // The format is tested before the path is built, so an arbitrary string from a caller never
  // becomes part of a file name. A bad format, an unreadable file and a wrong hash all give the
  // same message.
  X509Ptr cert = is_thumbprint(id) ? read_certificate_file(folder / (id + ".crt")) : nullptr;
  if (!cert || sha256_hex(cert.get()) != id) {
    if (error) *error = kNoLongerThere;
    return nullptr;
  }
  if (!fs::exists(folder / (id + ".p12"), ec)) {
    if (error) *error = kNoKeyLinked;
    return nullptr;
  }
  return cert;
}

std::vector<X509Ptr> store_certificates(const std::string& store) {
  std::vector<X509Ptr> certs;
  const fs::path folder = store_folder(store);
  std::error_code ec;
  if (folder.empty()) return certs;
  std::vector<fs::path> files;
  // A folder that doesn't exist sets ec in the constructor, so the loop never starts and the
  // result is empty. Any .crt name counts here, and a file that doesn't parse is skipped.
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator() && files.size() < kStoreMaxEntries;
       it.increment(ec)) {
    if (it->path().extension() == ".crt") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    if (X509Ptr c = read_certificate_file(f)) certs.push_back(std::move(c));
  }
  return certs;
}

// Builds the certificate in memory and touches the store's files only at the end, though the
// folders are made early. Everything the signature covers, from serial to public key, has to be
// set before X509_sign.
bool create_self_signed_id(const signing::DigitalIdRequest& request, signing::DigitalId* out, std::string* error) {
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (request.name.empty()) return fail("a digital ID needs a name");
  if (request.validity_days < 1 || request.validity_days > kMaxValidityDays) {
    return fail("that validity period is out of range");
  }
  if (!valid_store_name(request.store)) return fail(kBadStoreName);
  const fs::path folder = store_folder(request.store);
  if (folder.empty()) return fail("there is no home folder for the certificate store");
  if (!ensure_store_folder(folder, error)) return false;

  ERR_clear_error();
  // The size is a variadic argument, so no conversion happens by itself; the cast supplies the
  // size_t that OpenSSL reads for "RSA".
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  if (!key) return fail(openssl_error_text("generating the key for a new digital ID"));
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return fail("the system random source was unavailable");
  // Clearing the top bit keeps the number positive in DER, and setting the next keeps the first
  // byte from being zero: 0xC3 becomes 0x43 and 0x05 becomes 0x45.
  serial[0] = static_cast<unsigned char>((serial[0] & 0x7F) | 0x40);  // positive, all 16 bytes used

  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) {
    return fail(openssl_error_text("signing the new certificate"));
  }
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // Writes into the serial number the certificate already owns, so only the BIGNUM needs freeing.
  const bool serial_set = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  if (!serial_set) return fail(openssl_error_text("signing the new certificate"));

  // This pointer belongs to the certificate, so adding entries edits the subject in place.
  X509_NAME* name = X509_get_subject_name(cert.get());
  auto add = [name](int nid, const std::string& value) {
    // An empty value counts as success and adds nothing, which makes organisation and email
    // optional. The issuer is copied from the subject once all entries are in, so both names are
    // equal.
    return value.empty() || X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8,
                                                       reinterpret_cast<const unsigned char*>(value.data()),
                                                       static_cast<int>(value.size()), -1, 0) == 1;
  };
  if (!add(NID_commonName, request.name) || !add(NID_organizationName, request.organisation) ||
      !add(NID_pkcs9_emailAddress, request.email) || X509_set_issuer_name(cert.get(), name) != 1) {
    return fail(openssl_error_text("encoding the digital ID's name"));
  }

  X509V3_CTX ctx;
  // Issuer and subject in the context are the same certificate, as it signs itself.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  const struct {
    int nid;
    const char* value;
    const char* what;
  } extensions[] = {
      {NID_basic_constraints, "critical,CA:FALSE", "basic constraints"},
      {NID_key_usage, "critical,digitalSignature,nonRepudiation", "key usage"},
      {NID_ext_key_usage, "emailProtection", "extended key usage"},
  };
  for (const auto& e : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, e.nid, e.value);
    const bool added = ext && X509_add_ext(cert.get(), ext, -1) == 1;
    // X509_add_ext stores a copy, so the original is freed whether or not it was added.
    X509_EXTENSION_free(ext);
    if (!added) return fail(openssl_error_text(std::string("encoding the ") + e.what + " extension"));
  }

  const time_t now = std::time(nullptr);
  // Starting 300 seconds in the past lets a computer whose clock is up to five minutes slow accept
  // the certificate at once. The end counts from now: 1825 days add 157680000 seconds.
  if (!ASN1_TIME_set(X509_getm_notBefore(cert.get()), now - 300) ||
      !ASN1_TIME_set(X509_getm_notAfter(cert.get()), now + static_cast<time_t>(request.validity_days) * 86400)) {
    return fail("the validity dates could not be represented");
  }
  // X509_sign returns the signature's length, so success is any positive value, not just 1.
  if (X509_set_pubkey(cert.get(), key.get()) != 1 || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
    return fail(openssl_error_text("signing the new certificate"));
  }

  const std::string id = sha256_hex(cert.get());
  const std::string p12 = make_p12(request.passphrase, request.name + kFriendlySuffix, key.get(), cert.get(), {});
  if (id.empty() || p12.empty()) return fail(openssl_error_text("saving the new certificate to your certificate store"));
  return save_id(folder, id, p12, cert.get(), request.store, out, error);
}

bool import_file(const std::string& bytes, const std::string& store, const std::string& passphrase, Imported* out,
                 std::string* error) {
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (!valid_store_name(store)) return fail(kBadStoreName);
  Imported result;
  ERR_clear_error();
  // The bytes decide the route: whatever parses as PKCS#12 is treated as a digital ID, and a wrong
  // passphrase then ends in an error instead of a second attempt as a certificate.
  if (P12Ptr p12 = p12_from_bytes(bytes)) {
    const std::string target = store.empty() ? kDefaultStore : store;
    PkeyPtr key;
    X509Ptr cert;
    std::vector<X509Ptr> extra;
    if (!parse_p12(p12.get(), passphrase, &key, &cert, &extra)) {
      return fail(openssl_error_text("opening the digital ID file"));
    }
    if (!key || !cert) return fail("that digital ID file holds no private key with its certificate");
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
      ERR_clear_error();
      return fail("that digital ID file's key does not belong to its certificate");
    }
    if (!identity_of(cert.get(), &result.identity)) return fail("that digital ID's certificate could not be read");
    const fs::path folder = store_folder(target);
    if (folder.empty()) return fail("there is no home folder for the certificate store");
    if (!ensure_store_folder(folder, error)) return false;
    int alias_length = 0;
    // PKCS12_parse stores the file's friendly name as the certificate's alias. It comes with a
    // length, so the string is built from both; without an alias the common name is used.
    const unsigned char* alias = X509_alias_get0(cert.get(), &alias_length);
    const std::string friendly = alias ? std::string(reinterpret_cast<const char*>(alias), static_cast<size_t>(alias_length))
                                       : result.identity.name;
    // The ID is encoded anew instead of copying the input, so the stored file has this program's
    // protection whatever the source used. The further certificates go along.
    const std::string der = make_p12(passphrase, friendly, key.get(), cert.get(), extra);
    if (der.empty()) return fail(openssl_error_text("saving the new certificate to your certificate store"));
    result.digital_id = true;
    if (!save_id(folder, result.identity.id, der, cert.get(), target, &result.id, error)) return false;
  } else {
    X509Ptr cert = certificate_from_pem(bytes);
    // PEM is tried before DER. Both helpers clear the error queue, so the first failure leaves no
    // trace.
    if (!cert) cert = certificate_from_der(bytes);
    if (!cert) return fail("that file is neither a PKCS#12 digital ID nor a certificate");
    if (!identity_of(cert.get(), &result.identity)) return fail("that certificate could not be read");
    const fs::path folder = store_folder(store.empty() ? "ROOT" : store);
    if (folder.empty()) return fail("there is no home folder for the certificate store");
    if (!ensure_store_folder(folder, error)) return false;
    // The name is the thumbprint, so importing the same certificate again replaces its file
    // instead of adding a second one.
    if (!write_store_file(folder / (result.identity.id + ".crt"), pem_of(cert.get()))) {
      return fail(errno_text("saving the certificate to your certificate store", errno));
    }
  }
  if (out) *out = std::move(result);
  return true;
}

void set_passphrase_hook(PassphraseHook hook) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  // An empty hook may be set; opening a protected key then fails with the cancelled text.
  g_hook = std::move(hook);
}

bool open_private_key(const std::string& id, const std::string& store, const X509* cert, PkeyPtr* key,
                      std::vector<X509Ptr>* extra, std::string* error) {
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  const fs::path folder = store_folder(store);
  std::string bytes;
  if (folder.empty() || !is_thumbprint(id) || !read_store_file(folder / (id + ".p12"), &bytes)) {
    return fail(errno_text(kAttaching, errno ? errno : ENOENT));
  }
  ERR_clear_error();
  P12Ptr p12 = p12_from_bytes(bytes);
  if (!p12) return fail(error_text(kAttaching, 0, "the key file of this digital ID is damaged"));
  Secret pass;
  if (needs_passphrase(p12.get())) {
    PassphraseHook hook;
    {
      std::lock_guard<std::mutex> lock(g_hook_mutex);
      // The hook is copied under the lock and called after it is released. It may wait a long time
      // for the user, and it may call set_passphrase_hook itself, which would deadlock if the lock
      // were still held.
      hook = g_hook;
    }
    CertIdentity who;
    identity_of(cert, &who);
    if (!hook || !hook(who.name, &pass.text)) return fail(kSigningCancelled);
    // The MAC is checked separately from parsing so that a wrong passphrase gets its own message.
    // The length -1 tells OpenSSL to measure the string itself.
    if (PKCS12_verify_mac(p12.get(), pass.text.c_str(), -1) != 1) {
      unsigned long code = ERR_peek_last_error();
      ERR_clear_error();
      return fail(error_text(kAttaching, code, "the passphrase of this digital ID is not correct"));
    }
  }
  X509Ptr mine;
  // For an unprotected ID the text is still empty, which is the passphrase needs_passphrase has
  // already found to fit. The extra test for a null key catches a file that opens but holds just
  // certificates.
  if (!parse_p12(p12.get(), pass.text, key, &mine, extra) || !*key) return fail(openssl_error_text(kAttaching));
  if (X509_check_private_key(const_cast<X509*>(cert), key->get()) != 1) {
    ERR_clear_error();
    // The key was already handed to the caller's pointer, so it is taken back; otherwise a failed
    // call would leave a key that doesn't fit the certificate.
    key->reset();
    return fail(error_text(kAttaching, 0, "the key of this digital ID does not belong to its certificate"));
  }
  return true;
}

}  // namespace velo::certs
