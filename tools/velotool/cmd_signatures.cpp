// velotool signatures: the unsigned and signed signature fields of a file, with what each
// signature covers. velotool sign: a file signed by incremental update with a key and
// certificate in PEM files, invisibly, into an existing field or visibly on a page.
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "edit/signatures/cms_sign.h"
#include "edit/signatures/sig_read.h"
#include "edit/signatures/sig_sign.h"
#include "edit/signatures/signature_picture.h"
#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "pdf/model/pdf_string.h"
#include "tools/velotool/command.h"

namespace velotool {
namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Provides two commands: one reports a file's signature fields as JSON, the other signs a file and
// reports what was added. run_signatures reads the file into memory and asks pdfsig first for the
// unsigned fields, then for the signed ones. run_sign gathers its options into one SignRequest and
// checks their form before it opens a file; then it loads the document, key and certificate, signs
// in memory and writes the output last, so a refusal before that point writes nothing. Both return
// 2 for a wrong command line and 1 for a failure. Pages count from 1 for the user and from 0
// inside.
constexpr const char* kSignaturesUsage = "signatures FILE [--password P]";
constexpr const char* kSignUsage =
    "sign FILE -o OUT.pdf --key KEY.pem --cert CERT.pem [--field OBJ | --page N --rect X0,Y0,X1,Y1] [--picture FILE] "
    "[--line1 T] [--line2 T] [--font-size S] [--field-name T] [--signer-name T] [--reason T] [--location T] "
    "[--contact T] [--reserve N]";

// The element type and length come from the array, so the same helper writes rectangles of doubles
// and byte ranges.
template <typename T, size_t N>
JsonValue numbers(const std::array<T, N>& values) {
  JsonValue a = JsonValue::array();
  for (T v : values) a.items.emplace_back(v);
  return a;
}

JsonValue strings(const std::vector<std::string>& list) {
  JsonValue a = JsonValue::array();
  for (const std::string& s : list) a.items.emplace_back(s);
  return a;
}

int run_signatures(const std::vector<std::string>& args) {
  const std::vector<std::string> files = positionals(args, {"--password"});
  if (files.size() != 1) {
    std::fprintf(stderr, "usage: velotool %s\n", kSignaturesUsage);
    return 2;
  }
  std::string password, bytes, error;
  take_option(args, "--password", &password);
  if (!velo::signing::read_file(files[0], &bytes, &error)) {
    std::fprintf(stderr, "velotool signatures: %s\n", error.c_str());
    return 1;
  }
  const std::vector<pdfsig::SigField> unsigned_fields = pdfsig::fields(bytes, &error, password);
  // An empty list is a proper answer for a file with no unsigned field, so failure is told by the
  // error text and not by the list. The same string is then used for the second read, which is
  // reached only while it is empty.
  if (!error.empty()) {
    std::fprintf(stderr, "velotool signatures: %s\n", error.c_str());
    return 1;
  }
  const std::vector<pdfsig::SigInfo> signed_fields = pdfsig::read(bytes, &error, password);
  if (!error.empty()) {
    std::fprintf(stderr, "velotool signatures: %s\n", error.c_str());
    return 1;
  }
  JsonValue out = JsonValue::object();
  JsonValue list = JsonValue::array();
  for (const pdfsig::SigField& f : unsigned_fields) {
    JsonValue o = JsonValue::object();
    json_set_member(o, "object", f.object);
    json_set_member(o, "name", f.name);
    // The index 0 is printed as 1, and an index of -1 would come out as 0.
    json_set_member(o, "page", f.page + 1);
    json_set_member(o, "rect", numbers(f.rect));
    json_set_member(o, "has_area", f.has_area);
    list.items.push_back(std::move(o));
  }
  json_set_member(out, "unsigned", std::move(list));
  // The list was moved from just above, so it is given a new array before it is filled again.
  list = JsonValue::array();
  for (const pdfsig::SigInfo& s : signed_fields) {
    JsonValue o = JsonValue::object();
    json_set_member(o, "object", s.object);
    json_set_member(o, "name", s.name);
    json_set_member(o, "signer_name", s.signer_name);
    json_set_member(o, "reason", s.reason);
    json_set_member(o, "location", s.location);
    json_set_member(o, "contact", s.contact);
    json_set_member(o, "time", s.time);
    json_set_member(o, "subfilter", s.subfilter);
    json_set_member(o, "filter", s.filter);
    json_set_member(o, "byte_range", numbers(s.byte_range));
    json_set_member(o, "covered_bytes", static_cast<int64_t>(s.covered.size()));
    // The covered bytes themselves are not printed, just their count and digest. When there are
    // none, the digest is left as empty text, because hashing nothing would still give a
    // valid-looking value.
    json_set_member(o, "covered_sha256", s.covered.empty() ? std::string() : pdfsig::sha256_hex(s.covered));
    json_set_member(o, "der_bytes", static_cast<int64_t>(s.der.size()));
    json_set_member(o, "der_sha256", s.der.empty() ? std::string() : pdfsig::sha256_hex(s.der));
    json_set_member(o, "covers_whole_file", s.covers_whole_file);
    json_set_member(o, "bytes_after", s.bytes_after);
    json_set_member(o, "page", s.page + 1);
    json_set_member(o, "rect", numbers(s.rect));
    // Problems found in a signature are part of the report and do not change the exit code.
    json_set_member(o, "problems", strings(s.problems));
    list.items.push_back(std::move(o));
  }
  json_set_member(out, "signed", std::move(list));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

// "X0,Y0,X1,Y1" in points.
bool parse_rect(const std::string& text, std::array<double, 4>* out) {
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // The first three numbers end at a comma and the fourth takes the rest of the text. For
    // "10,20,110,70" the commas are at 2, 5 and 9, so the pieces start at 0, 3, 6 and 10. Fewer
    // than three commas gives false; with more, the surplus stays in the fourth piece, as "4,5"
    // for "1,2,3,4,5".
    const size_t comma = i < 3 ? text.find(',', at) : text.size();
    if (comma == std::string::npos) return false;
    // The finite test keeps out infinity and NaN, should the number parser accept them. The order
    // of the corners is not checked, and a failure part way leaves the earlier numbers in the
    // output array, so callers must not use it after false.
    if (!parse_number(text.substr(at, comma - at), &(*out)[i]) || !std::isfinite((*out)[i])) return false;
    at = comma + 1;
  }
  return true;
}

// Prints the usage and returns the exit code, so that a check can end the command in one
// statement; sign_refusal does the same for failures with code 1.
int sign_usage() {
  std::fprintf(stderr, "usage: velotool %s\n", kSignUsage);
  return 2;
}

int sign_refusal(const std::string& message) {
  std::fprintf(stderr, "velotool sign: %s\n", message.c_str());
  return 1;
}

int run_sign(const std::vector<std::string>& args) {
  // Each option that takes a value has to be listed here as well as read below. Otherwise its
  // value could be taken for a second file name and the command line turned down.
  const std::vector<std::string> with_value = {"-o",         "--key",        "--cert",     "--field",       "--page",
                                               "--rect",     "--picture",    "--line1",    "--line2",       "--font-size",
                                               "--field-name", "--signer-name", "--reason", "--location",   "--contact",
                                               "--reserve"};
  const std::vector<std::string> files = positionals(args, with_value);
  std::string out_path, key_path, cert_path, field_text, page_text, rect_text, picture, size_text, reserve_text;
  pdfsig::SignRequest request;
  const bool has_out = take_option(args, "-o", &out_path);
  const bool has_key = take_option(args, "--key", &key_path);
  const bool has_cert = take_option(args, "--cert", &cert_path);
  const bool has_field = take_option(args, "--field", &field_text);
  const bool has_page = take_option(args, "--page", &page_text);
  const bool has_rect = take_option(args, "--rect", &rect_text);
  const bool has_picture = take_option(args, "--picture", &picture);
  const bool has_size = take_option(args, "--font-size", &size_text);
  const bool has_reserve = take_option(args, "--reserve", &reserve_text);
  // A reference into the request: what is set through it travels to pdfsig::sign with the rest.
  pdfsig::SigAppearance& look = request.appearance;
  // The results of these calls are not looked at, because the options are optional and an absent
  // one leaves its member as it was.
  take_option(args, "--line1", &look.line1);
  take_option(args, "--line2", &look.line2);
  take_option(args, "--field-name", &request.field_name);
  take_option(args, "--signer-name", &request.signer_name);
  take_option(args, "--reason", &request.reason);
  take_option(args, "--location", &request.location);
  take_option(args, "--contact", &request.contact);
  // --field and --page exclude each other, and --rect needs one of them. --page without --rect
  // passes and leaves the rectangle at its default; with none of the three, the signature is
  // invisible.
  if (files.size() != 1 || !has_out || out_path.empty() || !has_key || !has_cert || (has_field && has_page) ||
      (has_rect && !has_field && !has_page)) {
    return sign_usage();
  }
  long long number = 0;
  if (has_field) {
    // The upper bound is the largest int32_t, so the cast below cannot change the value.
    if (!parse_int(field_text, 1, 2147483647, &number)) return sign_usage();
    request.field_object = static_cast<int32_t>(number);
  }
  if (has_page) {
    if (!parse_int(page_text, 1, 2147483647, &number)) return sign_usage();
    // The user's page 5 is stored as index 4.
    look.page = static_cast<int32_t>(number - 1);
  }
  if (has_rect && !parse_rect(rect_text, &look.rect)) return sign_usage();
  if (has_size && (!parse_number(size_text, &look.font_size) || !std::isfinite(look.font_size))) return sign_usage();
  if (has_reserve) {
    // These bounds only keep the number inside long long. This command sets no minimum of its own:
    // zero and negative values go on to pdfsig::sign.
    if (!parse_int(reserve_text, -9000000000000000000LL, 9000000000000000000LL, &number)) return sign_usage();
    request.reserved = number;
  }

  std::string bytes, key_pem, cert_pem, error;
  if (!velo::signing::read_file(files[0], &bytes, &error)) {
    return sign_refusal("The document could not be read: " + error + ".");
  }
  if (!velo::signing::read_file(key_path, &key_pem, &error)) return sign_refusal("the signing key file could not be read");
  if (!velo::signing::read_file(cert_path, &cert_pem, &error)) return sign_refusal("the certificate file could not be read");
  std::shared_ptr<const pdfsig::SigningKey> key = pdfsig::SigningKey::from_pem(key_pem, cert_pem, "", &error);
  if (!key) return sign_refusal(error);

  // The signing time comes from the clock at this moment; no option sets it.
  request.time = pdfm::pdf_date_now();
  std::vector<std::string> notes;
  if (has_field || has_page) {
    // The picture is loaded only when there is a place to draw it, so for an invisible signature
    // its path is never opened and a bad one goes unnoticed.
    if (has_picture && !velo::signing::load_signature_picture(picture, &look, &error)) return sign_refusal(error);
  } else if (has_picture || !look.line1.empty() || !look.line2.empty()) {
    // Unused looks are no reason to refuse: the lines are cleared, signing goes on and the report
    // carries this note. It waits in a list of its own because the result it joins does not exist
    // yet.
    notes.push_back("the picture and text lines draw only in a field (--field) or on a page (--page): not used");
    look.line1.clear();
    look.line2.clear();
  }

  pdfsig::SignResult result = pdfsig::sign(bytes, request, pdfsig::cms_signer(key));
  if (!result.ok) return sign_refusal(result.error.empty() ? "The document could not be signed." : result.error);
  // The atomic write means that a failure does not leave a half-written document under the output
  // name.
  if (!velo::write_file_atomically(out_path, result.bytes, &error)) {
    return sign_refusal(error.empty() ? "The signed document could not be written." : error);
  }
  // The signer's own notes come first, followed by those of this command.
  result.notes.insert(result.notes.end(), notes.begin(), notes.end());
  JsonValue out = JsonValue::object();
  json_set_member(out, "field", result.field_name);
  json_set_member(out, "field_object", result.field_object);
  json_set_member(out, "signature_object", result.signature_object);
  json_set_member(out, "byte_range", numbers(result.byte_range));
  json_set_member(out, "cms_bytes", result.cms_size);
  json_set_member(out, "reserved", result.reserved);
  json_set_member(out, "objects_appended", result.objects_appended);
  json_set_member(out, "notes", strings(result.notes));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

VELOTOOL_COMMAND("signatures", "signatures FILE [--password P]: the unsigned and the signed signature fields",
                 run_signatures);
VELOTOOL_COMMAND("sign",
                 "sign FILE -o OUT.pdf --key KEY.pem --cert CERT.pem [--field OBJ | --page N --rect X0,Y0,X1,Y1] "
                 "[--picture FILE] [--line1 T] [--line2 T] [--font-size S] [--field-name T] [--signer-name T] "
                 "[--reason T] [--location T] [--contact T] [--reserve N]: signs by incremental update",
                 run_sign);

}  // namespace
}  // namespace velotool
