// Whether a downloaded package is genuine and complete, and the names the updater gives its
// files. A package is genuine when it carries a valid Ed25519 signature, made with the maker's
// key, over the exact bytes of the file. Plain functions without state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veloupdate {

enum class VerifyCode : std::int32_t {
  ok = 0,
  no_key = 1,
  bad_key = 2,
  no_signature = 3,
  bad_signature = 4,
  incomplete = 5,
};

struct VerifyResult {
  VerifyCode code = VerifyCode::ok;
  std::string detail;  // English, for the log; empty when ok
};

// The base64 public key: the build's; a test build configured to take it from the environment
// and carrying none reads VELO_UPDATE_PUBLIC_KEY (at each call); else empty.
std::string update_public_key();
// False, with the reason, when there is no key; does not decode it.
bool updates_enabled(std::string* reason);

// Checks a package held in memory against the expected length (0: unknown), the base64 signature
// and the base64 public key, in that order of checks after the key's.
VerifyResult verify_update_package(const unsigned char* bytes, std::size_t size, std::uint64_t expected_length,
                                   const std::string& signature, const std::string& public_key);
// The same over a file's whole contents; an unreadable file is incomplete.
VerifyResult verify_update_file(const std::string& path, std::uint64_t expected_length, const std::string& signature,
                                const std::string& public_key);
// The sentence shown for a failed verification (empty for ok).
const char* verify_status_text(VerifyCode code);
const char* verify_code_name(VerifyCode code);

// Standard base64; carriage returns, line feeds, tabs and spaces skipped; at most two "=" and no
// data after them; left-over bits dropped. False for anything else (the output is emptied first).
bool base64_decode(const std::string& text, std::vector<unsigned char>& out);
// Ed25519 (no pre-hash, no context) of the whole message.
bool verify_ed25519_signature(const unsigned char* message, std::size_t size, const unsigned char signature[64],
                              const unsigned char key[32]);

// The version with everything but ASCII letters, digits, '.', '_' and '-' removed; "unknown"
// when nothing is left.
std::string file_safe_version(const std::string& version);
std::string package_zip_name(const std::string& version);
std::string package_msix_name(const std::string& version);
std::string staging_folder_name(const std::string& version);
// The file name to save a copy of the package under: the URL's last path segment, with the
// characters no file name should hold replaced by "_"; "update.zip" when nothing is left.
std::string package_name_from_url(const std::string& url);

// A whole file into bytes; false when it cannot be opened or read.
bool read_file_bytes(const std::string& path, std::string& bytes);

}  // namespace veloupdate
