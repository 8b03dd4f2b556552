// The Digitally Sign card: one declarative dialog with two modes. In sign mode the user picks a
// digital ID of the certificate store, an optional reason and location, and an invisible
// signature or one of the document's signature fields (with a picture of the signature library
// and the name and date lines); in create mode a new self-signed digital ID is made without
// leaving the card, which then returns to sign mode with the new ID selected.
//
// The card signs nothing: it reports the choice (SignParams) with the card's final list of IDs,
// which holds an ID created in it. The signing runner gathers what it shows and acts on it.
// Qt-free; user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/frame/shell_message.h"
#include "edit/signatures/signing.h"

namespace veloui {

// A signature field the document declares, as the host lists it.
using SigField = velo::signing::SignatureField;

struct SignSheetInfo {
  std::vector<velo::signing::DigitalId> ids;  // in the store's order
  std::vector<SigField> fields;
  std::vector<std::string> picture_names;  // the library's assets, in index order
  std::vector<std::string> picture_paths;  // their picture files (UTF-8; empty without one)
  std::string document_name;
  std::string store;  // empty: the host's default store
};

// One shown card's live state, shared by its callbacks.
struct SignSheetState {
  SignSheetInfo info;
  bool create_mode = false;
  bool busy = false;  // a digital ID is being made
  std::string error;  // the last failed creation
  // create_mode, or no ID at all.
  bool in_create_mode() const { return create_mode || info.ids.empty(); }
};

struct SignParams {
  std::string identity;  // the chosen ID's fingerprint
  std::string reason;
  std::string location;
  std::int32_t field_object = 0;  // 0 signs invisibly
  std::string picture;            // UTF-8 path; empty draws none
  bool draw_name = true;
  bool draw_date = true;
};

using SignDialogDone =
    std::function<void(bool signed_, const SignParams& params, const std::vector<velo::signing::DigitalId>& final_ids)>;

// Shows the card; `done(true, params, ids)` when the user signs with a usable ID, else
// `done(false, {}, ids)`; at once (false) without a dialog host. The owner is the host's.
void pdf_sign_dialog_async(velowinui::WindowId owner, const SignSheetInfo& info, SignDialogDone done);

velowin::DlgSpec pdf_sign_spec(const std::shared_ptr<SignSheetState>& state);
// The update: hidden and enabled states, the notice and the error line, and the primary button.
void refresh_sign_fields(std::vector<velowin::DlgField>& fields, bool* primary_enabled, const SignSheetState& state);
// The change callback: the create link, Back, and Create Digital ID (through the current host).
void handle_sign_action(const std::string& id, std::vector<velowin::DlgField>& fields, SignSheetState& state);

SignParams sign_params_from_values(const velowin::DlgValues& values, const SignSheetInfo& info);
SignParams make_sign_params(const SignSheetInfo& info, int identity_index, int field_choice, int picture_choice,
                            const std::string& reason, const std::string& location, bool draw_name, bool draw_date);

std::string digital_id_label(const velo::signing::DigitalId& id);
// The self-signed note, or the reason it cannot sign (`error` set); empty otherwise.
std::string digital_id_notice(const velo::signing::DigitalId& id, bool* error);
std::string cannot_sign_message(const std::string& reason);
std::string sig_field_label(const SigField& field);
std::string sign_dialog_heading(const std::string& document_name);
// The moment in local time as LC_TIME's short date; empty for 0 or less.
std::string short_date_of(std::int64_t seconds);

}  // namespace veloui
