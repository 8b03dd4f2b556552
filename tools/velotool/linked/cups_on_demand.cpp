// The CUPS calls of printing, answered by loading libcups on first use: linked in at start it
// brought some thirty shared libraries (GnuTLS, Kerberos, Avahi, D-Bus) into every velotool run,
// about 5 MB of resident memory, for commands that never print. Defined here, these functions
// leave libcups out of velotool's link (it links with --as-needed). Without libcups there is no
// printer: no destinations, no jobs, every request refused as by a server that cannot be
// reached. The declarations come from CUPS's own header; CMakeLists.txt checks the soname.
#include <cups/cups.h>

#include <cstddef>

#include "tools/velotool/linked/on_demand.h"

namespace {

// Forwards CUPS calls to libcups, looking each function up when it is first called and keeping the
// pointer, or the failure, in a local static. Printing runs through them in order: find a
// destination, copy its information, create a job, start a document, write its data, finish it.
// Without the library the first steps already yield nothing, and the later ones refuse with the
// error value of their own result type. Output parameters are not written in a fallback, so
// callers must go by the returned value.
constexpr char kCupsName[] = "libcups.so.2";

// Fn must repeat the signature of the function named by the string; nothing checks the two against
// each other.
template <typename Fn>
Fn cups_function(const char* name) {
  // The library name is fixed here, so OnDemand<kCupsName> does not depend on a template parameter
  // and needs no extra template keyword before function.
  return velotool_linked::OnDemand<kCupsName>::function<Fn>(name);
}

}  // namespace

extern "C" {

int cupsAddOption(const char* name, const char* value, int num_options, cups_option_t** options) {
  static const auto fn =
      cups_function<int (*)(const char* name, const char* value, int num_options, cups_option_t** options)>(
          "cupsAddOption");
  // The result is the new length of the array, which callers store back. Returning num_options
  // unchanged keeps length and array in step: with 2 options before, there are still 2. A fallback
  // of 0 would make a caller forget entries it has.
  return fn ? fn(name, value, num_options, options) : num_options;
}

ipp_status_t cupsCancelDestJob(http_t* http, cups_dest_t* dest, int job_id) {
  static const auto fn =
      cups_function<ipp_status_t (*)(http_t * http, cups_dest_t * dest, int job_id)>("cupsCancelDestJob");
  // Success is IPP_STATUS_OK, which is 0, so the fallback must be an error status and cannot be a
  // plain 0.
  return fn ? fn(http, dest, job_id) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

// The result belongs to the caller and is released with cupsFreeDestInfo. The media and default
// queries below take it as dinfo.
cups_dinfo_t* cupsCopyDestInfo(http_t* http, cups_dest_t* dest) {
  static const auto fn = cups_function<cups_dinfo_t* (*)(http_t * http, cups_dest_t * dest)>("cupsCopyDestInfo");
  return fn ? fn(http, dest) : nullptr;
}

// On success job_id receives the number that cupsStartDestDocument and cupsCancelDestJob need. In
// the fallback it is not written, so read it only after checking the status.
ipp_status_t cupsCreateDestJob(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int* job_id, const char* title,
                               int num_options, cups_option_t* options) {
  static const auto fn =
      cups_function<ipp_status_t (*)(http_t * http, cups_dest_t * dest, cups_dinfo_t * info, int* job_id,
                                     const char* title, int num_options, cups_option_t* options)>("cupsCreateDestJob");
  return fn ? fn(http, dest, info, job_id, title, num_options, options) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

// The attribute is part of dinfo and must not be used after cupsFreeDestInfo. Its values are read
// with ippGetString or ippGetResolution.
ipp_attribute_t* cupsFindDestDefault(http_t* http, cups_dest_t* dest, cups_dinfo_t* dinfo, const char* option) {
  static const auto fn =
      cups_function<ipp_attribute_t* (*)(http_t * http, cups_dest_t * dest, cups_dinfo_t * dinfo, const char* option)>(
          "cupsFindDestDefault");
  return fn ? fn(http, dest, dinfo, option) : nullptr;
}

// Ends the document begun by cupsStartDestDocument. Its status tells whether the server accepted
// the document, so it needs checking even when every write went well.
ipp_status_t cupsFinishDestDocument(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  static const auto fn =
      cups_function<ipp_status_t (*)(http_t * http, cups_dest_t * dest, cups_dinfo_t * info)>("cupsFinishDestDocument");
  return fn ? fn(http, dest, info) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

void cupsFreeDestInfo(cups_dinfo_t* dinfo) {
  static const auto fn = cups_function<void (*)(cups_dinfo_t * dinfo)>("cupsFreeDestInfo");
  if (fn) fn(dinfo);
}

// Takes the count as well as the array, so the number cupsGetDests2 returned has to be kept with
// the pointer.
void cupsFreeDests(int num_dests, cups_dest_t* dests) {
  static const auto fn = cups_function<void (*)(int num_dests, cups_dest_t* dests)>("cupsFreeDests");
  if (fn) fn(num_dests, dests);
}

void cupsFreeJobs(int num_jobs, cups_job_t* jobs) {
  static const auto fn = cups_function<void (*)(int num_jobs, cups_job_t* jobs)>("cupsFreeJobs");
  if (fn) fn(num_jobs, jobs);
}

void cupsFreeOptions(int num_options, cups_option_t* options) {
  static const auto fn = cups_function<void (*)(int num_options, cups_option_t* options)>("cupsFreeOptions");
  if (fn) fn(num_options, options);
}

int cupsGetDestMediaByIndex(http_t* http, cups_dest_t* dest, cups_dinfo_t* dinfo, int n, unsigned flags,
                            cups_size_t* size) {
  static const auto fn = cups_function<int (*)(http_t * http, cups_dest_t * dest, cups_dinfo_t * dinfo, int n,
                                               unsigned flags, cups_size_t* size)>("cupsGetDestMediaByIndex");
  // This function returns 1 for success and 0 for failure. Size is filled only in the first case;
  // the same holds for the lookups by name and of the default.
  return fn ? fn(http, dest, dinfo, n, flags, size) : 0;
}

int cupsGetDestMediaByName(http_t* http, cups_dest_t* dest, cups_dinfo_t* dinfo, const char* media, unsigned flags,
                           cups_size_t* size) {
  static const auto fn =
      cups_function<int (*)(http_t * http, cups_dest_t * dest, cups_dinfo_t * dinfo, const char* media, unsigned flags,
                            cups_size_t* size)>("cupsGetDestMediaByName");
  return fn ? fn(http, dest, dinfo, media, flags, size) : 0;
}

// Gives the limit for cupsGetDestMediaByIndex, whose n runs from 0 to one less than this count for
// the same flags. With 0 a loop over the sizes does not run at all.
int cupsGetDestMediaCount(http_t* http, cups_dest_t* dest, cups_dinfo_t* dinfo, unsigned flags) {
  static const auto fn =
      cups_function<int (*)(http_t * http, cups_dest_t * dest, cups_dinfo_t * dinfo, unsigned flags)>(
          "cupsGetDestMediaCount");
  return fn ? fn(http, dest, dinfo, flags) : 0;
}

int cupsGetDestMediaDefault(http_t* http, cups_dest_t* dest, cups_dinfo_t* dinfo, unsigned flags, cups_size_t* size) {
  static const auto fn = cups_function<int (*)(http_t * http, cups_dest_t * dest, cups_dinfo_t * dinfo, unsigned flags,
                                               cups_size_t* size)>("cupsGetDestMediaDefault");
  return fn ? fn(http, dest, dinfo, flags, size) : 0;
}

int cupsGetDests2(http_t* http, cups_dest_t** dests) {
  static const auto fn = cups_function<int (*)(http_t * http, cups_dest_t * *dests)>("cupsGetDests2");
  // An empty list and a missing library look alike to the caller. dests is not written, so a
  // pointer that was not initialised stays so, and only the count may be relied on.
  return fn ? fn(http, dests) : 0;
}

int cupsGetJobs2(http_t* http, cups_job_t** jobs, const char* name, int myjobs, int whichjobs) {
  static const auto fn =
      cups_function<int (*)(http_t * http, cups_job_t * *jobs, const char* name, int myjobs, int whichjobs)>(
          "cupsGetJobs2");
  // The library answers -1 on an error, but the fallback's 0 means no jobs, so a listing comes out
  // empty and not failed.
  return fn ? fn(http, jobs, name, myjobs, whichjobs) : 0;
}

// Unlike cupsFindDestDefault this returns a copy of its own, released with cupsFreeDests and a
// count of 1.
cups_dest_t* cupsGetNamedDest(http_t* http, const char* name, const char* instance) {
  static const auto fn =
      cups_function<cups_dest_t* (*)(http_t * http, const char* name, const char* instance)>("cupsGetNamedDest");
  return fn ? fn(http, name, instance) : nullptr;
}

// Null is also the normal answer for an option that is not set. The string belongs to the options
// array and ends with cupsFreeOptions.
const char* cupsGetOption(const char* name, int num_options, cups_option_t* options) {
  static const auto fn =
      cups_function<const char* (*)(const char* name, int num_options, cups_option_t* options)>("cupsGetOption");
  return fn ? fn(name, num_options, options) : nullptr;
}

const char* cupsLastErrorString(void) {
  static const auto fn = cups_function<const char* (*)(void)>("cupsLastErrorString");
  // A fixed text and not null, so a message built after one of the failures above has a reason to
  // show. The caller must not free either string.
  return fn ? fn() : "CUPS is not available";
}

const char* cupsLocalizeDestMedia(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, unsigned flags,
                                  cups_size_t* size) {
  static const auto fn = cups_function<const char* (*)(http_t * http, cups_dest_t * dest, cups_dinfo_t * info,
                                                       unsigned flags, cups_size_t* size)>("cupsLocalizeDestMedia");
  return fn ? fn(http, dest, info, flags, size) : nullptr;
}

http_status_t cupsStartDestDocument(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int job_id,
                                    const char* docname, const char* format, int num_options, cups_option_t* options,
                                    int last_document) {
  static const auto fn = cups_function<http_status_t (*)(
      http_t * http, cups_dest_t * dest, cups_dinfo_t * info, int job_id, const char* docname, const char* format,
      int num_options, cups_option_t* options, int last_document)>("cupsStartDestDocument");
  // CUPS answers HTTP_STATUS_CONTINUE when it is ready for the data. HTTP_STATUS_ERROR is -1, so
  // it cannot be mistaken for that or for any real HTTP status.
  return fn ? fn(http, dest, info, job_id, docname, format, num_options, options, last_document) : HTTP_STATUS_ERROR;
}

// Sends one piece of the document; call it repeatedly between cupsStartDestDocument and
// cupsFinishDestDocument, and stop when the result is not HTTP_STATUS_CONTINUE.
http_status_t cupsWriteRequestData(http_t* http, const char* buffer, size_t length) {
  static const auto fn =
      cups_function<http_status_t (*)(http_t * http, const char* buffer, size_t length)>("cupsWriteRequestData");
  return fn ? fn(http, buffer, length) : HTTP_STATUS_ERROR;
}

// The horizontal resolution is the result, the vertical one and the unit come back through yres
// and units. With 0 neither of those two is written.
int ippGetResolution(ipp_attribute_t* attr, int element, int* yres, ipp_res_t* units) {
  static const auto fn =
      cups_function<int (*)(ipp_attribute_t * attr, int element, int* yres, ipp_res_t* units)>("ippGetResolution");
  return fn ? fn(attr, element, yres, units) : 0;
}

const char* ippGetString(ipp_attribute_t* attr, int element, const char** language) {
  static const auto fn =
      cups_function<const char* (*)(ipp_attribute_t * attr, int element, const char** language)>("ippGetString");
  return fn ? fn(attr, element, language) : nullptr;
}

// The entry returned is owned by CUPS and is not freed by the caller. Null also stands for a name
// it does not know.
pwg_media_t* pwgMediaForPWG(const char* pwg) {
  static const auto fn = cups_function<pwg_media_t* (*)(const char* pwg)>("pwgMediaForPWG");
  return fn ? fn(pwg) : nullptr;
}

}  // extern "C"
