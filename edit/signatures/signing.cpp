/*
 * Connects files on disk to the signing and checking layers. sign_file reads the input whole, has
 * pdfsig::sign build the result in memory, calling back for the CMS, and replaces the output as
 * its last fallible step. In the other direction pdfsig::read extracts the signatures,
 * certs::verify_cms judges each one, and verify_bytes merges the two into rows that
 * overall_verdict reduces to one word. Errors come back as messages, false or empty lists.
 */
#include "edit/signatures/signing.h"

#include <exception>

#include "edit/signatures/cms_verify.h"
#include "edit/signatures/sig_read.h"
#include "edit/signatures/sig_sign.h"
#include "foundation/atomic_file.h"
#include "foundation/log.h"
#include "pdf/model/pdf_string.h"

namespace velo::signing {

bool write_signed_file(const std::string& path, const std::string& bytes, std::string* error) {
  // Refused before the write, which would otherwise replace the target with an empty file.
  if (bytes.empty()) {
    if (error) *error = "the signed document assembled to no bytes";
    return false;
  }
  // A new file with a random name beside the target, its mode kept, renamed over it: the
  // target is the old file or the whole new one, and no fixed name can be a planted link.
  return write_file_or_say(path, bytes, "the signed document could not be written", error);
}

bool sign_file(const std::string& input, const std::string& output, const SignOptions& options, std::string* error,
               pdfsig::SignResult* report) {
  // The input is in memory and its stream closed before any output is written, which is what lets
  // input and output be the same path.
  std::string bytes, message;
  if (!read_file(input, &bytes, &message)) {
    if (error) *error = "The document could not be read: " + message + ".";
    return false;
  }
  if (options.id.empty()) {
    if (error) *error = "No digital ID was chosen.";
    return false;
  }
  pdfsig::SignRequest request;
  request.signer_name = options.signer_name;
  request.reason = options.reason;
  request.location = options.location;
  request.contact = options.contact;
  request.time = pdfm::pdf_date_now();
  // Without a field the request keeps field_object 0, which asks for a new field, and the lines
  // and picture are ignored. A picture that fails to load stops the signing here, with the
  // loader's message in *error.
  if (options.field_object > 0) {
    request.field_object = options.field_object;
    request.appearance.line1 = options.line1;
    request.appearance.line2 = options.line2;
    if (!options.picture.empty() && !load_signature_picture(options.picture, &request.appearance, error)) return false;
  }
  // The callback holds its own copies, so it does not depend on how long `options` lives.
  const std::string id = options.id, store = options.store;
  const pdfsig::Signer signer = [id, store](const std::string& data, std::string* der, std::string* why) {
    return certs::sign_cms(id, data, der, why, store);
  };
  pdfsig::SignResult result;
  // pdfsig::sign reports refusals in its result but may still throw from the object layer; an
  // exception is turned into a refusal here, so one path below handles both.
  try {
    result = pdfsig::sign(bytes, request, signer);
  } catch (const std::exception& e) {
    result.ok = false;
    result.error = std::string("the document could not be read: ") + e.what();
  }
  if (!result.ok) {
    // A signer may fail without a message; the caller then gets a general sentence.
    if (error) *error = result.error.empty() ? "The document could not be signed." : result.error;
    log_line(string_printf("Digital signature REFUSED: %s - the document was not changed.", result.error.c_str()));
    return false;
  }
  if (!write_signed_file(output, result.bytes, &message)) {
    if (error) *error = message.empty() ? "The signed document could not be written." : message;
    return false;
  }
  log_line(string_printf(
      "Digital signature: field \"%s\", %lld-byte CMS in a %lld-byte gap, %d objects appended; the original %zu bytes "
      "are untouched.",
      result.field_name.c_str(), static_cast<long long>(result.cms_size), static_cast<long long>(result.reserved),
      result.objects_appended, bytes.size()));
  if (report) {
    // The signed bytes are already on disk, so the report is spared a copy of the whole file. On
    // failure *report is not touched.
    result.bytes.clear();
    *report = std::move(result);
  }
  return true;
}

std::vector<veloui::SignatureVerdictRow> verify_bytes(const std::string& bytes, const std::string& password,
                                                      std::string* error) {
  std::vector<veloui::SignatureVerdictRow> rows;
  std::string message;
  const std::vector<pdfsig::SigInfo> signatures = pdfsig::read(bytes, &message, password);
  // The message, not an empty list, signals failure: a readable PDF without signatures returns no
  // rows and leaves *error alone.
  if (!message.empty()) {
    if (error) *error = message;
    return rows;
  }
  if (signatures.empty()) return rows;
  // One trust context serves all signatures of the file, and is built only when there is something
  // to check.
  const certs::TrustContext trust;
  for (const pdfsig::SigInfo& s : signatures) {
    const certs::Verdict v = certs::verify_cms(s.der, s.covered, trust);
    veloui::SignatureVerdictRow row;
    row.status = certs::verdict_name(v.status);
    row.summary = v.summary;
    row.detail = v.detail;
    row.signer = v.signer;
    row.name = s.signer_name;
    row.issuer = v.issuer;
    row.reason = s.reason;
    row.location = s.location;
    row.field_name = s.name;
    // A negative time means none was found; the row uses 0 for that.
    row.signing_time = v.signing_time < 0 ? 0 : v.signing_time;
    row.covers_whole_file = s.covers_whole_file;
    row.bytes_after_range = s.bytes_after;
    row.page = s.page;
    row.trusted = v.trusted;
    row.problems = s.problems;
    // The verdict's own reason comes first; a problem found while reading fills in only when there
    // is none.
    if (row.detail.empty() && !row.problems.empty()) row.detail = row.problems.front();
    // The signature holds for its own revision only: never tell the user that a file changed
    // since is unchanged.
    if (s.bytes_after > 0 && (v.status == certs::kVerdictValid || v.status == certs::kVerdictUnknownSigner)) {
      // Only the sentence changes. row.status keeps the verdict, and overall_verdict notices added
      // bytes through covers_whole_file.
      const std::string who = v.signer.empty() ? "an unnamed signer" : v.signer;
      row.summary = "Signed by " + who + ". The document was changed after it was signed (" +
                    std::to_string(s.bytes_after) + " bytes added)" +
                    (v.status == certs::kVerdictValid ? "." : ", and this computer cannot confirm who the signer is.");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<veloui::SignatureVerdictRow> verify_file(const std::string& path, const std::string& password) {
  std::string bytes;
  // An unreadable file gives the same empty list as an unsigned one; verify_bytes with an error
  // string can tell a PDF that cannot be read from one without signatures.
  if (!read_file(path, &bytes, nullptr)) return {};
  return verify_bytes(bytes, password, nullptr);
}

// The order of the tests matters: any modified row decides first, then missing coverage, then the
// first row that is not valid. With an earlier signature over its own revision and a later one
// over the whole file, coverage holds; statuses "unknown-signer" and "valid" then give
// "unknown-signer".
std::string overall_verdict(const std::vector<veloui::SignatureVerdictRow>& rows) {
  if (rows.empty()) return "";
  bool whole = false;
  for (const veloui::SignatureVerdictRow& r : rows) {
    if (r.status == "modified") return "modified";
    whole = whole || r.covers_whole_file;
  }
  // Bytes no signature covers were added after the last one.
  if (!whole) return "modified";
  for (const veloui::SignatureVerdictRow& r : rows) {
    if (r.status != "valid") return r.status;
  }
  return "valid";
}

std::vector<SignatureField> signature_fields(const std::string& path) {
  std::vector<SignatureField> out;
  std::string bytes;
  if (!read_file(path, &bytes, nullptr)) return out;
  for (const pdfsig::SigField& f : pdfsig::fields(bytes, nullptr)) {
    SignatureField s;
    s.object = f.object;
    s.name = f.name;
    s.page = f.page;
    s.has_area = f.has_area;
    // The rectangle holds two corners: 100 200 250 240 becomes x 100, y 200, width 150, height 40.
    if (f.has_area) {
      s.x = f.rect[0];
      s.y = f.rect[1];
      s.width = f.rect[2] - f.rect[0];
      s.height = f.rect[3] - f.rect[1];
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace velo::signing
