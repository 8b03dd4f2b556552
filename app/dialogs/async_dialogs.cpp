// The alert, confirmation, number and save-changes dialogs, and the alert hold.
#include "app/dialogs/async_dialogs.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/dialogs/theming.h"
#include "app/frame/frame.h"
#include "foundation/translations.h"
#include "foundation/small_text.h"
#include "foundation/utf.h"

namespace velowin {

namespace {

// One alert caught while the hold count was above 0. It owns copies of its texts because the
// caller's pointers may be gone by the time it is replayed. The owner window is not kept, so the
// replay passes 0.
struct QueuedAlert {
  std::u16string title;  // already defaulted to the product name
  std::u16string message;
  std::function<void()> done;
  bool warning = true;
};

// The queue is built on first use, so it does not depend on the order in which globals are
// initialised. There is no lock: all callers must be on the user-interface thread.
std::vector<QueuedAlert>& alert_queue() {
  static std::vector<QueuedAlert> queue;
  return queue;
}
// A count rather than a flag, so that holds can nest: with two defers and one resume it is still 1
// and alerts keep waiting.
int g_alert_hold = 0;

std::u16string text_or_empty(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
std::u16string wide(const std::string& s) { return s.empty() ? std::u16string() : velo::utf8_decode_to_utf16(s); }
std::string narrow_text(const std::u16string& s) { return s.empty() ? std::string() : velo::utf16_to_utf8(s); }

}  // namespace

void defer_alerts() { ++g_alert_hold; }
// Lowering the count shows nothing by itself; waiting alerts stay queued until flush_queued_alerts
// runs. Without the guard an unmatched call would leave -1, and the next defer_alerts would only
// reach 0 and hold nothing.
void resume_alerts() {
  if (g_alert_hold > 0) --g_alert_hold;
}
int alert_hold_count() { return g_alert_hold; }
int queued_alert_count() { return int(alert_queue().size()); }

void flush_queued_alerts() {
  // The entries are taken out before the loop because dialog_alert_async may push to the queue
  // again. With a hold still in force, three waiting alerts simply go back in the same order, and
  // the loop still ends after three.
  std::vector<QueuedAlert> entries = std::move(alert_queue());
  alert_queue().clear();
  for (QueuedAlert& e : entries) dialog_alert_async(0, e.title.c_str(), e.message.c_str(), std::move(e.done), e.warning);
}

void dialog_alert_async(WindowId owner, const char16_t* title, const char16_t* message, std::function<void()> done,
                        bool warning) {
  const std::u16string text = text_or_empty(message);
  // The null test must come first, since the second operand reads the title's first character.
  const std::u16string caption = title && *title ? std::u16string(title) : std::u16string(u"Velomark");
  // The hold is tested before the host, so a held alert shows nothing and its callback stays
  // uncalled until a replay really shows it.
  if (g_alert_hold > 0) {
    alert_queue().push_back(QueuedAlert{caption, text, std::move(done), warning});
    return;
  }
  if (dialog_host_installed()) {
    DlgSpec spec;
    spec.title = caption;
    spec.informative = text;
    spec.ok_label = veloui::tr_wide(u"OK");
    spec.cancel_label.clear();
    spec.warning_icon = warning;
    // The completion shares the callback with the fallback below, which runs only when the host
    // refused the spec (and so dropped its completion uncalled).
    auto shared = std::make_shared<std::function<void()>>(std::move(done));
    if (dialog_show_spec_async(spec, [shared](DlgButton, const DlgValues&) {
          if (*shared) (*shared)();
        }))
      return;
    // Takes the callback back out of the shared holder, since the earlier move left `done` without
    // it.
    done = std::move(*shared);
  }
  message_box_warning(owner, caption.c_str(), text.c_str());
  if (done) done();
}

void dialog_alert_async(WindowId owner, const std::string& title, const std::string& message,
                        std::function<void()> done, bool warning) {
  // These locals must outlive the call below, which receives bare pointers into them. An empty
  // title arrives as a pointer to a terminator and so takes the default caption.
  const std::u16string t = wide(title), m = wide(message);
  dialog_alert_async(owner, t.c_str(), m.c_str(), std::move(done), warning);
}

void dialog_confirm_async(WindowId owner, const char16_t* title, const char16_t* message, const char16_t* informative,
                          const char16_t* ok_label, const char16_t* cancel_label, bool cancel_is_default,
                          std::function<void(bool)> done, bool warning) {
  // Only a null label takes the default here; an empty string is passed on as an empty label. The
  // UTF-8 overload turns its empty labels into null to get the defaults.
  const std::u16string ok = ok_label ? std::u16string(ok_label) : std::u16string(veloui::tr_wide(u"OK"));
  const std::u16string cancel = cancel_label ? std::u16string(cancel_label) : std::u16string(veloui::tr_wide(u"Cancel"));
  // Shared because std::function needs a copyable completion, and because the window below must
  // still reach the callback after a refusal.
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
  if (dialog_host_installed()) {
    DlgSpec spec;
    spec.title = text_or_empty(title);
    spec.message = text_or_empty(message);
    spec.informative = text_or_empty(informative);
    spec.ok_label = ok;
    spec.cancel_label = cancel;
    spec.cancel_is_default = cancel_is_default;
    spec.warning_icon = warning;
    if (dialog_show_spec_async(spec, [shared](DlgButton button, const DlgValues&) {
          // Every button other than the primary one counts as a no.
          if (*shared) (*shared)(button == DlgButton::primary);
        }))
      return;
    // A refused spec would leave the caller waiting for good: the window answers instead.
  }
  // This call blocks until the window is answered, so the callback runs before the function
  // returns.
  const bool answer = run_confirm_window(owner, text_or_empty(title), text_or_empty(message), text_or_empty(informative),
                                         ok, cancel, cancel_is_default);
  if (*shared) (*shared)(answer);
}

void dialog_confirm_async(WindowId owner, const std::string& title, const std::string& message,
                          const std::string& informative, const std::string& ok_label, const std::string& cancel_label,
                          bool cancel_is_default, std::function<void(bool)> done, bool warning) {
  const std::u16string t = wide(title), m = wide(message), i = wide(informative), o = wide(ok_label),
                       c = wide(cancel_label);
  dialog_confirm_async(owner, t.c_str(), m.c_str(), i.c_str(), ok_label.empty() ? nullptr : o.c_str(),
                       cancel_label.empty() ? nullptr : c.c_str(), cancel_is_default, std::move(done), warning);
}

std::string password_window_reason(const std::string& message) {
  // The match is exact and against the English text; any other reason is returned unchanged.
  return message == "Enter the password to open it." ? std::string(veloui::tr("This document is password protected."))
                                                     : message;
}

// Traced on " -12abc": the blank is skipped, the sign sets `negative`, the digits build 1 and then
// 12, the "a" stops the loop, and the result is -12.
int parse_leading_int(const std::u16string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                             text[i] == u'\v' || text[i] == u'\f'))
    ++i;
  bool negative = false;
  // At most one sign is consumed, so "+-5" stops at the second sign and gives 0.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Capping at every digit keeps the long long from overflowing on endless input. The cap is one
    // above INT_MAX so that "-2147483648" still reaches INT_MIN once negated; a positive value at
    // the cap is lowered to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return int(value);
}

void dialog_ask_number_async(WindowId, const char16_t* title, const char16_t* prompt, int initial,
                             std::function<void(bool, int)> done) {
  auto shared = std::make_shared<std::function<void(bool, int)>>(std::move(done));
  if (dialog_host_installed()) {
    DlgSpec spec;
    spec.title = text_or_empty(title);
    spec.informative = text_or_empty(prompt);
    spec.ok_label = veloui::tr_wide(u"OK");
    spec.cancel_label = veloui::tr_wide(u"Cancel");
    DlgField number;
    number.kind = kDlgNumber;
    // The completion looks the typed text up under this same id, so the two must change together.
    number.id = "number";
    number.text = wide(std::to_string(initial));
    spec.fields.push_back(std::move(number));
    if (dialog_show_spec_async(spec, [shared, initial](DlgButton button, const DlgValues& values) {
          if (!*shared) return;
          // Confirming a box without digits reports (true, 0), so the flag, not the number, tells
          // a caller whether the user accepted.
          if (button == DlgButton::primary)
            (*shared)(true, parse_leading_int(values.text("number")));
          else
            (*shared)(false, initial);
        }))
      return;
  }
  // There is no substitute window for this question: without a host, or after a refusal, it counts
  // as cancelled.
  if (*shared) (*shared)(false, initial);
}

void dialog_ask_number_async(WindowId owner, const std::string& title, const std::string& prompt, int initial,
                             std::function<void(bool, int)> done) {
  const std::u16string t = wide(title), p = wide(prompt);
  dialog_ask_number_async(owner, t.c_str(), p.c_str(), initial, std::move(done));
}

int scripted_save_changes_answer() {
  const char* raw = std::getenv("VELO_SAVE_CHANGES");
  if (!raw) return 0;
  std::string v = raw;
  if (v.empty() || v.size() > 31) return 0;
  // The cast matters for the bytes of the typographic apostrophe, which are negative where char is
  // signed, and tolower is undefined for such values.
  for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (v == "save") return kSaveChangesSave;
  // The typographic apostrophe is the question's own spelling.
  if (v == "dontsave" || v == "don'tsave" || v == "don\xE2\x80\x99tsave") return kSaveChangesDontSave;
  if (v == "cancel") return kSaveChangesCancel;
  return 0;
}

std::u16string save_changes_question(const std::u16string& document_name) {
  // One sentence, so that each language words it whole and quotes the name its own way.
  const std::string name =
      document_name.empty() ? std::string(veloui::tr("Untitled")) : velo::unbroken_name(velo::utf16_to_utf8(document_name));
  // The sentence is translated before the name goes in, so the lookup text is the same for every
  // document.
  return wide(veloui::fill_format(
      veloui::tr("Do you want to save the changes made to the document \xE2\x80\x9C%s\xE2\x80\x9D?"), {name}));
}

void dialog_save_changes_async(WindowId owner, const char16_t* document_name, std::function<void(int)> done) {
  // Real answers are all nonzero, so 0 can mean that nothing was scripted. This comes before any
  // host check, so a scripted run gets its answer with or without a host.
  if (const int scripted = scripted_save_changes_answer()) {
    if (done) done(scripted);
    return;
  }
  const std::u16string question = save_changes_question(text_or_empty(document_name));
  const std::u16string informative = veloui::tr_wide(u"Your changes will be lost if you don\u2019t save them.");
  auto shared = std::make_shared<std::function<void(int)>>(std::move(done));
  if (dialog_host_installed()) {
    DlgSpec spec;
    spec.title = u"Velomark";
    spec.message = question;
    spec.informative = informative;
    spec.ok_label = veloui::tr_wide(u"Save");
    spec.other_label = veloui::tr_wide(u"Don\u2019t Save");
    spec.cancel_label = veloui::tr_wide(u"Cancel");
    spec.cancel_is_default = false;
    spec.warning_icon = true;
    if (dialog_show_spec_async(spec, [shared](DlgButton button, const DlgValues&) {
          if (!*shared) return;
          (*shared)(button == DlgButton::primary     ? kSaveChangesSave
                    : button == DlgButton::secondary ? kSaveChangesDontSave
                                                     : kSaveChangesCancel);
        }))
      return;
  }
  // The message box takes a single text, so the question and the warning are joined with a blank
  // line between them.
  const std::string text = narrow_text(question) + "\n\n" + narrow_text(informative);
  const int r = velowinui::message_box(owner, "Velomark", text, velowinui::MB_YESNOCANCEL | velowinui::MB_ICONWARNING);
  // Anything but a clear yes or no becomes cancel, so an unexpected result such as 0 is never
  // taken as leave to discard changes.
  const int answer = r == velowinui::IDYES ? kSaveChangesSave : r == velowinui::IDNO ? kSaveChangesDontSave
                                                                                     : kSaveChangesCancel;
  if (*shared) (*shared)(answer);
}

void dialog_save_changes_async(WindowId owner, const std::string& document_name, std::function<void(int)> done) {
  // An empty name stays empty here and becomes "Untitled" in save_changes_question.
  const std::u16string n = wide(document_name);
  dialog_save_changes_async(owner, n.c_str(), std::move(done));
}

}  // namespace velowin
