#pragma once
// Where the p range comes from: the command line, the status file of an earlier run, the two
// console prompts, or the range queue "nextrange.txt" after each finished range. The status
// file holds a range record ("pmax=", "pmin="), save records ("pmin=" p " @ " rate " kp/s")
// and the end record "Done".
#include <cstdint>
#include <string>

// too_long: a line longer than any status record, so the file is no status file.
// not_a_file: a directory or some other non-regular file stands at the name.
// unreadable: the system refused a read. bad_value: a pmin or pmax line whose value is no
// number (or lies past 2^64 - 1). no_range: unfinished, but without a pmin or a pmax line.
enum class StatusState { missing, finished, unfinished, too_long, not_a_file, unreadable, bad_value, no_range };

// The line that made a status file too_long or bad_value: its number (from 1) and its text.
struct StatusLine {
    size_t number = 0;
    std::string text;
};

// Reads a status file: the last pmin and pmax lines before the first "Done" line (or the end)
// land in pmin and pmax. A carriage return before a line end is no part of the line.
// missing when the file cannot be opened (pmin, pmax untouched). Lines that do not parse
// matter only in a file without "Done": they make it bad_value, the first of them in *bad.
// *first_pmin (when given) gets the first pmin line's value: the range's own start.
StatusState read_status_file(const std::string& name, uint64_t& pmin, uint64_t& pmax,
                             StatusLine* bad = nullptr, uint64_t* first_pmin = nullptr);

// The value of a pmin/pmax line: the text after its first five characters, 0 without a number.
uint64_t record_value(const std::string& line);

// The clearing question. True on y; false on n (after "Exiting.") and at the end of input
// (after a line saying so). After a y the rest of the answer's line is discarded.
bool ask_clear_zorstatus_dat();

// The two prompts in billions; pmax is asked again until it is above pmin. False, after a
// line saying so, when the end of input or a non-number is met.
bool ask_pmin_pmax(uint64_t& pmin, uint64_t& pmax);

// Takes the first complete range from the queue file and writes the rest back (atomically).
// True when a range was taken. When the rest could not be written back, *rewrite_failed
// (when given) becomes true and the result is false: the range stays queued and is not used.
bool get_next_range(std::string filename, uint64_t& pmin, uint64_t& pmax,
                    bool* rewrite_failed = nullptr);

// The first range of the process, from the command line, the status file or the prompts
// (the clearing question included). Writes nothing: record_first_range does, once the
// candidate file is read and the range accepted. Returns -1 when the run goes on, else the
// exit status.
int settle_first_range();

// Writes the first range's record in the status file, replacing whatever it held (through
// the atomic rewrite: a link stays a link, the file keeps its permission bits). Nothing when
// the range is resumed from the status file, or in the side modes. Returns -1 when the run
// goes on, else the exit status after a line saying why.
int record_first_range();

// After each range: a queued range (recorded in the status file) returns -1 and the next
// range starts; otherwise the wait of -w, or the exit status to end with.
int queue_step();
