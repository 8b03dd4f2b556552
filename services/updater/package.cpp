#include "services/updater/package.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/json.h"
#include "services/updater/build_info.h"

namespace veloupdate {

namespace {

VerifyResult refusal(VerifyCode code, std::string detail) { return VerifyResult{code, std::move(detail)}; }

// A read-only view of a whole file, mapped rather than read so that a large package costs no
// copy.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<std::size_t>(st.st_size);
      if (size_ == 0) {
        ok_ = true;
      } else {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
          data_ = static_cast<const unsigned char*>(p);
          ok_ = true;
        }
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return ok_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

}  // namespace

std::string update_public_key() {
  const std::string built_in = built_in_public_key();
  if (!built_in.empty() || !key_from_environment_allowed()) return built_in;
  const char* env = std::getenv("VELO_UPDATE_PUBLIC_KEY");
  return env ? std::string(env) : std::string();
}

bool updates_enabled(std::string* reason) {
  if (update_public_key().empty()) {
    if (reason) *reason = verify_status_text(VerifyCode::no_key);
    return false;
  }
  if (reason) reason->clear();
  return true;
}

bool base64_decode(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  unsigned bits = 0;
  int gathered = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = velowin::base64_digit(c);
    if (v < 0 || padding > 0) return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    gathered += 6;
    if (gathered >= 8) {
      gathered -= 8;
      out.push_back(static_cast<unsigned char>((bits >> gathered) & 0xFF));
    }
    bits &= (1u << gathered) - 1;
  }
  return padding <= 2;
}

bool verify_ed25519_signature(const unsigned char* message, std::size_t size, const unsigned char signature[64],
                              const unsigned char key[32]) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, 32), &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  static const unsigned char kEmpty = 0;
  return EVP_DigestVerify(ctx.get(), signature, 64, size ? message : &kEmpty, size) == 1;
}

VerifyResult verify_update_package(const unsigned char* bytes, std::size_t size, std::uint64_t expected_length,
                                   const std::string& signature, const std::string& public_key) {
  if (public_key.empty()) return refusal(VerifyCode::no_key, "this build has no update key");
  std::vector<unsigned char> key;
  if (!base64_decode(public_key, key) || key.size() != 32)
    return refusal(VerifyCode::bad_key, "the embedded public key is not 32 bytes of base64");
  if (expected_length != 0 && expected_length != size) {
    char detail[128];
    std::snprintf(detail, sizeof detail, "downloaded %llu bytes, the appcast says %llu",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(expected_length));
    return refusal(VerifyCode::incomplete, detail);
  }
  if (signature.empty()) return refusal(VerifyCode::no_signature, "the appcast item has no sparkle:edSignature");
  std::vector<unsigned char> sig;
  if (!base64_decode(signature, sig) || sig.size() != 64)
    return refusal(VerifyCode::bad_signature, "sparkle:edSignature is not 64 bytes of base64");
  if (!verify_ed25519_signature(bytes, size, sig.data(), key.data()))
    return refusal(VerifyCode::bad_signature, "the Ed25519 signature does not verify");
  return {};
}

VerifyResult verify_update_file(const std::string& path, std::uint64_t expected_length, const std::string& signature,
                                const std::string& public_key) {
  const MappedFile file(path);
  if (!file.ok()) return refusal(VerifyCode::incomplete, "the downloaded file could not be read");
  return verify_update_package(file.data(), file.size(), expected_length, signature, public_key);
}

const char* verify_status_text(VerifyCode code) {
  switch (code) {
    case VerifyCode::no_key:
      return "This build has no update key: updates are disabled.";
    case VerifyCode::bad_key:
      return "This build's update key is invalid: updates are disabled.";
    case VerifyCode::no_signature:
    case VerifyCode::bad_signature:
      return "The update is improperly signed and will not be installed.";
    case VerifyCode::incomplete:
      return "The update is incomplete and will not be installed.";
    default:
      return "";
  }
}

const char* verify_code_name(VerifyCode code) {
  switch (code) {
    case VerifyCode::ok:
      return "ok";
    case VerifyCode::no_key:
      return "no_key";
    case VerifyCode::bad_key:
      return "bad_key";
    case VerifyCode::no_signature:
      return "no_signature";
    case VerifyCode::bad_signature:
      return "bad_signature";
    case VerifyCode::incomplete:
      return "incomplete";
  }
  return "";
}

std::string file_safe_version(const std::string& version) {
  std::string out;
  for (const char c : version)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-')
      out += c;
  return out.empty() ? "unknown" : out;
}

std::string package_zip_name(const std::string& version) { return "update-" + file_safe_version(version) + ".zip"; }
std::string package_msix_name(const std::string& version) {
  return "update-" + file_safe_version(version) + ".msixbundle";
}
std::string staging_folder_name(const std::string& version) { return "staging-" + file_safe_version(version); }

std::string package_name_from_url(const std::string& url) {
  std::string s = url.substr(0, url.find_first_of("?#"));
  while (!s.empty() && s.back() == '/') s.pop_back();
  const size_t slash = s.rfind('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  for (char& c : s)
    if (c == '\\' || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '|' ||
        static_cast<unsigned char>(c) < 0x20)
      c = '_';
  // A name of dots alone would be the Downloads folder itself or its parent.
  if (s.find_first_not_of('.') == std::string::npos) return "update.zip";
  return s;
}

bool read_file_bytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rbe"), &std::fclose);
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) bytes.append(buffer, n);
  return !std::ferror(f.get());
}

}  // namespace veloupdate
