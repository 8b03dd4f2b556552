/*
 * Builds the digital signing card and turns its answers into signing parameters.
 * pdf_sign_dialog_async copies the sheet info into a shared state and shows one field list that
 * holds both pages, signing and creating a digital ID. handle_sign_action changes the state,
 * refresh_sign_fields then shows or hides fields to match it, and the completion reads the final
 * values. Combo positions are indexes into that state: identities count from 0, while the field
 * and picture lists begin with a "none" entry, so position n means element n - 1. Whoever replaces
 * info.ids must rebuild the identity combo with it.
 */
#include "app/signatures/ui/sign_card.h"

#include <tuple>
#include <utility>

#include "host/document_host.h"
#include "host/host_marks.h"
#include "app/signatures/library.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

using velowin::DlgField;

// Fields hold UTF-16, while the document host and the signing parameters take UTF-8. This pair
// converts at that border.
std::u16string card_text(const std::string& utf8) { return velo::utf8_decode_to_utf16(utf8); }
std::string card_utf8(const std::u16string& text) { return velo::utf16_to_utf8(text); }

DlgField card_field(int kind, const char* id, const std::u16string& label = {}) {
  DlgField f;
  f.kind = kind;
  f.id = id;
  f.label = label;
  return f;
}

// Both overloads return the first match as a pointer into the vector, or null. The pointer is good
// until the vector is resized.
DlgField* card_find(std::vector<DlgField>& fields, const char* id) {
  for (DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

const DlgField* card_find(const std::vector<DlgField>& fields, const char* id) {
  for (const DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

// A missing field reads as 0, which is the first identity or, for the field and picture combos,
// their "none" entry.
int card_index(const std::vector<DlgField>& fields, const char* id) {
  const DlgField* f = card_find(fields, id);
  return f ? f->index : 0;
}

// Keeps the order of ids and leaves none out, not even those that cannot sign, so that a combo
// position is also an index into ids.
std::vector<std::u16string> identity_options(const std::vector<velo::signing::DigitalId>& ids) {
  std::vector<std::u16string> out;
  for (const velo::signing::DigitalId& id : ids) out.push_back(card_text(digital_id_label(id)));
  return out;
}

// Spaces and tabs only, at both ends.
bool blank_name(const std::u16string& text) {
  // Empty text counts as blank, since the loop then finds nothing against it. The test has to
  // accept the same characters as trim_spaces_tabs: it decides whether the create button is
  // enabled, and the trimmed name decides whether creation goes ahead.
  for (char16_t c : text)
    if (c != u' ' && c != u'\t') return false;
  return true;
}

// For " \tAnn " a stops at 2 and b at 5, which leaves "Ann". In text made of blanks alone a runs
// up to b, and the result is empty.
std::string trim_spaces_tabs(const std::string& text) {
  std::size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

// 5 x 365 days, handed to the host when a digital ID is created.
constexpr int kCreateDays = 1825;

}  // namespace

// Zero and negative times count as no date. digital_id_label relies on the empty result to leave
// out its "until" part.
std::string short_date_of(std::int64_t seconds) { return seconds <= 0 ? std::string() : short_date_text(seconds); }

std::string sign_dialog_heading(const std::string& document_name) {
  return fill_format(tr("Digitally Sign \xE2\x80\x9C%s\xE2\x80\x9D"), {document_name});
}

// Being unable to sign outranks being self-signed, so an ID that is both shows only the first
// remark. An unnamed, usable, self-signed ID without an end date becomes "(unnamed)
// (self-signed)".
std::string digital_id_label(const velo::signing::DigitalId& id) {
  std::string out = id.name.empty() ? std::string(tr("(unnamed)")) : id.name;
  if (!id.usable)
    out += tr(" \xE2\x80\x94 cannot sign");
  else if (id.self_signed)
    out += tr(" (self-signed)");
  if (const std::string until = short_date_of(id.valid_until); !until.empty())
    out += std::string(tr(" \xC2\xB7 until ")) + until;
  return out;
}

std::string cannot_sign_message(const std::string& reason) {
  return fill_format(tr("This digital ID cannot sign: %s."), {reason});
}

// error may be null. It is set for an ID that cannot sign; the self-signed text is information and
// leaves it false. An empty result means there is nothing to say, and refresh_sign_fields hides
// the note for it.
std::string digital_id_notice(const velo::signing::DigitalId& id, bool* error) {
  if (error) *error = !id.usable;
  if (!id.usable) return cannot_sign_message(id.note);
  if (id.self_signed)
    return tr("This is a self-signed digital ID. The signature will be cryptographically sound, but Adobe Reader and "
              "Preview will say the signer's identity is unknown until the person receiving the file chooses to trust "
              "it. Acrobat's own self-signed IDs behave the same way.");
  return {};
}

std::string sig_field_label(const SigField& field) {
  // Pages are stored from 0 and shown from 1, so page 0 reads "page 1". A negative page means that
  // none is known, and the number built here is then not used. Widening before adding 1 keeps the
  // largest int from overflowing.
  const std::string page = std::to_string(std::int64_t(field.page) + 1);
  if (field.name.empty())
    return field.page >= 0 ? fill_format(tr("In the document\xE2\x80\x99s signature field, page %s"), {page})
                           : std::string(tr("In the document\xE2\x80\x99s signature field"));
  return field.page >= 0 ? fill_format(tr("In \xE2\x80\x9C%s\xE2\x80\x9D, page %s"), {field.name, page})
                         : fill_format(tr("In \xE2\x80\x9C%s\xE2\x80\x9D"), {field.name});
}

SignParams make_sign_params(const SignSheetInfo& info, int identity_index, int field_choice, int picture_choice,
                            const std::string& reason, const std::string& location, bool draw_name, bool draw_date) {
  SignParams p;
  // An index outside the list leaves the identity at its default instead of reading past the end.
  if (identity_index >= 0 && std::size_t(identity_index) < info.ids.size()) p.identity = info.ids[std::size_t(identity_index)].id;
  p.reason = trim_space(reason);
  p.location = trim_space(location);
  // Choice 0 is the invisible signature; choice 2 takes fields[1]. Picture, name and date belong
  // to a visible signature, so they are passed on only inside this branch and keep their defaults
  // otherwise.
  if (!info.fields.empty() && field_choice >= 1 && std::size_t(field_choice) <= info.fields.size()) {
    p.field_object = info.fields[std::size_t(field_choice) - 1].object;
    // picture_choice comes from a combo filled from picture_names, so picture_paths must run in
    // the same order. Choice 0 stands for no picture.
    if (picture_choice >= 1 && std::size_t(picture_choice) <= info.picture_paths.size())
      p.picture = info.picture_paths[std::size_t(picture_choice) - 1];
    p.draw_name = draw_name;
    p.draw_date = draw_date;
  }
  return p;
}

SignParams sign_params_from_values(const velowin::DlgValues& values, const SignSheetInfo& info) {
  return make_sign_params(info, values.index("sign_identity"), values.index("sign_field"), values.index("sign_ink"),
                          card_utf8(values.text("sign_reason")), card_utf8(values.text("sign_location")),
                          values.checked("sign_draw_name"), values.checked("sign_draw_date"));
}

// Derives visibility and enabled flags anew from the state and the current fields on each call, so
// calling it again changes nothing by itself. A field added to the card needs a branch here if it
// belongs to one of the two pages; without one it is shown on both.
void refresh_sign_fields(std::vector<DlgField>& fields, bool* primary_enabled, const SignSheetState& state) {
  const SignSheetInfo& info = state.info;
  const bool create = state.in_create_mode();
  const int selected = card_index(fields, "sign_identity");
  // Guards the indexing below: with an empty list the combo still reports 0, which addresses no
  // ID.
  const bool in_list = selected >= 0 && std::size_t(selected) < info.ids.size();
  const bool field_chosen = !info.fields.empty() && card_index(fields, "sign_field") > 0;
  bool notice_error = false;
  const std::string notice = in_list ? digital_id_notice(info.ids[std::size_t(selected)], &notice_error) : std::string();
  const DlgField* name = card_find(fields, "sign_new_name");
  const bool name_given = name && !blank_name(name->text);
  for (DlgField& f : fields) {
    const std::string& id = f.id;
    if (id == "sign_identity" || id == "sign_reason" || id == "sign_location" || id == "sign_create_link") {
      f.hidden = create;
      f.enabled = true;
    } else if (id == "sign_notice") {
      f.label = card_text(notice);
      f.alert = notice_error;
      // The note vanishes when it has no text, so an ID without remarks leaves no empty row.
      f.hidden = create || notice.empty();
      f.enabled = true;
    } else if (id == "sign_field") {
      f.hidden = create;
      f.enabled = !info.fields.empty();
    } else if (id == "sign_no_field") {
      f.hidden = create || !info.fields.empty();
    } else if (id == "sign_ink") {
      f.hidden = create;
      // A picture needs a field to be drawn in and at least one stored picture to choose from.
      f.enabled = field_chosen && !info.picture_names.empty();
    } else if (id == "sign_draw_name" || id == "sign_draw_date") {
      f.hidden = create;
      f.enabled = field_chosen;
    } else if (id == "sign_no_identity") {
      // Shown on the create page only while there are no IDs. With IDs in the list the user came
      // here by choice, and the Back button below appears in its place.
      f.hidden = !create || !info.ids.empty();
    } else if (id == "sign_self_signed" || id == "sign_new_name" || id == "sign_new_email" || id == "sign_new_org") {
      f.hidden = !create;
    } else if (id == "sign_back") {
      f.hidden = !create || info.ids.empty();
    } else if (id == "sign_create") {
      f.hidden = !create;
      f.enabled = !state.busy && name_given;
    } else if (id == "sign_error") {
      f.label = card_text(state.error);
    }
  }
  // The primary button signs, so it stays off on the create page and while an ID is being made.
  // in_list comes before the lookup to keep the index in range. pdf_sign_spec passes null here, as
  // it has no button yet.
  if (primary_enabled) *primary_enabled = !create && !state.busy && in_list && info.ids[std::size_t(selected)].usable;
}

// Works on the state and, after a creation, on the identity combo. Switching pages only flips
// create_mode; the fields follow at the next refresh. Ids other than the three action buttons are
// ignored.
void handle_sign_action(const std::string& id, std::vector<DlgField>& fields, SignSheetState& state) {
  if (id == "sign_create_link") {
    state.create_mode = true;
    return;
  }
  if (id == "sign_back") {
    state.create_mode = false;
    return;
  }
  if (id != "sign_create") return;
  const DlgField* name_field = card_find(fields, "sign_new_name");
  const std::string name = trim_spaces_tabs(name_field ? card_utf8(name_field->text) : std::string());
  // Checked again although the button is disabled for a blank name. The return comes before busy
  // is set, so the card isn't left locked.
  if (name.empty()) {
    state.error = "A digital ID needs a name.";
    return;
  }
  const DlgField* email_field = card_find(fields, "sign_new_email");
  const DlgField* org_field = card_find(fields, "sign_new_org");
  const std::string email = email_field ? card_utf8(email_field->text) : std::string();
  const std::string organisation = org_field ? card_utf8(org_field->text) : std::string();
  // Set around the host calls and cleared on the last line, which both outcomes below reach. An
  // early return added in between would leave signing and creating disabled.
  state.busy = true;
  state.error.clear();
  DocumentHost* host = document_host();
  velo::signing::DigitalId made;
  std::string error;
  // A missing host and a failed creation both end with a message and leave create_mode alone, so
  // the user stays on the create page with the entered text and can try again.
  if (!host || !host->create_digital_id(name, email, organisation, kCreateDays, &made, &error, state.info.store)) {
    state.error = host ? error : std::string("no document host");
  } else {
    std::vector<velo::signing::DigitalId> listed;
    std::string list_error;
    // The new list comes from the store. If listing fails or returns nothing, the ID just made
    // stands in as the only entry, so it can be used at once.
    if (host->list_digital_ids(&listed, &list_error, state.info.store) && !listed.empty())
      state.info.ids = std::move(listed);
    else
      state.info.ids = {made};
    // Selects the new ID by its id, since its place in the fresh list isn't known. If it isn't
    // found, the first entry is selected.
    int selection = 0;
    for (std::size_t i = 0; i < state.info.ids.size(); ++i)
      if (state.info.ids[i].id == made.id) {
        selection = int(i);
        break;
      }
    // Options and index are replaced together with info.ids. Old options over the new list would
    // let the user pick one ID and sign with another.
    if (DlgField* combo = card_find(fields, "sign_identity")) {
      combo->options = identity_options(state.info.ids);
      combo->index = selection;
    }
    state.create_mode = false;
  }
  state.busy = false;
}

// The callbacks stored in the spec hold the state by shared pointer, so it lives as long as the
// card does. Fields of both pages are added here in display order, and the refresh picks which of
// them are seen.
velowin::DlgSpec pdf_sign_spec(const std::shared_ptr<SignSheetState>& state) {
  const SignSheetInfo& info = state->info;
  velowin::DlgSpec spec;
  spec.title = tr16("Digitally Sign");
  spec.ok_label = tr16("Sign\u2026");
  spec.cancel_label = tr16("Cancel");
  spec.other_label.clear();
  std::vector<DlgField>& f = spec.fields;
  f.push_back(card_field(velowin::kDlgHeading, "sign_title", card_text(sign_dialog_heading(info.document_name))));
  DlgField identity = card_field(velowin::kDlgCombo, "sign_identity", tr16("Sign as"));
  identity.options = identity_options(info.ids);
  f.push_back(identity);
  f.push_back(card_field(velowin::kDlgNote, "sign_notice"));
  for (const auto& [id, label] : {std::pair{"sign_reason", "Reason"}, std::pair{"sign_location", "Location"}}) {
    DlgField text = card_field(velowin::kDlgText, id, tr16(label));
    text.placeholder = tr16("optional");
    f.push_back(text);
  }
  DlgField where = card_field(velowin::kDlgCombo, "sign_field", tr16("Show it"));
  where.options.push_back(tr16("Invisibly (sign the document only)"));
  // The fields follow the "invisibly" entry in the order of info.fields, which gives the offset of
  // one that make_sign_params takes off.
  for (const SigField& field : info.fields) where.options.push_back(card_text(sig_field_label(field)));
  f.push_back(where);
  f.push_back(card_field(velowin::kDlgNote, "sign_no_field",
                         tr16("This document declares no signature field, so the signature will be invisible: it signs "
                         "the whole document without drawing on the page.")));
  DlgField ink = card_field(velowin::kDlgCombo, "sign_ink", tr16("Picture"));
  ink.options.push_back(tr16("No picture (name and date only)"));
  // Like the field list, the names start at position 1, behind the entry for no picture.
  for (const std::string& name : info.picture_names) ink.options.push_back(card_text(name));
  f.push_back(ink);
  DlgField draw_name = card_field(velowin::kDlgCheck, "sign_draw_name", tr16("Name"));
  draw_name.checked = true;
  f.push_back(draw_name);
  DlgField draw_date = card_field(velowin::kDlgCheck, "sign_draw_date", tr16("Date"));
  draw_date.checked = true;
  draw_date.same_row = true;
  f.push_back(draw_date);
  f.push_back(card_field(velowin::kDlgAction, "sign_create_link", tr16("Create a New Digital ID\u2026")));
  f.push_back(card_field(velowin::kDlgNote, "sign_no_identity",
                         tr16("There is no digital ID in your certificate store. Create one to sign with \u2014 it is "
                         "stored in your certificate store and never leaves this computer.")));
  f.push_back(card_field(
      velowin::kDlgNote, "sign_self_signed",
      tr16("A digital ID you create yourself is SELF-SIGNED. The signature it makes is cryptographically sound and will "
      "show that the document has not changed, but Adobe Reader and Preview will say the signer's identity is "
      "unknown until the person receiving the file chooses to trust it. That is exactly what Acrobat's own "
      "self-signed digital IDs do. For a signature that is trusted automatically, you need a certificate from a "
      "certificate authority.")));
  for (const auto& [id, label, hint] : {std::tuple{"sign_new_name", "Name", "Your name"},
                                        std::tuple{"sign_new_email", "Email", "optional"},
                                        std::tuple{"sign_new_org", "Organization", "optional"}}) {
    DlgField text = card_field(velowin::kDlgText, id, tr16(label));
    text.placeholder = tr16(hint);
    f.push_back(text);
  }
  f.push_back(card_field(velowin::kDlgAction, "sign_back", tr16("Back")));
  DlgField create = card_field(velowin::kDlgAction, "sign_create", tr16("Create Digital ID"));
  create.same_row = true;
  f.push_back(create);
  f.push_back(card_field(velowin::kDlgError, "sign_error", card_text(state->error)));
  f.push_back(card_field(velowin::kDlgSeparator, "sign_divider"));
  f.push_back(card_field(velowin::kDlgNote, "sign_permanence",
                         tr16("Signing writes a SIGNED COPY to a file you choose. This document is not changed, and "
                         "Ctrl+Z does not undo a signature \u2014 the signed file is a file.")));
  // Run once at build time so that the card opens on the right page with the right notice, without
  // waiting for the first update.
  refresh_sign_fields(f, nullptr, *state);
  spec.update = [state](std::vector<DlgField>& fields, bool* primary_enabled) {
    refresh_sign_fields(fields, primary_enabled, *state);
  };
  spec.on_change = [state](const std::string& id, std::vector<DlgField>& fields) {
    handle_sign_action(id, fields, *state);
  };
  return spec;
}

void pdf_sign_dialog_async(velowinui::WindowId owner, const SignSheetInfo& info, SignDialogDone done) {
  (void)owner;
  // With no dialog host the caller gets its answer before this function returns, along with the
  // IDs it passed in.
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, SignParams{}, info.ids);
    return;
  }
  auto state = std::make_shared<SignSheetState>();
  state->info = info;
  // Two places may have to call the completion: the card's callback and the refusal branch at the
  // end. Sharing it lets whichever comes first take it.
  auto shared_done = std::make_shared<SignDialogDone>(std::move(done));
  const bool shown = velowin::dialog_show_spec_async(
      pdf_sign_spec(state), [state, shared_done](velowin::DlgButton button, const velowin::DlgValues& values) {
        // Takes the completion out and leaves an empty one behind, so a second call finds nothing
        // and returns.
        const SignDialogDone finish = std::exchange(*shared_done, nullptr);
        if (!finish) return;
        const int selected = values.index("sign_identity");
        // Read from the state and not from info, because the list may have been replaced by a
        // creation while the card was open. It is handed back after a cancel too, so the caller
        // learns of a new ID even if nothing is signed.
        const std::vector<velo::signing::DigitalId>& ids = state->info.ids;
        // Repeats the conditions of the primary button before the index is used, so a press that
        // arrives with an unusable or missing ID ends like a cancel.
        if (button == velowin::DlgButton::primary && selected >= 0 && std::size_t(selected) < ids.size() &&
            !state->busy && ids[std::size_t(selected)].usable)
          finish(true, sign_params_from_values(values, state->info), ids);
        else
          finish(false, SignParams{}, ids);
      });
  // A host that refuses the card drops its completion: the caller still hears once.
  if (!shown)
    if (const SignDialogDone finish = std::exchange(*shared_done, nullptr)) finish(false, SignParams{}, info.ids);
}

}  // namespace veloui
