// The manifest inside every package, velomark-update.json at its top:
//   {"version":"26.15","build":"18","files":{"velomark":"<sha256 hex>",...}}
// It lies inside the signed bytes, so it binds the package to its version and names every file
// the package installs with its hash. Staging checks it after unpacking, and the apply step checks
// the staged files against it again before it touches the installation.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace veloupdate {

inline constexpr const char* kManifestName = "velomark-update.json";
// The program file every package must hold.
inline constexpr const char* kProgramName = "velomark";

struct Manifest {
  std::string version;
  std::string build;
  std::map<std::string, std::string> files;  // relative path ("/" separated) -> lower-case sha256 hex
};

// Reads and checks the manifest of a staging folder: a JSON object with a "version" text, a
// "build" text when present, and "files" naming the program and only plain relative paths, each
// with 64 lower-case hexadecimal digits. False with an English reason otherwise.
bool read_manifest(const std::string& staging, Manifest* manifest, std::string* error);

// The lower-case hexadecimal SHA-256 of a file's bytes; empty when it cannot be read.
std::string sha256_file_hex(const std::string& path);

// The staged files: regular files under the folder, relative, "/" separated, in ascending byte
// order; links are not followed. `links`, when given, receives the links found (a staged link
// could make the copy read or write outside the folders involved).
std::vector<std::string> list_staged_files(const std::string& staging, std::vector<std::string>* links = nullptr);

// Whether the staged files, the manifest aside, are exactly the files it names, each with the
// hash it gives, and nothing in the folder is a link. False with an English reason otherwise.
bool staged_files_match(const std::string& staging, const Manifest& manifest, std::string* error);

}  // namespace veloupdate
