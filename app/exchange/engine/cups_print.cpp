/*
 * Finds print destinations through libcups, turns a queue's media and resolution defaults into a
 * sheet in points, and sends one PDF as a job. The media, geometry and job functions look the
 * printer up afresh with named_dest, copy its info record, and hold both in owning pointers, so an
 * early return frees them. Only the id of the last created job outlives a call. A job goes through
 * create, start, write and finish in that order, and is then polled until it settles or the wait
 * runs out.
 */
#include "app/exchange/engine/cups_print.h"

#include <cups/cups.h>
#include <cups/pwg.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "app/exchange/engine/text_format.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// cupsGetNamedDest hands back a single allocated destination, so it is freed as an array of one.
// Arrays from cupsGetDests2 need their own count and must not be put in a DestPtr.
struct DestDeleter {
  void operator()(cups_dest_t* dest) const {
    if (dest) cupsFreeDests(1, dest);
  }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

struct InfoDeleter {
  void operator()(cups_dinfo_t* info) const {
    if (info) cupsFreeDestInfo(info);
  }
};
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoDeleter>;

// "queue" or "queue/instance".
DestPtr named_dest(const std::string& printer) {
  // A null name asks CUPS for the default destination, so an empty printer name means "the
  // default" to callers of this helper.
  if (printer.empty()) return DestPtr(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
  // "office/draft" gives queue "office" and instance "draft". Without a slash, substr up to npos
  // keeps the whole name, and an empty instance is passed as null, which selects the plain queue.
  const auto slash = printer.find('/');
  const std::string queue = printer.substr(0, slash);
  const std::string instance = slash == std::string::npos ? std::string() : printer.substr(slash + 1);
  return DestPtr(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str()));
}

// The reverse of named_dest: the text built here can be passed back to find the same queue and
// instance.
std::string dest_name(const cups_dest_t& dest) {
  std::string name = dest.name ? dest.name : "";
  if (dest.instance && *dest.instance) name += std::string("/") + dest.instance;
  return name;
}

// An inch is 2540 hundredths of a millimetre and 72 points, so an A4 width of 21000 becomes about
// 595.3 points.
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;

std::string plain_media_name(const std::string& name) {
  const std::string tail = "_borderless";
  // The strict size comparison leaves a name that consists of nothing but the suffix as it is, so
  // the result is empty only for an empty input.
  if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
    return name.substr(0, name.size() - tail.size());
  return name;
}

// "Letter", "A4 (borderless)", "210x297mm" for a self-describing media name that CUPS did not
// translate.
std::string readable_media_label(const std::string& name) {
  const std::string tail = "_borderless";
  const bool borderless = name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  const std::string base = borderless ? name.substr(0, name.size() - tail.size()) : name;
  std::string label;
  // The PWG table is searched without the borderless suffix, and its PPD name is the preferred
  // short label, such as "Letter".
  if (const pwg_media_t* pwg = pwgMediaForPWG(base.c_str()); pwg && pwg->ppd && *pwg->ppd) label = pwg->ppd;
  if (label.empty()) {
    // Self-describing names end in their dimensions, so the part after the last underscore is
    // still readable: "custom_receipt_80x200mm" gives "80x200mm".
    const auto last = base.rfind('_');
    label = last == std::string::npos ? base : base.substr(last + 1);
  }
  return borderless ? veloui::fill_format(veloui::tr("%s (borderless)"), {label}) : label;
}

}  // namespace

std::vector<PrinterEntry> list_printers() {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<PrinterEntry> out;
  for (int i = 0; i < count; ++i) {
    PrinterEntry entry;
    entry.name = dest_name(dests[i]);
    const char* info = cupsGetOption("printer-info", dests[i].num_options, dests[i].options);
    entry.label = info && *info ? info : entry.name;
    entry.is_default = dests[i].is_default != 0;
    // A destination without a name could not be addressed later, so it is left out. The label was
    // already chosen above, while entry.name still held its text.
    if (!entry.name.empty()) out.push_back(std::move(entry));
  }
  // The entries hold their own string copies by now, so the CUPS array can go.
  cupsFreeDests(count, dests);
  // A stable partition moves the default to the front and keeps the order CUPS gave for the rest.
  std::stable_partition(out.begin(), out.end(), [](const PrinterEntry& e) { return e.is_default; });
  return out;
}

std::string default_printer_name() {
  DestPtr dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
  return dest ? dest_name(*dest) : std::string();
}

std::vector<PrinterMedia> printer_media_list(const std::string& printer) {
  std::vector<PrinterMedia> out;
  DestPtr dest = named_dest(printer);
  if (!dest) return out;
  InfoPtr info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
  if (!info) return out;
  // The cap of 512 bounds the loop however many sizes a queue reports.
  const int count = std::min(cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest.get(), info.get(), CUPS_MEDIA_FLAGS_DEFAULT), 512);
  for (int i = 0; i < count; ++i) {
    cups_size_t size{};
    // An index CUPS cannot describe is skipped, so the result may be shorter than count.
    if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest.get(), info.get(), i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) continue;
    PrinterMedia media;
    media.name = size.media;
    const char* label = cupsLocalizeDestMedia(CUPS_HTTP_DEFAULT, dest.get(), info.get(), CUPS_MEDIA_FLAGS_DEFAULT, &size);
    media.label = label && *label ? label : media.name;
    // An untranslated label equals the raw media name, whether CUPS returned it or the line above
    // fell back to it. Both cases get the label derived from the name.
    if (media.label == media.name) media.label = readable_media_label(media.name);
    media.width = size.width;
    media.length = size.length;
    media.left = size.left;
    media.right = size.right;
    media.top = size.top;
    media.bottom = size.bottom;
    out.push_back(std::move(media));
  }
  return out;
}

bool printer_sheet_geometry(const std::string& printer, const std::string& media, bool landscape,
                            SheetGeometry* out, double* dpi, std::string* media_used) {
  if (!out) return false;
  DestPtr dest = named_dest(printer);
  if (!dest) return false;
  InfoPtr info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
  if (!info) return false;
  cups_size_t size{};
  bool found = false;
  // Asked by their plain names: CUPS 2.4 reads "na_letter_8.5x11in_borderless" as 17 x 11 in.
  if (!media.empty())
    found = cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest.get(), info.get(), plain_media_name(media).c_str(),
                                   CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
  // The queue's media-default first: cupsGetDestMediaDefault answers Letter for some queues
  // whose default is another paper.
  if (!found)
    if (ipp_attribute_t* attr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(), "media"))
      if (const char* name = ippGetString(attr, 0, nullptr); name && *name)
        found = cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest.get(), info.get(), plain_media_name(name).c_str(),
                                       CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
  // Last resort, reached when neither the requested media nor the queue's own default could be
  // resolved to a size.
  if (!found)
    found = cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(), CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
  if (!found || size.width <= 0 || size.length <= 0) return false;
  int w = size.width, h = size.length, left = size.left, right = size.right, top = size.top, bottom = size.bottom;
  // Landscape turns the sheet a quarter counterclockwise: the old top edge becomes the left, the
  // left the bottom, the bottom the right and the right the top. A portrait top margin of 500 is
  // therefore the left margin afterwards.
  if (landscape) {
    std::swap(w, h);
    // All four margins are copied first because the assignments below overwrite values that later
    // ones still need.
    const int l = left, r = right, t = top, b = bottom;
    left = t;
    right = b;
    top = r;
    bottom = l;
  }
  SheetGeometry sheet;
  sheet.width = w * kPointsPerHundredthMm;
  sheet.height = h * kPointsPerHundredthMm;
  // Negative margins count as zero. An A4 width of 21000 with 423 on both sides leaves 20154,
  // about 571.3 points.
  const int pw = w - std::max(0, left) - std::max(0, right);
  const int ph = h - std::max(0, top) - std::max(0, bottom);
  // When the margins use up the sheet, the printable fields keep the initial values of
  // SheetGeometry, while width and height are still set.
  if (pw > 0 && ph > 0) {
    sheet.printable_x = std::max(0, left) * kPointsPerHundredthMm;
    // The vertical offset is the bottom margin, so the printable origin is measured from the lower
    // left corner.
    sheet.printable_y = std::max(0, bottom) * kPointsPerHundredthMm;
    sheet.printable_width = pw * kPointsPerHundredthMm;
    sheet.printable_height = ph * kPointsPerHundredthMm;
  }
  double resolution = 300;
  if (ipp_attribute_t* attr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(), "printer-resolution")) {
    int yres = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int xres = ippGetResolution(attr, 0, &yres, &units);
    // The coarser axis decides: 1200 by 600 gives 600. A missing vertical value takes the
    // horizontal one.
    double r = std::min(xres, yres > 0 ? yres : xres);
    // Dots per centimetre are converted to dots per inch: 118 becomes 299.72.
    if (units == IPP_RES_PER_CM) r *= 2.54;
    // Values outside 36 to 4800, including the 0 of an unreadable attribute, leave the resolution
    // at 300.
    if (r >= 36 && r <= 4800) resolution = r;
  }
  *out = sheet;
  if (dpi) *dpi = resolution;
  // Reports the size actually found, which differs from the requested media when a default had to
  // stand in.
  if (media_used) *media_used = plain_media_name(size.media);
  return true;
}

std::vector<std::pair<std::string, std::string>> sheet_job_options(const SheetJobTicket& ticket) {
  std::vector<std::pair<std::string, std::string>> options;
  if (!ticket.media.empty()) options.emplace_back("media", ticket.media);
  // Other values than 1 to 3 add no "sides" option and leave the choice to the queue.
  switch (ticket.duplex) {
    case 1: options.emplace_back("sides", "one-sided"); break;
    case 2: options.emplace_back("sides", "two-sided-long-edge"); break;
    case 3: options.emplace_back("sides", "two-sided-short-edge"); break;
    default: break;
  }
  // Copies are held to 1 to 999: 0 becomes 1 and 5000 becomes 999.
  const int copies = std::max(1, std::min(ticket.copies, 999));
  if (copies > 1) {
    options.emplace_back("copies", int_text(copies));
    options.emplace_back("multiple-document-handling",
                         ticket.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies");
  }
  return options;
}

namespace {

int& last_job() {
  static int id = 0;
  return id;
}

// CUPS keeps only the latest error, so this has to be read before another request replaces it.
std::string cups_reason() {
  const char* text = cupsLastErrorString();
  return text && *text ? text : "unknown error";
}

}  // namespace

int last_sheet_job_id() { return last_job(); }

bool send_sheet_job(const std::string& printer, const std::string& title, const std::string& package,
                    const SheetJobTicket& ticket, std::string* error) {
  const auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  // named_dest would take an empty name as the default printer; a job must name its queue, so it
  // is refused here first.
  if (printer.empty()) return fail(tr("no printer was chosen"));
  DestPtr dest = named_dest(printer);
  if (!dest) return fail(std::string(tr("the printer refused a PDF job (")) + cups_reason() + ")");
  InfoPtr info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
  if (!info) return fail(std::string(tr("the printer refused a PDF job (")) + cups_reason() + ")");
  // Built afresh for every job: nothing of an earlier job (two-sided printing above all) is kept.
  cups_option_t* options = nullptr;
  int option_count = 0;
  // cupsAddOption may move the array and returns the new count, so both are carried from one call
  // to the next. It copies the strings, which lets the temporary list go after the loop.
  for (const auto& [name, value] : sheet_job_options(ticket))
    option_count = cupsAddOption(name.c_str(), value.c_str(), option_count, &options);
  const std::string job_title = title.empty() ? std::string("Velomark") : title;
  int job_id = 0;
  const ipp_status_t created = cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest.get(), info.get(), &job_id,
                                                 job_title.c_str(), option_count, options);
  // Statuses up to IPP_STATUS_OK_CONFLICTING are successes, including those where the printer
  // ignored or replaced an option.
  if (created > IPP_STATUS_OK_CONFLICTING || job_id <= 0) {
    cupsFreeOptions(option_count, options);
    return fail(std::string(tr("the printer refused a PDF job (")) + cups_reason() + ")");
  }
  // Recorded as soon as the job exists, so the id can be read even if sending or printing fails
  // later.
  last_job() = job_id;
  bool sent = cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get(), job_id, job_title.c_str(),
                                    CUPS_FORMAT_PDF, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
  cupsFreeOptions(option_count, options);
  constexpr std::size_t kChunk = 65536;
  // A package of 150000 bytes goes out as 65536, 65536 and 18928. The first refused write clears
  // sent and ends the loop.
  for (std::size_t at = 0; sent && at < package.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, package.size() - at);
    sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, package.data() + at, n) == HTTP_STATUS_CONTINUE;
  }
  const ipp_status_t finished = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get());
  if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
    // The job was already created on the server, so it is cancelled rather than left there with
    // incomplete data.
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), job_id);
    return fail(tr("the PDF package could not be sent to the printer"));
  }
  // A job still held or printing after the wait, a completed one and one cancelled at the printer
  // all count as accepted: only an aborted job is a failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    cups_job_t* jobs = nullptr;
    // Jobs of all users and all states are asked for. A finished job would be missing from a list
    // of active ones, and the loop would then run to the deadline. The queue is named without its
    // instance.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, dest->name, 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    bool seen = false;
    for (int i = 0; i < count; ++i)
      if (jobs[i].id == job_id) {
        state = jobs[i].state;
        seen = true;
      }
    cupsFreeJobs(count, jobs);
    if (seen && state == IPP_JSTATE_ABORTED)
      return fail(std::string(tr("the print job failed (")) + "job " + int_text(job_id) + " aborted)");
    // The IPP state values run canceled, aborted, completed from here up, so this covers the final
    // states; aborted has already returned above.
    if (seen && state >= IPP_JSTATE_CANCELED) break;
    // Tested after the query, so the job is looked up at least once. A job that never shows up in
    // the list also ends here and counts as accepted.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace veloui
