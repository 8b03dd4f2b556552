// The GnuTLS calls of QPDF's static archive, answered by loading GnuTLS on first use. QPDF needs
// it only for MD5, RC4, AES and SHA-2 (encrypted files, a written file's identifier), but linked
// in at start GnuTLS and the eight libraries it brings made some 2,700 symbol lookups and ran
// GnuTLS's set-up in every velotool run. Only velotool links QPDF statically, so only it builds
// this file. The definitions are hidden: they serve the archive linked into velotool and never
// stand in for GnuTLS's own symbols once it is loaded.
#include <dlfcn.h>

#include <cstddef>

namespace {

// Negative, as GnuTLS's own errors are (GNUTLS_E_INTERNAL_ERROR): QPDF reports it and stops.
constexpr int kGnutlsUnavailable = -59;

void* gnutls_library() {
  static void* const handle = ::dlopen("libgnutls.so.30", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <typename Fn>
Fn gnutls_function(const char* name) {
  void* const lib = gnutls_library();
  return lib ? reinterpret_cast<Fn>(::dlvsym(lib, name, "GNUTLS_3_4")) : nullptr;
}

}  // namespace

// The handles are pointers and the algorithm and level enumerations ints, as in GnuTLS's
// headers; their datum arguments are passed through untouched.
#pragma GCC visibility push(hidden)
extern "C" {

int gnutls_hash_init(void** dig, int algorithm) {
  static const auto fn = gnutls_function<int (*)(void**, int)>("gnutls_hash_init");
  return fn ? fn(dig, algorithm) : kGnutlsUnavailable;
}

int gnutls_hash(void* handle, const void* text, std::size_t length) {
  static const auto fn = gnutls_function<int (*)(void*, const void*, std::size_t)>("gnutls_hash");
  return fn ? fn(handle, text, length) : kGnutlsUnavailable;
}

void gnutls_hash_deinit(void* handle, void* digest) {
  static const auto fn = gnutls_function<void (*)(void*, void*)>("gnutls_hash_deinit");
  if (fn) fn(handle, digest);
}

int gnutls_cipher_init(void** handle, int cipher, const void* key, const void* iv) {
  static const auto fn = gnutls_function<int (*)(void**, int, const void*, const void*)>("gnutls_cipher_init");
  return fn ? fn(handle, cipher, key, iv) : kGnutlsUnavailable;
}

int gnutls_cipher_encrypt2(void* handle, const void* text, std::size_t text_size, void* out, std::size_t out_size) {
  static const auto fn =
      gnutls_function<int (*)(void*, const void*, std::size_t, void*, std::size_t)>("gnutls_cipher_encrypt2");
  return fn ? fn(handle, text, text_size, out, out_size) : kGnutlsUnavailable;
}

int gnutls_cipher_decrypt2(void* handle, const void* text, std::size_t text_size, void* out, std::size_t out_size) {
  static const auto fn =
      gnutls_function<int (*)(void*, const void*, std::size_t, void*, std::size_t)>("gnutls_cipher_decrypt2");
  return fn ? fn(handle, text, text_size, out, out_size) : kGnutlsUnavailable;
}

void gnutls_cipher_deinit(void* handle) {
  static const auto fn = gnutls_function<void (*)(void*)>("gnutls_cipher_deinit");
  if (fn) fn(handle);
}

std::size_t gnutls_cipher_get_key_size(int algorithm) {
  static const auto fn = gnutls_function<std::size_t (*)(int)>("gnutls_cipher_get_key_size");
  return fn ? fn(algorithm) : 0;
}

int gnutls_rnd(int level, void* data, std::size_t length) {
  static const auto fn = gnutls_function<int (*)(int, void*, std::size_t)>("gnutls_rnd");
  return fn ? fn(level, data, length) : kGnutlsUnavailable;
}

const char* gnutls_strerror(int error) {
  static const auto fn = gnutls_function<const char* (*)(int)>("gnutls_strerror");
  return fn ? fn(error) : "GnuTLS (libgnutls.so.30) could not be loaded";
}

}  // extern "C"
#pragma GCC visibility pop
