#include "services/feedback/composer.h"

#include <algorithm>

#include "foundation/json.h"
#include "foundation/translations.h"
#include "services/feedback/helpers.h"

namespace veloui {

namespace {

using velofeedback::Attachment;
using velofeedback::kMaxAttachments;

constexpr std::size_t kSavedMessages = 50;

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

}  // namespace

std::string trim_whitespace(std::string text) {
  const char* space = " \t\n\r";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

std::string chat_history_text(const std::vector<FeedbackChatMessage>& messages) {
  velowin::JsonValue list = velowin::JsonValue::array();
  const std::size_t from = messages.size() > kSavedMessages ? messages.size() - kSavedMessages : 0;
  for (std::size_t i = from; i < messages.size(); ++i) {
    const FeedbackChatMessage& m = messages[i];
    velowin::JsonValue o = velowin::JsonValue::object();
    velowin::json_set_member(o, "text", velowin::JsonValue(m.text));
    velowin::json_set_member(o, "imageCount", velowin::JsonValue(m.imageCount));
    if (m.ok == 0 || m.ok == 1) velowin::json_set_member(o, "ok", velowin::JsonValue(m.ok == 1));
    velowin::json_set_member(o, "ts", velowin::JsonValue(m.ts));
    if (!m.err.empty()) velowin::json_set_member(o, "err", velowin::JsonValue(m.err));
    if (m.queued) velowin::json_set_member(o, "queued", velowin::JsonValue(true));
    list.items.push_back(std::move(o));
  }
  return velowin::json_dump(list);
}

std::vector<FeedbackChatMessage> parse_chat_history(const std::string& text) {
  std::vector<FeedbackChatMessage> out;
  velowin::JsonValue list;
  if (text.empty() || !velowin::json_parse(text, &list, nullptr) || !list.is_array()) return out;
  for (const velowin::JsonValue& item : list.items) {
    const velowin::JsonValue* t = velowin::json_find_member(item, "text");
    const velowin::JsonValue* ts = velowin::json_find_member(item, "ts");
    if (!item.is_object() || !t || !t->is_string() || !ts || !ts->is_number()) continue;
    FeedbackChatMessage m;
    m.text = t->text;
    m.ts = ts->number;
    if (const velowin::JsonValue* v = velowin::json_find_member(item, "imageCount"); v && v->is_number())
      m.imageCount = std::int32_t(std::clamp(v->number, -2147483648.0, 2147483647.0));
    if (const velowin::JsonValue* v = velowin::json_find_member(item, "ok"); v && v->is_bool()) m.ok = v->boolean ? 1 : 0;
    if (const velowin::JsonValue* v = velowin::json_find_member(item, "err"); v && v->is_string()) m.err = v->text;
    if (const velowin::JsonValue* v = velowin::json_find_member(item, "queued"); v && v->is_bool()) m.queued = v->boolean;
    out.push_back(std::move(m));
  }
  return out;
}

void FeedbackComposer::attach_host(FeedbackChatHost* chat_host) {
  host = chat_host;
  messages.clear();
  if (host) messages = parse_chat_history(host->load_chat_history());
  for (const FeedbackChatMessage& m : messages) last_id = std::max(last_id, m.ts);
}

void FeedbackComposer::add_files(const std::vector<std::string>& paths) {
  std::vector<std::string> lines;
  for (const std::string& path : paths) {
    const std::string name = velofeedback::file_name_utf8(path);
    const std::string q = quoted(name);
    if (attachments.size() >= kMaxAttachments) {
      lines.push_back(fill_format(tr_plural("Only %d attachment per message \u2014 %s was not added.",
                                            "Only %d attachments per message \u2014 %s was not added.", (long long)kMaxAttachments),
                                  {std::to_string(kMaxAttachments), q}));
      break;
    }
    const std::string ext = velofeedback::file_extension(path);
    const std::string stem =
        !ext.empty() && name.size() >= ext.size() + 2 ? name.substr(0, name.size() - ext.size() - 1) : name;
    Attachment a;
    std::string bytes, error;
    const int r = velofeedback::load_attachment_file(path, &a, &bytes, &error);
    std::vector<Attachment> fresh;
    std::vector<std::string> notes;
    if (r == 1) {
      fresh.push_back(std::move(a));
    } else if (r == 0 && (!velofeedback::mime_for_extension(ext).empty() ||
                          velofeedback::is_convertible_image_extension(ext))) {
      std::string note;
      if (!velofeedback::prepare_image_attachment(bytes, stem, ext, !velofeedback::mime_for_extension(ext).empty(), &a,
                                                  &note, &error)) {
        lines.push_back(q + ": " + error + ".");
        continue;
      }
      a.note = note;
      fresh.push_back(std::move(a));
      if (!note.empty()) notes.push_back(note);
    } else if (r == 0) {
      // No picture type: a preview when the picture decoder reads it, and the original zipped.
      Attachment preview;
      std::string ignored;
      const bool has_preview = velofeedback::prepare_image_attachment(bytes, stem, ext, false, &preview, &ignored, nullptr);
      if (has_preview) {
        const bool jpeg = preview.mime == "image/jpeg";
        preview.name = stem + (jpeg ? ".jpg" : ".png");
        preview.note = fill_format(tr("preview rasterized to %s"), {jpeg ? "JPEG" : "PNG"});
        notes.push_back(preview.note);
        fresh.push_back(std::move(preview));
      }
      Attachment zipped;
      std::string zip_note, zip_error;
      if (velofeedback::zip_original(name, bytes, &zipped, &zip_note, &zip_error)) {
        zipped.note = zip_note;
        fresh.push_back(std::move(zipped));
        notes.push_back(zip_note);
      } else if (!has_preview) {
        lines.push_back(q + ": " + zip_error + ".");
        continue;
      } else {
        const std::string missing = fill_format(tr("; original NOT sent \u2014 %s"), {zip_error});
        notes.back() += missing;
        fresh.back().note += missing;
      }
    } else {
      lines.push_back(q + ": " + error + ".");
      continue;
    }
    if (fresh.size() + attachments.size() <= kMaxAttachments) {
      for (Attachment& f : fresh) attachments.push_back(std::move(f));
      if (!notes.empty()) lines.push_back(q + ": " + joined(notes, "; ") + ".");
    } else {
      const std::size_t left = kMaxAttachments - attachments.size();
      const std::string slots = tr_count("%d attachment slots", "%d attachment slots", (long long)fresh.size());
      lines.push_back(fill_format(tr_plural("%s needs %s and only %d are left \u2014 send it in a separate message.",
                                            "%s needs %s and only %d are left \u2014 send it in a separate message.",
                                            (long long)left),
                                  {q, slots, std::to_string(left)}));
    }
  }
  set_notice(lines);
}

void FeedbackComposer::add_pasted_images(const std::vector<std::string>& images) {
  std::vector<std::string> lines;
  for (const std::string& bytes : images) {
    if (attachments.size() >= kMaxAttachments) {
      lines.push_back(tr_count("Only %d attachment per message \u2014 extra images were not added.",
                               "Only %d attachments per message \u2014 extra images were not added.", (long long)kMaxAttachments));
      break;
    }
    if (bytes.empty()) {
      lines.push_back(tr("A pasted image could not be encoded."));
      continue;
    }
    Attachment a{"", "image/png", bytes, ""};
    if (bytes.size() > velofeedback::kAttachmentMaxBytes) {
      gfx::ImagePtr image;
      if (!velofeedback::decode_image_bytes(bytes, &image) ||
          !velofeedback::fit_image_to_limit(image, &a.data, &a.mime, &a.note)) {
        lines.push_back(tr("A pasted image could not be encoded."));
        continue;
      }
    }
    a.name = "screenshot-" + std::to_string(attachments.size() + 1) + (a.mime == "image/jpeg" ? ".jpg" : ".png");
    attachments.push_back(std::move(a));
  }
  set_notice(lines);
}

bool FeedbackComposer::add_artwork_svg(const std::string& svg, const std::string& name) {
  if (svg.empty()) return false;
  if (attachments.size() >= kMaxAttachments) {
    notice = tr_count("Only %d attachment per message \u2014 the dropped artwork was not added.",
                      "Only %d attachments per message \u2014 the dropped artwork was not added.", (long long)kMaxAttachments);
    return false;
  }
  if (svg.size() > velofeedback::kAttachmentMaxBytes) {
    notice = tr("That piece of artwork is too large to attach (over 5 MB).");
    return false;
  }
  attachments.push_back({name, "image/svg+xml", svg, ""});
  notice.clear();
  return true;
}

void FeedbackComposer::remove_attachment(int index) {
  if (index < 0 || std::size_t(index) >= attachments.size()) return;
  attachments.erase(attachments.begin() + index);
}

double FeedbackComposer::send() {
  std::string text = trim_whitespace(draft);
  if (text.empty() && attachments.empty()) return 0;
  if (text.empty()) text = tr("(attachment only)");
  notice.clear();
  const double id = velofeedback::next_message_id(last_id);
  last_id = id;
  FeedbackChatMessage m;
  m.text = text;
  m.imageCount = std::int32_t(attachments.size());
  m.ts = id;
  messages.push_back(m);
  persist();
  stored[id] = FeedbackStoredReport{text, attachments};
  draft.clear();
  attachments.clear();
  dispatch(id);
  return id;
}

void FeedbackComposer::dispatch(double id) {
  const auto s = stored.find(id);
  if (s == stored.end()) return;
  const auto m = std::find_if(messages.begin(), messages.end(), [&](const FeedbackChatMessage& x) { return x.ts == id; });
  if (!velofeedback::attachments_acceptable(s->second.attachments)) {
    if (m != messages.end()) {
      m->ok = 0;
      m->queued = false;
      m->err = fill_format(tr("attachment rejected: unsupported type or over %s"),
                           {velofeedback::format_byte_size(velofeedback::kAttachmentMaxBytes)});
      persist();
    }
    return;
  }
  if (in_flight.count(id)) return;
  std::string error;
  if (host && host->send_feedback(id, s->second.text, s->second.attachments, &error)) {
    in_flight.insert(id);
    return;
  }
  if (m != messages.end()) {
    m->ok = 0;
    m->queued = false;
    m->err = error.empty() ? tr("feedback transport is off") : error;
    persist();
  }
}

void FeedbackComposer::retry(double id) {
  if (!stored.count(id) || in_flight.count(id)) return;
  for (FeedbackChatMessage& m : messages) {
    if (m.ts != id) continue;
    m.ok = -1;
    m.err.clear();
    m.queued = false;
  }
  persist();
  dispatch(id);
}

void FeedbackComposer::send_text_only(double id) {
  const auto s = stored.find(id);
  if (s == stored.end() || s->second.attachments.empty() || in_flight.count(id)) return;
  s->second.attachments.clear();
  for (FeedbackChatMessage& m : messages) {
    if (m.ts != id) continue;
    m.ok = -1;
    m.err.clear();
    m.queued = false;
    m.imageCount = 0;
  }
  persist();
  dispatch(id);
}

void FeedbackComposer::restore_to_composer(double id) {
  const auto s = stored.find(id);
  if (s == stored.end()) return;
  std::string text = s->second.text;
  if (text == tr("(attachment only)")) text.clear();
  draft = draft.empty() ? text : draft + "\n" + text;
  for (const Attachment& a : s->second.attachments) {
    if (attachments.size() >= kMaxAttachments) break;
    attachments.push_back(a);
  }
}

void FeedbackComposer::on_report_status(double id, int status, const std::string& detail) {
  if (status == 1 || status == 3) in_flight.erase(id);
  const auto m = std::find_if(messages.begin(), messages.end(), [&](const FeedbackChatMessage& x) { return x.ts == id; });
  if (m == messages.end()) return;
  if (status == 1) {
    m->ok = 1;
    m->queued = false;
    m->err.clear();
    stored.erase(id);
  } else if (status == 2) {
    m->ok = -1;
    m->queued = true;
    m->err = detail;
  } else if (status == 3) {
    m->ok = 0;
    m->queued = false;
    m->err = detail;
  }
  persist();
}

void FeedbackComposer::clear_history() {
  messages.clear();
  persist();
}

bool FeedbackComposer::has_stash(double id) const { return stored.count(id) != 0; }

bool FeedbackComposer::stash_has_attachments(double id) const {
  const auto s = stored.find(id);
  return s != stored.end() && !s->second.attachments.empty();
}

void FeedbackComposer::persist() {
  if (host) host->save_chat_history(chat_history_text(messages));
}

void FeedbackComposer::set_notice(const std::vector<std::string>& lines) { notice = joined(lines, "\n"); }

}  // namespace veloui
