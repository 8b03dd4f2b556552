// The signing families of the working host: digital IDs in the user's certificate store, the
// empty signature fields of a file, signing a file into another and verifying a file's
// signatures. They work on files and the store, not on the open document, so they answer the
// same with or without one; only the signature JSON reads the document.
#include <optional>
#include <utility>

#include "host/document_calls.h"
#include "host/velo_document_host.h"
#include "edit/signatures/signing.h"
#include "foundation/translations.h"

namespace veloui {

bool VeloDocumentHost::list_digital_ids(std::vector<velo::signing::DigitalId>* out, std::string* err,
                                        const std::string& store) {
  std::vector<velo::signing::DigitalId> ids;
  std::string reason;
  // The store checks its own name; a name it refuses comes back as its reason.
  if (!velo::signing::list_digital_ids(&ids, &reason, store)) {
    if (err) *err = reason;
    return false;
  }
  if (out) *out = std::move(ids);
  return true;
}

bool VeloDocumentHost::create_digital_id(const std::string& name, const std::string& email,
                                         const std::string& organisation, int days, velo::signing::DigitalId* out,
                                         std::string* err, const std::string& store) {
  velo::signing::DigitalIdRequest request;
  request.name = name;
  request.email = email;
  request.organisation = organisation;
  request.validity_days = days;
  request.store = store;
  velo::signing::DigitalId made;
  std::string reason;
  if (!velo::signing::create_digital_id(request, &made, &reason)) {
    if (err) *err = reason.empty() ? std::string(tr("The digital ID could not be created.")) : reason;
    return false;
  }
  if (out) *out = std::move(made);
  return true;
}

std::vector<velo::signing::SignatureField> VeloDocumentHost::signature_fields(const std::string& file) {
  return velo::signing::signature_fields(file);
}

bool VeloDocumentHost::sign_document(const std::string& input, const std::string& output,
                                     const velo::signing::SignOptions& options, std::string* err) {
  std::string reason;
  if (velo::signing::sign_file(input, output, options, &reason)) return true;
  if (err) *err = reason.empty() ? std::string(tr("The document could not be signed.")) : reason;
  return false;
}

std::vector<SignatureVerdictRow> VeloDocumentHost::verify_signatures(const std::string& file) {
  return velo::signing::verify_file(file);
}

std::string VeloDocumentHost::signatures_json() {
  if (!document) return "{}";
  // Without a window (tools, the MCP runner) nobody waits for the caller: it makes the report.
  if (!owner || !owner->window) return doccalls::signatures_json(*document);
  // A window's thread takes only a report made already, under a hold taken only if free. Else a
  // worker makes it, and until it lands the last one read stands, as the badge's count does.
  // Taken before the document is looked at: an edit landing meanwhile leaves it behind.
  const std::int64_t now = generation.load();
  std::int64_t key = -1;
  std::optional<std::string> made;
  const bool free = doccalls::signatures_now(*document, &key, &made);
  if (free && made) {
    shown_signatures_key = key;
    shown_signatures_json = *made;
    shown_signatures_at = now;
    signatures_stale = false;
    return *made;
  }
  if (!free && shown_signatures_key >= 0 && shown_signatures_at == now) {
    signatures_stale = false;
    return shown_signatures_json;
  }
  const bool check_reads_it = verify_state && verify_state->running && !verify_state->summarized;
  if (!check_reads_it) start_summary_read(key);
  // Shown marked as being checked until the fresh one lands.
  signatures_stale = true;
  return shown_signatures_key >= 0 ? shown_signatures_json : std::string("{}");
}

}  // namespace veloui
