/*
 * Records a requested change of encryption on a document, describes the encryption in force, and
 * checks that saved bytes carry it. The pending settings in the model decide once their changed
 * flag is set, even when they ask for no encryption; until then the opened file's own encryption
 * counts. set_security hands the change to the journal, and encryption_mismatch later compares a
 * reopened file with the same settings.
 */
#include "edit/save/security.h"

#include <exception>
#include <memory>
#include <utility>

#include <qpdf/QPDFExc.hh>

#include "pdf/model/doc.h"

namespace pdfm {
namespace {

// Other methods give empty text, which encryption_mismatch prints as "?".
std::string method_name(QPDF::encryption_method_e m) {
  switch (m) {
    case QPDF::e_rc4: return "RC4";
    case QPDF::e_aes: return "AES-128";
    case QPDF::e_aesv3: return "AES-256";
    default: return "";
  }
}

bool effectively_encrypted(const Doc& doc) {
  const SecuritySettings& s = doc.model.security;
  return s.changed ? s.encrypt : doc.model.source_encrypted;
}

const char* yes_no(bool v) { return v ? "allowed" : "not allowed"; }

}  // namespace

SecurityResult set_security(Doc& doc, const SecurityRequest& request) {
  SecurityResult result;
  auto refuse = [&](const char* text) {
    result.message = text;
    return result;
  };
  // Whoever opened an encrypted file with its open password only may read it, not lift or
  // weaken its protection.
  if (doc.model.source_encrypted && (!doc.qpdf || !doc.qpdf->ownerPasswordMatched()))
    return refuse("the owner password is needed to change this document's security");
  // Only the owner password is compulsory. The user password may stay empty, and the file then
  // opens without one.
  if (request.encrypt && request.owner_password.empty())
    return refuse("an owner password is required to set permissions");
  // size() counts bytes, not characters: 64 two-byte letters make 128 bytes and are refused.
  if (request.encrypt &&
      (request.user_password.size() > kMaxPasswordBytes || request.owner_password.size() > kMaxPasswordBytes))
    return refuse("a password is longer than 127 bytes of UTF-8");
  const SecuritySettings current = doc.model.security;
  // Removal is refused only when nothing is pending and the file was opened plain. With settings
  // pending it is recorded as a step, whatever they say.
  if (!request.encrypt && !current.changed && !doc.model.source_encrypted)
    return refuse("the document is not encrypted");

  SecuritySettings after;
  // Set for a removal too: without it the source file's encryption would still be taken as the one
  // in force.
  after.changed = true;
  after.encrypt = request.encrypt;
  // For a removal the request's passwords and permissions are dropped, so none of them reach the
  // journal.
  if (request.encrypt) {
    after.user_password = request.user_password;
    after.owner_password = request.owner_password;
    after.allow_print = request.allow_print;
    after.allow_copy = request.allow_copy;
    after.allow_assemble = request.allow_assemble;
    after.allow_annotate = request.allow_annotate;
    after.allow_forms = request.allow_forms;
  }
  // Judged on the state being replaced, so it must come before the commit. After a pending
  // removal, encrypting again is labelled "Encrypt Document" even if the opened file was
  // encrypted.
  const char* label = !request.encrypt              ? "Remove Encryption"
                      : effectively_encrypted(doc) ? "Change Permissions"
                                                   : "Encrypt Document";
  JournalStep step;
  step.label = label;
  JournalEntry entry;
  entry.kind = JournalEntry::SecurityReplace;
  entry.security_before = current;
  entry.security_after = std::move(after);
  step.entries.push_back(std::move(entry));
  // The settings are not assigned here: the commit receives both states, which is what lets the
  // step be undone.
  doc.journal().commit(doc, std::move(step));
  result.ok = true;
  result.label = label;
  return result;
}

// Assumes a file already known to be encrypted: the flag is set without asking, so it survives a
// failure below. Fields not reached keep their defaults.
SecurityInfo file_security(QPDF& q) {
  SecurityInfo info;
  info.encrypted = true;
  // A damaged dictionary may throw part way: report what was read.
  try {
    int r = 0, p = 0, v = 0;
    QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
    if (q.isEncrypted(r, p, v, stream, string, file)) {
      info.r = r;
      info.v = v;
      // QPDF names no method below V 4, where RC4 is the only one.
      info.method = v >= 1 && v < 4 ? "RC4" : method_name(stream);
    }
    // Low resolution is the lesser printing right, so a file that allows only that is still
    // reported as printable.
    info.allow_print = q.allowPrintLowRes();
    info.allow_copy = q.allowExtractAll();
    info.allow_assemble = q.allowModifyAssembly();
    info.allow_annotate = q.allowModifyAnnotation();
    info.allow_forms = q.allowModifyForm();
  } catch (const std::exception&) {
  }
  return info;
}

SecurityInfo kept_security(QPDF& q) {
  SecurityInfo info = file_security(q);
  // Only the method changes; R and V stay as read. A V 4 file with RC4 becomes AES-128, while a V
  // 2 file stays RC4.
  if (info.v >= 4 && info.method == "RC4") info.method = "AES-128";
  return info;
}

SecurityInfo describe_security(const Doc& doc) {
  const SecuritySettings& s = doc.model.security;
  SecurityInfo info;
  if (s.changed) {
    info.authored = true;
    info.encrypted = s.encrypt;
    if (s.encrypt) {
      // The same three values that encryption_mismatch demands of a file saved with pending
      // settings; change them together.
      info.r = 6;
      info.v = 5;
      info.method = "AES-256";
      info.allow_print = s.allow_print;
      info.allow_copy = s.allow_copy;
      info.allow_assemble = s.allow_assemble;
      info.allow_annotate = s.allow_annotate;
      info.allow_forms = s.allow_forms;
      info.requires_open_password = !s.user_password.empty();
    }
    return info;
  }
  if (doc.model.source_encrypted) {
    // Without a parsed file only the fact of encryption is known, so the method stays empty and R
    // and V stay 0.
    if (doc.qpdf) return file_security(*doc.qpdf);
    info.encrypted = true;
  }
  return info;
}

std::string encryption_mismatch(QPDF& reopened, const std::string& bytes, const Doc& doc) {
  const SecuritySettings& s = doc.model.security;
  const bool expect = s.changed ? s.encrypt : doc.model.source_encrypted;
  // Presence is settled first, both ways, because file_security below takes encryption for
  // granted.
  if (!reopened.isEncrypted()) {
    return expect ? "the assembled file is not encrypted, the document asks for encryption" : "";
  }
  if (!expect) return "the assembled file is encrypted, the document asks for no encryption";
  const SecurityInfo got = file_security(reopened);
  auto describe = [](const SecurityInfo& i) {
    return "R " + std::to_string(i.r) + " V " + std::to_string(i.v) + " " + (i.method.empty() ? "?" : i.method);
  };
  if (!s.changed) {
    // With no parsed source there is nothing to compare the handler with, so presence alone is
    // checked.
    if (!doc.qpdf) return "";
    const SecurityInfo source = kept_security(*doc.qpdf);
    // Compared with what the writer keeps, not with the raw source; otherwise a V 4 file moved
    // from RC4 to AES-128 would fail every such save.
    if (got.r != source.r || got.v != source.v || got.method != source.method)
      return "the assembled encryption is " + describe(got) + ", the opened file's is " + describe(source);
    return "";
  }
  if (got.r != 6 || got.v != 5 || got.method != "AES-256")
    return "the assembled encryption is " + describe(got) + ", expected R 6 V 5 AES-256";
  struct Check {
    const char* name;
    bool got;
    bool want;
  };
  // Five settings cover seven rights: allow_print governs both print resolutions and
  // allow_assemble also governs other modifications. With printing denied, either print right
  // found allowed is a failure.
  const Check checks[] = {
      {"allowPrintHighRes", reopened.allowPrintHighRes(), s.allow_print},
      {"allowPrintLowRes", reopened.allowPrintLowRes(), s.allow_print},
      {"allowExtractAll", reopened.allowExtractAll(), s.allow_copy},
      {"allowModifyAssembly", reopened.allowModifyAssembly(), s.allow_assemble},
      {"allowModifyAnnotation", reopened.allowModifyAnnotation(), s.allow_annotate},
      {"allowModifyForm", reopened.allowModifyForm(), s.allow_forms},
      {"allowModifyOther", reopened.allowModifyOther(), s.allow_assemble},
  };
  for (const Check& c : checks) {
    if (c.got != c.want)
      return std::string("the assembled permission ") + c.name + " is " + yes_no(c.got) + ", expected " +
             yes_no(c.want);
  }
  // With no open password set, the file is meant to open without one, so the trial is skipped.
  if (!s.user_password.empty()) {
    bool opened = false;
    try {
      QPDF plain;
      plain.setSuppressWarnings(true);
      // Needs a fresh QPDF, since the reopened one has already been given its password. Here an
      // exception is the wanted outcome and a successful open is the failure.
      plain.processMemoryFile("pdfm::validate", bytes.data(), bytes.size(), "");
      opened = true;
    } catch (const std::exception&) {
    }
    if (opened) return "the assembled file opens without the open password";
  }
  return "";
}

std::string weak_encryption_note(const Doc& doc) {
  if (doc.model.security.changed || !doc.model.source_encrypted || !doc.qpdf) return "";
  // Uses the encryption as saved, so a V 4 file opened with RC4 is noted as keeping AES-128.
  const SecurityInfo info = kept_security(*doc.qpdf);
  if (info.method != "RC4" && info.method != "AES-128") return "";
  return "kept " + info.method + " encryption; set security to upgrade";
}

}  // namespace pdfm
