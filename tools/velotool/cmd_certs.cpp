// velotool ids: the digital IDs of a certificate store; --create makes a self-signed one and
// --import adds a PKCS#12 digital ID or a certificate. velotool verify: the verdict on every
// signature of a file. A protected key's passphrase comes from --passphrase-file, never from
// the command line.
#include <cstdio>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "edit/signatures/signing.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"
#include "tools/velotool/passphrase_file.h"

namespace velotool {
namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Parses the arguments of ids and verify, hands the work to the signing and certificate libraries
// and prints one JSON object on stdout. run_ids serves three modes, chosen by --create, --import
// or neither, and rejects bad option mixes before it reads a passphrase file or calls into a
// store. run_verify turns each verdict row into JSON next to one overall verdict. Both follow the
// same exit rule: 0 after output, 1 through refuse when the work fails, 2 for a usage error, with
// error text on stderr only.
constexpr const char* kIdsUsage =
    "ids [--store S] | ids --create --name N [--email E] [--org O] [--days D] [--store S] [--passphrase-file F] | "
    "ids --import FILE [--store S] [--passphrase-file F]";

// Serves the listing, a new ID and an imported one. Keys shared with identity_json carry the same
// names, so a reader of the import output can treat both shapes alike; usable and unusable_reason
// exist only here.
JsonValue id_json(const velo::signing::DigitalId& d) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "thumbprint", d.id);
  json_set_member(o, "subject", d.name);
  json_set_member(o, "issuer", d.issuer);
  json_set_member(o, "email", d.email);
  json_set_member(o, "valid_from", d.valid_from);
  json_set_member(o, "valid_until", d.valid_until);
  json_set_member(o, "self_signed", d.self_signed);
  json_set_member(o, "usable", d.usable);
  json_set_member(o, "unusable_reason", d.note);
  return o;
}

// Used when an import gave a certificate without a digital ID, hence no usable or unusable_reason
// key.
JsonValue identity_json(const velo::certs::CertIdentity& c) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "thumbprint", c.id);
  json_set_member(o, "subject", c.name);
  json_set_member(o, "issuer", c.issuer);
  json_set_member(o, "email", c.email);
  json_set_member(o, "valid_from", c.valid_from);
  json_set_member(o, "valid_until", c.valid_until);
  json_set_member(o, "self_signed", c.self_signed);
  return o;
}

// Wraps the value under a single key and returns 0, so a caller can end with "return print(...)".
int print(const char* key, JsonValue value) {
  JsonValue out = JsonValue::object();
  json_set_member(out, key, std::move(value));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

// Returns 1, which keeps a failed operation apart from the 2 of a usage error.
int refuse(const char* verb, const std::string& message) {
  std::fprintf(stderr, "velotool %s: %s\n", verb, message.c_str());
  return 1;
}

int run_ids(const std::vector<std::string>& args) {
  // Each option here is followed by a value. positionals needs the list to tell such values from
  // stray arguments, so a new option with a value has to be added here too.
  const std::vector<std::string> with_value = {"--store", "--name", "--email", "--org", "--days", "--passphrase-file",
                                               "--import"};
  const std::vector<std::string> rest = positionals(args, with_value);
  std::string store, import_path, days_text, pass_path;
  take_option(args, "--store", &store);
  const bool create = has_flag(args, "--create");
  const bool import = take_option(args, "--import", &import_path);
  const bool has_days = take_option(args, "--days", &days_text);
  const bool has_pass = take_option(args, "--passphrase-file", &pass_path);
  velo::signing::DigitalIdRequest request;
  const bool has_name = take_option(args, "--name", &request.name);
  take_option(args, "--email", &request.email);
  take_option(args, "--org", &request.organisation);
  // Stops mixes that have no meaning: "ids --days 30" fails because --days belongs to --create,
  // and "ids --passphrase-file F" fails because a plain listing has no key to protect. "ids
  // --import X --passphrase-file F" passes.
  if (!rest.empty() || (create && import) || (create && !has_name) || (!create && (has_name || has_days)) ||
      (!create && !import && has_pass)) {
    std::fprintf(stderr, "usage: velotool %s\n", kIdsUsage);
    return 2;
  }
  if (has_days) {
    long long days = 0;
    // The limits lie inside the int32_t range, so the cast below loses nothing. Zero and negative
    // counts pass here and reach create_digital_id unchanged.
    if (!parse_int(days_text, -2147483647LL, 2147483647LL, &days)) {
      std::fprintf(stderr, "usage: velotool %s\n", kIdsUsage);
      return 2;
    }
    request.validity_days = static_cast<int32_t>(days);
  }
  std::string error;
  // Create and import both use this passphrase. Reading it ahead of the branches means an
  // unreadable file ends the command before anything is created or imported.
  if (has_pass && !read_passphrase_file(pass_path, &request.passphrase, &error)) return refuse("ids", error);
  if (create) {
    request.store = store;
    velo::signing::DigitalId created;
    // The result is kept in ok rather than tested at once, so that the passphrase is wiped on
    // success and on failure alike.
    const bool ok = velo::signing::create_digital_id(request, &created, &error);
    // OPENSSL_cleanse is used because a plain memset on memory that is not read again may be
    // dropped by the optimiser.
    if (!request.passphrase.empty()) OPENSSL_cleanse(request.passphrase.data(), request.passphrase.size());
    if (!ok) return refuse("ids", error);
    return print("created", id_json(created));
  }
  if (import) {
    std::string bytes;
    if (!velo::signing::read_file(import_path, &bytes, &error)) return refuse("ids", error);
    velo::certs::Imported imported;
    const bool ok = velo::certs::import_file(bytes, store, request.passphrase, &imported, &error);
    if (!request.passphrase.empty()) OPENSSL_cleanse(request.passphrase.data(), request.passphrase.size());
    if (!ok) return refuse("ids", error);
    // The two kinds of import give different key sets; the digital_id flag added next tells the
    // reader which one was printed.
    JsonValue o = imported.digital_id ? id_json(imported.id) : identity_json(imported.identity);
    json_set_member(o, "digital_id", imported.digital_id);
    return print("imported", std::move(o));
  }
  // Reached with neither --create nor --import. A successful call that finds no IDs prints an
  // empty array and still returns 0.
  std::vector<velo::signing::DigitalId> ids;
  if (!velo::signing::list_digital_ids(&ids, &error, store)) return refuse("ids", error);
  JsonValue list = JsonValue::array();
  for (const velo::signing::DigitalId& d : ids) list.items.push_back(id_json(d));
  return print("ids", std::move(list));
}

JsonValue row_json(const veloui::SignatureVerdictRow& r) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "status", r.status);
  json_set_member(o, "message", r.summary);
  json_set_member(o, "detail", r.detail);
  json_set_member(o, "signer", r.signer);
  json_set_member(o, "name", r.name);
  json_set_member(o, "issuer", r.issuer);
  json_set_member(o, "reason", r.reason);
  json_set_member(o, "location", r.location);
  json_set_member(o, "field", r.field_name);
  json_set_member(o, "signing_time", r.signing_time);
  json_set_member(o, "covers_whole_file", r.covers_whole_file);
  json_set_member(o, "bytes_after_range", r.bytes_after_range);
  // Pages count from zero in the row and from one in the output: 0 is printed as 1.
  json_set_member(o, "page", r.page + 1);
  json_set_member(o, "signer_trusted", r.trusted);
  // The key is written even when there are no problems, as an empty array, so readers need no test
  // for it.
  JsonValue problems = JsonValue::array();
  for (const std::string& p : r.problems) problems.items.emplace_back(p);
  json_set_member(o, "problems", std::move(problems));
  return o;
}

// Returns 0 whenever verdicts could be produced, whatever they say. A script has to read "overall"
// or each "status"; the exit code does not tell it that a signature failed.
int run_verify(const std::vector<std::string>& args) {
  const std::vector<std::string> files = positionals(args, {"--password"});
  if (files.size() != 1) {
    std::fprintf(stderr, "usage: velotool verify FILE [--password P]\n");
    return 2;
  }
  std::string password, bytes, error;
  take_option(args, "--password", &password);
  if (!velo::signing::read_file(files[0], &bytes, &error)) return refuse("verify", error);
  const std::vector<veloui::SignatureVerdictRow> rows = velo::signing::verify_bytes(bytes, password, &error);
  // The error text is the failure signal here, not the number of rows: no rows and no error is a
  // normal result, printed with an empty "signatures" array.
  if (!error.empty()) return refuse("verify", error);
  JsonValue out = JsonValue::object();
  json_set_member(out, "overall", velo::signing::overall_verdict(rows));
  JsonValue list = JsonValue::array();
  for (const veloui::SignatureVerdictRow& r : rows) list.items.push_back(row_json(r));
  json_set_member(out, "signatures", std::move(list));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

// This help text and kIdsUsage are separate strings, so a changed option has to be edited in both.
VELOTOOL_COMMAND("ids",
                 "ids [--store S] [--create --name N [--email E] [--org O] [--days D] | --import FILE] "
                 "[--passphrase-file F]: lists, creates or imports digital IDs",
                 run_ids);
VELOTOOL_COMMAND("verify", "verify FILE [--password P]: the verdict on every signature of a file", run_verify);

}  // namespace
}  // namespace velotool

