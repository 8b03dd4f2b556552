// The sample documents: shipped in the assets folder's "sample" folder, opened only as the
// user's own copies in the documents folder, so that edits and saves never touch the originals.
#pragma once

#include <string>

// The assets folder: VELO_ASSETS_DIR, else "assets" beside the program.
std::string assets_dir();
// XDG_DOCUMENTS_DIR when absolute, else ~/Documents (made when missing); empty when neither.
std::string documents_dir();
// The user's copy of the sample, copied when missing (never over an existing file); empty when
// there is none.
std::string sample_document_path(const char* file_name);
