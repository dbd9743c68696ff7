#pragma once
// Whole-file rewrites and one-line appends. A rewrite goes to a temporary file beside the
// target, is flushed to disk and renamed over the target, so a kill or a full disk leaves
// either the old file or the new one, never a part of one.
#include <cstddef>
#include <functional>
#include <string>

// True when the new contents are in place; on false the old file is untouched.
bool write_file_atomically(const std::string& name, const std::string& contents);

// The same for contents too large to hold in memory at once: produce calls emit once per
// piece, in order, and the pieces go straight to the temporary file.
using file_emit = std::function<void(const char* data, size_t size)>;
bool write_file_atomically_streamed(const std::string& name,
                                    const std::function<void(const file_emit& emit)>& produce);

// Opens name for appending (creating it), writes line and a line feed, closes it. A line that
// cannot be written whole is taken back out, so the file keeps whole lines only.
bool append_line(const std::string& name, const std::string& line);
