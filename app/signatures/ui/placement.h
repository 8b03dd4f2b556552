// Putting a library picture on a page through the document host: the picture placed as one
// undo step (a one-page PDF as a vector graphic, anything else as an image), and today's date
// written into a signing block's Date box and merged with the placement into one step.
//
// Page coordinates throughout (points, origin at the page's top-left corner, y down); the host's
// text insertion takes layout coordinates, which these functions work out from the page origin.
// User-interface thread only.
#pragma once

#include <string>

#include "host/document_host.h"
#include "app/signatures/library.h"

namespace veloui {

// Writes today's short date into the Date box and merges that edit with the one before it
// ("Place Signature"). False, with the reason, when the date could not be written.
bool fill_date_box(DocumentHost& host, int page, double x, double y, double w, double h, std::string* error = nullptr);
// Writes the text into the box as one line at the largest size from min(0.62 h, 11) down in
// steps of 0.5 that fits between the insets, no smaller than 5; one undo step.
bool write_date_text(DocumentHost& host, const std::string& text, int page, double x, double y, double w, double h,
                     double* font_size = nullptr, std::string* error = nullptr);
// The text's advance at the size in the face fontconfig gives for "Helvetica" (a metric twin
// counts), else bytes x size x 0.55.
double date_text_width(const std::string& text, double size);

// "The signature was placed, but today's date could not be written into the Date box beside
// it: <reason>. The signature itself is on the page."
std::string date_failure_message(const std::string& reason);
// "page N is not laid out" (N from 1).
std::string page_not_laid_out_message(int page);

// -- Refusal texts shared by the palette and the walk (translated)

// “file” could not be read.
std::string picture_file_unreadable_message(const SignatureAsset& asset);
// “name” could not be read.
std::string picture_unreadable_message(const SignatureAsset& asset);
// “name” could not be placed. The document was left unchanged.
std::string picture_not_placed_message(const SignatureAsset& asset);
// That signing spot is too small to hold a signature.
std::string spot_too_small_message();

// The bytes placed through the host in the rectangle: place_graphic for a PDF picture, else
// place_image.
bool host_place_picture(DocumentHost& host, const SignatureAsset& asset, const std::string& bytes, int page,
                        const FitRect& rect);

}  // namespace veloui
