#include "foundation/content_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "foundation/file_read.h"

namespace velo {

namespace {

// OpenSSL frees its state from an exit handler unless told otherwise by its first call: a digest
// still made on a worker as the process exits (a save's, made apart) then read freed memory and
// corrupted the heap. Its state stays until the process is gone.
const bool openssl_kept_through_exit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

struct DigestHasher {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  void add(const void* data, std::size_t n) { ok = ok && EVP_DigestUpdate(ctx.get(), data, n) == 1; }
  ContentDigest end() {
    ContentDigest out;
    unsigned int n = 0;
    if (ok && EVP_DigestFinal_ex(ctx.get(), out.value.data(), &n) == 1 && n == out.value.size()) out.known = true;
    return out;
  }
};

struct DigestFd {
  int fd;
  ~DigestFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

ContentDigest digest_of(std::string_view bytes) {
  DigestHasher h;
  h.add(bytes.data(), bytes.size());
  return h.end();
}

namespace {

// The digest of the open file's bytes from where it stands; unknown unless it holds exactly
// `size` bytes.
ContentDigest digest_of_open_file(int fd, off_t size) {
  DigestHasher h;
  std::vector<char> piece(std::size_t(1) << 20);
  off_t got = 0;
  while (h.ok) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    got += n;
    // Grown while read: not the bytes it had.
    if (got > size) return {};
    h.add(piece.data(), std::size_t(n));
  }
  if (got != size) return {};
  return h.end();
}

}  // namespace

ContentDigest file_digest(const std::filesystem::path& path, off_t size) {
  const DigestFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) return {};
  return digest_of_open_file(file.fd, size);
}

ContentDigest file_digest_as_read(const std::filesystem::path& path, const struct stat& as_read) {
  const DigestFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || !same_file_status(st, as_read)) return {};
  ContentDigest digest = digest_of_open_file(file.fd, as_read.st_size);
  // Written meanwhile: the bytes hashed may be some of each.
  if (::fstat(file.fd, &st) != 0 || !same_file_status(st, as_read)) return {};
  return digest;
}

}  // namespace velo
