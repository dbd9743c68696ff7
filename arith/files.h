#pragma once
// Whole-file rewrites, one-line appends and bounded line reading. A rewrite goes to the file
// that the name resolves to through symbolic links: its new contents are written to a temporary
// file beside it, with its permission bits, flushed to disk and renamed over it, so a kill or a
// full disk leaves either the old file or the new one, never a part of one, and a link keeps
// pointing at the file it named.
#include <cstddef>
#include <fstream>
#include <functional>
#include <istream>
#include <string>

// True when the new contents are in place; on false the old file is untouched.
bool write_file_atomically(const std::string& name, const std::string& contents);

// The same for contents too large to hold in memory at once: produce calls emit once per
// piece, in order, and the pieces go straight to the temporary file.
using file_emit = std::function<void(const char* data, size_t size)>;
bool write_file_atomically_streamed(const std::string& name,
                                    const std::function<void(const file_emit& emit)>& produce);

// The file that name stands for once every symbolic link on its last component is followed
// (name itself when it is no link, or when the links go round in a circle).
std::string resolve_links(const std::string& name);

// The temporary file that a rewrite of name writes before its rename.
std::string rewrite_temp_name(const std::string& name);

// Removes the temporary file that a rewrite of name leaves when the process is stopped before
// its rename. Run at start-up, before anything is rewritten.
void remove_stale_rewrite(const std::string& name);

// Opens name for appending (creating it), writes line and a line feed, closes it. The line
// starts on a line of its own: a file whose last line has no line end gets one first. A line
// that cannot be written whole is taken back out, so the file keeps whole lines only.
bool append_line(const std::string& name, const std::string& line);

// Reads the next line (without its line feed; a last line without one counts) of at most
// max_length characters. too_long leaves the stream after the first max_length + 1 characters;
// error (the stream's badbit set) when the system refuses a read, as it does for a directory.
enum class LineRead { line, end, too_long, error };
LineRead read_line_bounded(std::istream& in, std::string& line, size_t max_length);

// What stands at a name once its symbolic links are followed.
enum class FileKind { missing, regular, directory, other };
FileKind file_kind(const std::string& name);

// Opens name for reading. The readers of the run's files go through here, so that the tests can
// act between the open and the first read (see set_open_hook). False when it cannot be opened.
bool open_for_reading(const std::string& name, std::ifstream& in);

// The whole contents of a regular file; false when it cannot be opened or read to its end.
bool read_whole_file(const std::string& name, std::string& contents);

// Tests only: hook is called with the name after every successful open_for_reading, before
// anything is read (null: none).
void set_open_hook(void (*hook)(const std::string& name));

// Whether two names stand for one file: the same place once the folder of each is resolved and
// the symbolic links on its last component are followed, or, where both exist, the same device
// and inode (hard links). Either name may stand for a file not yet created.
bool same_file(const std::string& a, const std::string& b);

// Longest line that the readers of the status file and the queue take.
constexpr size_t max_record_line = 4096;

// Test builds only (configured with QUERNEL_TEST_RENAME_DELAY_MS): from this call on, every
// rewrite waits that many milliseconds before its rename, so that the kill tests can stop the
// program inside one. The program calls it at start-up, the unit tests and fuzz targets do
// not; in every other build it does nothing.
void arm_test_hooks();
