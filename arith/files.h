#pragma once
// Whole-file rewrites and one-line appends. A rewrite goes to a temporary file beside the
// target, is flushed to disk and renamed over the target, so a kill or a full disk leaves
// either the old file or the new one, never a part of one.
#include <string>

// True when the new contents are in place; on false the old file is untouched.
bool write_file_atomically(const std::string& name, const std::string& contents);

// Opens name for appending (creating it), writes line and a line feed, closes it.
bool append_line(const std::string& name, const std::string& line);
