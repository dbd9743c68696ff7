// Status file, console prompts and range queue. Every file is opened and closed within one
// step, and none is written before the run is sure to go on: the first range's record waits
// until the candidate file is read and the range accepted, and a queued range is checked
// before it leaves the queue. A range taken from the queue is in the status file before it
// leaves the queue (in the side modes, which keep no status file, it leaves the queue only
// once its end has written the data files), so a kill at any moment loses no queued range; a
// queue or status file that cannot be rewritten ends the run rather than handing out the same
// range again and again, or a range that no stop could resume. A directory, an unreadable file
// or a value that does not parse is refused by a line naming the file. Answers that never
// come (end of input, text that is no number) end the run with a line saying so instead of
// asking without end.
#include "driver/range.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "arith/files.h"
#include "arith/parse.h"
#include "base/options.h"
#include "driver/command_line.h"
#include "driver/run_loop.h"

namespace {

bool is_pmin_line(const std::string& line) { return line.compare(0, 4, "pmin") == 0 && line.size() >= 4; }
bool is_pmax_line(const std::string& line) { return line.compare(0, 4, "pmax") == 0 && line.size() >= 4; }

// A line as its reader takes it: a carriage return before the line end is no part of it.
std::string without_cr(const std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        return line.substr(0, line.size() - 1);
    return line;
}

bool value_parses(const std::string& line)
{
    uint64_t value = 0;
    return line.size() > 5 && toint_checked(line.substr(5), value);
}

std::string range_record(uint64_t lo, uint64_t hi)
{
    return "pmax=" + std::to_string(hi) + "\npmin=" + std::to_string(lo);
}

// The first range's record, held until record_first_range writes it.
std::string pending_record;

// Before the clearing question: when the status file holds a range not yet done, one line
// with that range and the p its last save reached, so that a y is not given unawares.
void tell_unfinished_range()
{
    uint64_t start = 0, saved = 0, end = 0;
    if (read_status_file(zorstatus_dat_filename, saved, end, nullptr, &start) != StatusState::unfinished ||
        saved >= end)
        return;
    std::cout << zorstatus_dat_filename << " holds unfinished work: the range " << start << " to "
              << end << ", last saved at p = " << saved
              << ". Answering n keeps it (start with no range to resume it)." << std::endl;
}

}  // namespace

uint64_t record_value(const std::string& line)
{
    if (line.size() <= 5)
        return 0;
    uint64_t value = 0;
    if (!toint_checked(line.substr(5), value))
        return 0;
    return value;
}

StatusState read_status_file(const std::string& name, uint64_t& lo, uint64_t& hi, StatusLine* bad,
                             uint64_t* first_lo)
{
    if (name.empty())
        return StatusState::missing;
    const FileKind kind = file_kind(name);
    if (kind == FileKind::missing)
        return StatusState::missing;
    if (kind != FileKind::regular)
        return StatusState::not_a_file;
    std::ifstream in;
    if (!open_for_reading(name, in))
        return StatusState::unreadable;   // it is there: it may hold unfinished work
    StatusLine first_bad;
    bool seen_lo = false, seen_hi = false;
    std::string line;
    for (size_t number = 1;; ++number) {
        const LineRead got = read_line_bounded(in, line, max_record_line);
        if (got == LineRead::end)
            break;
        if (got == LineRead::error)
            return StatusState::unreadable;
        if (got == LineRead::too_long) {
            if (bad)
                *bad = StatusLine{number, ""};
            return StatusState::too_long;
        }
        const std::string text = without_cr(line);
        const bool is_lo = is_pmin_line(text), is_hi = !is_lo && is_pmax_line(text);
        if (is_lo || is_hi) {
            if (is_lo && !seen_lo && first_lo)
                *first_lo = record_value(text);
            (is_lo ? lo : hi) = record_value(text);
            (is_lo ? seen_lo : seen_hi) = true;
            if (first_bad.number == 0 && !value_parses(text))
                first_bad = StatusLine{number, text};
        } else if (text == "Done") {
            return StatusState::finished;
        }
    }
    if (first_bad.number != 0) {
        if (bad)
            *bad = first_bad;
        return StatusState::bad_value;
    }
    return seen_lo && seen_hi ? StatusState::unfinished : StatusState::no_range;
}

bool ask_clear_zorstatus_dat()
{
    for (;;) {
        std::cout << "Do you wish to clear " << zorstatus_dat_filename
                  << " and begin a new range? [y/n] : " << std::flush;
        char c = 0;
        if (!(std::cin >> c)) {
            std::cout << std::endl << "No answer: end of input. Exiting." << std::endl;
            return false;
        }
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == 'y') {
            // The rest of the answer ("es" of "yes") must not be read by the first prompt.
            std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            return true;
        }
        if (c == 'n') {
            std::cout << "Exiting." << std::endl;
            return false;
        }
    }
}

namespace {

// One answer in billions; false after a line saying why no number was read.
bool read_billions(uint64_t& value)
{
    uint64_t v = 0;
    if (!extract_u64(std::cin, v)) {
        std::cout << std::endl;
        if (std::cin.eof())
            std::cout << "No answer: end of input. Exiting." << std::endl;
        else
            std::cout << "The answer is not a number of billions. Exiting." << std::endl;
        return false;
    }
    value = v * 1000000000ULL;
    return true;
}

}  // namespace

bool ask_pmin_pmax(uint64_t& lo, uint64_t& hi)
{
    std::cout << "Sieve from (in billions) : " << std::flush;
    if (!read_billions(lo))
        return false;
    do {
        std::cout << "Sieve to (in billions) : " << std::flush;
        if (!read_billions(hi))
            return false;
    } while (hi <= lo);
    return true;
}

namespace {

// The first complete range of the queue file: its bounds, the numbers (from 1) of the lines
// that gave them, and the lines after it, each with its line feed.
struct QueuedRange {
    uint64_t lo = 0, hi = 0;
    size_t lo_line = 0, hi_line = 0;
    std::string rest;
};

// none when the file is missing or cannot be opened, or holds no complete range; too_long
// when a line is longer than any the queue takes, not_a_file when a directory or another
// non-regular file stands there, unreadable when a read is refused (the file is then left
// alone in each case).
enum class QueueLook { none, range, too_long, not_a_file, unreadable };

QueueLook read_next_range(const std::string& filename, QueuedRange& q)
{
    q = QueuedRange();
    const FileKind kind = file_kind(filename);
    if (kind == FileKind::missing)
        return QueueLook::none;
    if (kind != FileKind::regular)
        return QueueLook::not_a_file;
    std::ifstream in;
    if (!open_for_reading(filename, in))
        return QueueLook::none;
    std::string line;
    LineRead got = LineRead::line;
    size_t number = 0;
    while ((q.lo == 0 || q.hi == 0) && (got = read_line_bounded(in, line, max_record_line)) == LineRead::line) {
        ++number;
        const std::string text = without_cr(line);
        if (is_pmin_line(text)) {
            q.lo = record_value(text);
            q.lo_line = number;
        } else if (is_pmax_line(text)) {
            q.hi = record_value(text);
            q.hi_line = number;
        }
    }
    while (got == LineRead::line && (got = read_line_bounded(in, line, max_record_line)) == LineRead::line)
        q.rest += line + '\n';
    if (got == LineRead::too_long)
        return QueueLook::too_long;
    if (got == LineRead::error)
        return QueueLook::unreadable;
    return q.lo != 0 && q.hi != 0 ? QueueLook::range : QueueLook::none;
}

// Ends the run over a queue that cannot be read, after a line saying why.
int queue_unusable(QueueLook look)
{
    const std::string& name = nextrange_txt_filename;
    std::cout << "Error: '" << name << "' ";
    if (look == QueueLook::too_long)
        std::cout << "has a line longer than " << max_record_line << " characters";
    else if (look == QueueLook::not_a_file)
        std::cout << (file_kind(name) == FileKind::directory ? "is a directory" : "is not a regular file");
    else
        std::cout << "could not be read";
    std::cout << ", so it is not read. Exiting." << std::endl;
    return 1;
}

// Records the range just read from the queue in the status file, then writes the rest of the
// queue back. The status file comes first: a stop between the two rewrites leaves the range
// in both (sieved twice at worst), never in neither. When a rewrite fails both files are left
// as they were and the exit status is returned; -1 when the range goes on.
int take_queued_range(const std::string& rest)
{
    const std::string& status = zorstatus_dat_filename;
    std::string old_status;
    const bool had_status = read_whole_file(status, old_status);
    if ((!had_status && file_kind(status) != FileKind::missing) ||
        !write_file_atomically(status, range_record(pmin, pmax) + "\n")) {
        std::cout << "Error: couldn't write '" << status << "', so the range in '"
                  << nextrange_txt_filename << "' is left there. Exiting." << std::endl;
        return 1;
    }
    if (!write_file_atomically(nextrange_txt_filename, rest)) {
        if (had_status)
            write_file_atomically(status, old_status);
        else
            std::remove(status.c_str());
        std::cout << "Error: couldn't rewrite '" << nextrange_txt_filename
                  << "', so the range in it is left there. Exiting." << std::endl;
        return 1;
    }
    return -1;
}

// The side modes keep no status file: the range taken last stays in the queue while it is
// sieved and leaves it only at the next queue step, once its end has written the data files
// with its pmax. A stop before that leaves it queued, to be sieved (again) by the next run.
struct HeldRange {
    bool held = false;
    uint64_t lo = 0, hi = 0;
};
HeldRange held_range;

// Removes the held range from the queue, when it still is the queue's first range (the queue
// may have been edited meanwhile: then nothing is removed). -1 when the run goes on.
int release_held_range()
{
    if (!held_range.held)
        return -1;
    held_range.held = false;
    QueuedRange q;
    if (read_next_range(nextrange_txt_filename, q) != QueueLook::range || q.lo != held_range.lo ||
        q.hi != held_range.hi)
        return -1;
    if (!write_file_atomically(nextrange_txt_filename, q.rest)) {
        std::cout << std::endl
                  << "Error: couldn't rewrite '" << nextrange_txt_filename
                  << "', so the range just sieved is left in it. Exiting." << std::endl;
        return 1;
    }
    return -1;
}

}  // namespace

bool get_next_range(std::string filename, uint64_t& lo, uint64_t& hi, bool* rewrite_failed)
{
    if (rewrite_failed)
        *rewrite_failed = false;
    QueuedRange q;
    if (read_next_range(filename, q) != QueueLook::range)
        return false;
    if (!write_file_atomically(filename, q.rest)) {
        if (rewrite_failed)
            *rewrite_failed = true;
        return false;
    }
    lo = q.lo;
    hi = q.hi;
    return true;
}

namespace {

// Ends the run over a status file that cannot be resumed, after a line naming it and why.
int status_unusable(StatusState state, const StatusLine& bad)
{
    const std::string& name = zorstatus_dat_filename;
    std::cout << "Error: '" << name << "' ";
    switch (state) {
    case StatusState::too_long:
        std::cout << "has a line longer than " << max_record_line << " characters, so it is no status file";
        break;
    case StatusState::not_a_file:
        std::cout << (file_kind(name) == FileKind::directory ? "is a directory" : "is not a regular file")
                  << ", so it is no status file";
        break;
    case StatusState::bad_value:
        std::cout << "line " << bad.number << ": the value of '" << bad.text
                  << "' is not a number below 2^64";
        break;
    case StatusState::no_range:
        std::cout << "holds no range record (a pmax and a pmin line) to go on with";
        break;
    default:
        std::cout << "could not be read";
        break;
    }
    std::cout << ". Exiting." << std::endl;
    return 1;
}

}  // namespace

int settle_first_range()
{
    if (zorstatus_dat_filename.empty()) {
        // The side modes keep no status file.
        if (!pmin_given && !ask_pmin_pmax(pmin, pmax))
            return 1;
        return -1;
    }
    const FileKind kind = file_kind(zorstatus_dat_filename);
    if (kind == FileKind::directory || kind == FileKind::other)
        return status_unusable(StatusState::not_a_file, StatusLine());
    if (pmin_given) {
        if (kind == FileKind::regular && !force) {
            tell_unfinished_range();
            if (!ask_clear_zorstatus_dat())
                return 1;
        }
        pending_record = range_record(pmin, pmax) + "\n";
        return -1;
    }
    StatusLine bad;
    const StatusState state = read_status_file(zorstatus_dat_filename, pmin, pmax, &bad);
    switch (state) {
    case StatusState::missing:
        break;
    case StatusState::finished:
        std::cout << "Found " << zorstatus_dat_filename << " with completed work." << std::endl;
        if (!force && !ask_clear_zorstatus_dat())
            return 1;
        break;
    case StatusState::unfinished:
        if (pmin < pmax)
            std::cout << "Found " << zorstatus_dat_filename
                      << " with unfinished work. Continuing from last save point." << std::endl;
        return -1;
    default:
        return status_unusable(state, bad);
    }
    if (!ask_pmin_pmax(pmin, pmax))
        return 1;
    pending_record = range_record(pmin, pmax) + "\n";
    return -1;
}

int record_first_range()
{
    if (pending_record.empty())
        return -1;
    // Replaces a finished or superseded file whole; a stop leaves the old file or the new one.
    if (!write_file_atomically(zorstatus_dat_filename, pending_record)) {
        std::cout << "Error: couldn't write '" << zorstatus_dat_filename
                  << "', so the range is not started. Exiting." << std::endl;
        return 1;
    }
    pending_record.clear();
    return -1;
}

namespace {

// The end record of the finished range, appended once per queue step. False, after a line
// naming the status file, when it could not be written: the next run then resumes the range
// from its last save point, so nothing found is lost, but the run must not end as if the
// range were recorded.
bool record_end(bool& recorded)
{
    if (recorded || zorstatus_dat_filename.empty()) {
        recorded = true;
        return true;
    }
    recorded = true;
    if (append_line(zorstatus_dat_filename, "Done"))
        return true;
    std::cout << "Error: couldn't write the end record to '" << zorstatus_dat_filename
              << "', so the range stays unfinished there. Exiting." << std::endl;
    return false;
}

// Goes on with the range just read from the queue: refused (the queue and the finished
// record stay as they are) or recorded and taken (held in the queue in the side modes).
// -1 when the range starts, else the exit status.
int start_queued_range(const QueuedRange& q, bool& end_recorded)
{
    // A range that the range start would refuse stays where it is, with the lines after it,
    // so that editing the queue is all it takes to go on.
    const std::string refusal = range_refusal(q.lo, q.hi);
    if (!refusal.empty()) {
        record_end(end_recorded);
        std::cout << refusal << std::endl
                  << "Error: the range on lines " << std::min(q.lo_line, q.hi_line) << " and "
                  << std::max(q.lo_line, q.hi_line) << " of '" << nextrange_txt_filename
                  << "' is refused, so the queue is left as it is. Exiting." << std::endl;
        return 1;
    }
    pmin = q.lo;
    pmax = q.hi;
    if (zorstatus_dat_filename.empty()) {
        held_range = HeldRange{true, q.lo, q.hi};
    } else {
        const int status = take_queued_range(q.rest);
        if (status >= 0) {
            record_end(end_recorded);
            return status;
        }
    }
    std::cout << "Found a new range in " << nextrange_txt_filename << ". Starting work on that one."
              << std::endl;
    return -1;
}

}  // namespace

int queue_step()
{
    // The finished range gets its end record only when no queued range replaces the status
    // file's contents, so that a stop at any moment leaves either the finished range's record
    // unfinished (and resumed as usual) or the next range recorded, never a finished file
    // beside a queue that nothing looks at.
    bool end_recorded = false;
    const int status = release_held_range();
    if (status >= 0)
        return status;
    for (;;) {
        QueuedRange q;
        const QueueLook look = read_next_range(nextrange_txt_filename, q);
        std::cout << std::endl;
        if (look == QueueLook::range)
            return start_queued_range(q, end_recorded);
        if (!record_end(end_recorded))
            return 1;
        if (look != QueueLook::none)
            return queue_unusable(look);
        std::cout << "No new range found in " << nextrange_txt_filename << ".";
        if (!wait_for_range) {
            std::cout << " Exiting." << std::endl;
            return 0;
        }
        std::cout << " Waiting 5 mins..." << std::flush;
        sleep(300);
    }
}
