// Printers through CUPS: the destinations, a printer's sheet (its default or chosen media with
// the margins it reports) and resolution, and one PDF job of sheets with its options. libcups
// finds its server as usual (CUPS_SERVER, the client.conf, the local socket).
//
// Blocking calls on the calling thread; send_sheet_job waits up to 30 s for the job to settle.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/exchange/engine/sheets.h"

namespace veloui {

struct PrinterEntry {
  std::string name;      // the queue name (instance names as "queue/instance")
  std::string label;     // printer-info when the queue has one, else the name
  bool is_default = false;
};

// Every destination, the default first; empty when the server cannot be reached.
std::vector<PrinterEntry> list_printers();
// The default destination's name; empty when there is none.
std::string default_printer_name();

// One paper a printer offers: its media name, a label, the size and the margins in hundredths
// of a millimetre (CUPS's units).
struct PrinterMedia {
  std::string name;
  std::string label;
  int width = 0, length = 0;
  int left = 0, right = 0, top = 0, bottom = 0;
};

std::vector<PrinterMedia> printer_media_list(const std::string& printer);

// The sheet of `printer`: the media named `media` when it offers it, else its default media,
// with the printable area inside its margins; `dpi` receives printer-resolution-default (300
// when it gives none). `landscape` turns the sheet. False (out untouched) when the printer or
// its media cannot be read.
bool printer_sheet_geometry(const std::string& printer, const std::string& media, bool landscape,
                            SheetGeometry* out, double* dpi, std::string* media_used = nullptr);

// What a job asks of the printer. Each job builds its options afresh from this record.
struct SheetJobTicket {
  std::string media;  // empty: the printer's default
  int duplex = 0;     // 0 printer default (no "sides" sent), 1 one-sided, 2 long edge, 3 short edge
  int copies = 1;
  bool collate = true;
};

// The CUPS options of a ticket, in order: media, sides, copies, collate (copies above 1 only).
std::vector<std::pair<std::string, std::string>> sheet_job_options(const SheetJobTicket& ticket);

// Sends `package` (a PDF) to `printer` as one job named `title`, in writes of 64 KiB, then polls
// the job up to 30 s: only an aborted job fails. False with one sentence in `error`.
bool send_sheet_job(const std::string& printer, const std::string& title, const std::string& package,
                    const SheetJobTicket& ticket, std::string* error);

// The last job id send_sheet_job created (0 before any); for tests.
int last_sheet_job_id();

}  // namespace veloui
