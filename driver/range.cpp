// Status file, console prompts and range queue. Every file is opened and closed within one
// step. The queue keeps its unread lines through an atomic rewrite, and a range taken from it
// is in the status file before it leaves the queue, so a kill during a look cannot lose
// queued ranges; a queue or status file that cannot be rewritten ends the run rather than
// handing out the same range again and again, or a range that no stop could resume. Answers
// that never come (end of input, text that is no number) end the run with a line saying so
// instead of asking without end.
#include "driver/range.h"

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

namespace {

bool is_pmin_line(const std::string& line) { return line.compare(0, 4, "pmin") == 0 && line.size() >= 4; }
bool is_pmax_line(const std::string& line) { return line.compare(0, 4, "pmax") == 0 && line.size() >= 4; }

std::string range_record(uint64_t lo, uint64_t hi)
{
    return "pmax=" + std::to_string(hi) + "\npmin=" + std::to_string(lo);
}

// Before the clearing question: when the status file holds a range not yet done, one line
// with that range and the p its last save reached, so that a y is not given unawares.
void tell_unfinished_range()
{
    std::ifstream in(zorstatus_dat_filename, std::ios::binary);
    uint64_t start = 0, saved = 0, end = 0;
    bool start_read = false;
    std::string line;
    LineRead got;
    while ((got = read_line_bounded(in, line, max_record_line)) == LineRead::line) {
        if (line == "Done")
            return;
        if (is_pmax_line(line)) {
            end = record_value(line);
        } else if (is_pmin_line(line)) {
            saved = record_value(line);
            if (!start_read)
                start = saved;
            start_read = true;
        }
    }
    if (got == LineRead::too_long || !start_read || saved >= end)
        return;
    std::cout << zorstatus_dat_filename << " holds unfinished work: the range " << start << " to "
              << end << ", last saved at p = " << saved
              << ". Answering n keeps it (start with no range to resume it)." << std::endl;
}

// Removes the status file after the clearing question (or at once with -f). False when the
// run must end: the answer was n or never came, or the file would not go.
bool clear_status_file()
{
    if (!force) {
        tell_unfinished_range();
        if (!ask_clear_zorstatus_dat())
            return false;
    }
    if (std::remove(zorstatus_dat_filename.c_str()) != 0 && errno != ENOENT) {
        std::cout << "Error: couldn't remove '" << zorstatus_dat_filename
                  << "', so the new range is not started." << std::endl;
        return false;
    }
    return true;
}

void append_range_record()
{
    // Both lines in one append, so that a kill cannot leave half of the record.
    append_line(zorstatus_dat_filename, range_record(pmin, pmax));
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

StatusState read_status_file(const std::string& name, uint64_t& lo, uint64_t& hi)
{
    if (name.empty())
        return StatusState::missing;
    std::ifstream in(name, std::ios::binary);
    if (!in.is_open())
        return StatusState::missing;
    std::string line;
    for (;;) {
        const LineRead got = read_line_bounded(in, line, max_record_line);
        if (got == LineRead::end)
            break;
        if (got == LineRead::too_long)
            return StatusState::too_long;
        if (is_pmin_line(line))
            lo = record_value(line);
        else if (is_pmax_line(line))
            hi = record_value(line);
        else if (line == "Done")
            return StatusState::finished;
    }
    return StatusState::unfinished;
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

// The first complete range of the queue file and the lines after it, each with its line feed.
// False when the file cannot be read (pmin, pmax untouched) or holds no complete range.
enum class QueueLook { none, range, too_long };

// The first complete range of the queue file and the lines after it, each with its line feed.
// none when the file cannot be read (pmin, pmax untouched) or holds no complete range;
// too_long when a line is longer than any the queue takes (the file is then left alone).
QueueLook read_next_range(const std::string& filename, uint64_t& lo, uint64_t& hi, std::string& rest)
{
    std::ifstream in(filename, std::ios::binary);
    if (!in.is_open())
        return QueueLook::none;
    lo = 0;
    hi = 0;
    std::string line;
    LineRead got = LineRead::line;
    while ((lo == 0 || hi == 0) && (got = read_line_bounded(in, line, max_record_line)) == LineRead::line) {
        if (is_pmin_line(line))
            lo = record_value(line);
        else if (is_pmax_line(line))
            hi = record_value(line);
    }
    while (got == LineRead::line && (got = read_line_bounded(in, line, max_record_line)) == LineRead::line)
        rest += line + '\n';
    if (got == LineRead::too_long)
        return QueueLook::too_long;
    return lo != 0 && hi != 0 ? QueueLook::range : QueueLook::none;
}

void queue_too_long()
{
    std::cout << "Error: '" << nextrange_txt_filename << "' has a line longer than "
              << max_record_line << " characters, so it is not read. Exiting." << std::endl;
}

// Records the range just read from the queue in the status file, then writes the rest of the
// queue back. The status file comes first: a stop between the two rewrites leaves the range
// in both (sieved twice at worst), never in neither. When a rewrite fails both files are left
// as they were and the exit status is returned; -1 when the range goes on.
int take_queued_range(const std::string& rest)
{
    const std::string& status = zorstatus_dat_filename;
    std::string old_status;
    bool had_status = false;
    if (!status.empty()) {
        std::ifstream in(status, std::ios::binary);
        had_status = in.is_open();
        old_status.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        in.close();
        if (!write_file_atomically(status, range_record(pmin, pmax) + "\n")) {
            std::cout << "Error: couldn't write '" << status << "', so the range in '"
                      << nextrange_txt_filename << "' is left there. Exiting." << std::endl;
            return 1;
        }
    }
    if (!write_file_atomically(nextrange_txt_filename, rest)) {
        if (had_status)
            write_file_atomically(status, old_status);
        else if (!status.empty())
            std::remove(status.c_str());
        std::cout << "Error: couldn't rewrite '" << nextrange_txt_filename
                  << "', so the range in it is left there. Exiting." << std::endl;
        return 1;
    }
    return -1;
}

}  // namespace

bool get_next_range(std::string filename, uint64_t& lo, uint64_t& hi, bool* rewrite_failed)
{
    if (rewrite_failed)
        *rewrite_failed = false;
    std::string rest;
    if (read_next_range(filename, lo, hi, rest) != QueueLook::range)
        return false;
    if (!write_file_atomically(filename, rest)) {
        if (rewrite_failed)
            *rewrite_failed = true;
        return false;
    }
    return true;
}

int settle_first_range()
{
    if (zorstatus_dat_filename.empty()) {
        // The side modes keep no status file.
        if (!pmin_given && !ask_pmin_pmax(pmin, pmax))
            return 1;
        return -1;
    }
    if (pmin_given) {
        if (std::ifstream(zorstatus_dat_filename).is_open() && !clear_status_file())
            return 1;
        append_range_record();
        return -1;
    }
    switch (read_status_file(zorstatus_dat_filename, pmin, pmax)) {
    case StatusState::missing:
        break;
    case StatusState::too_long:
        std::cout << "Error: '" << zorstatus_dat_filename << "' has a line longer than "
                  << max_record_line << " characters, so it is no status file. Exiting." << std::endl;
        return 1;
    case StatusState::finished:
        std::cout << "Found " << zorstatus_dat_filename << " with completed work." << std::endl;
        if (!clear_status_file())
            return 1;
        break;
    case StatusState::unfinished:
        if (pmin < pmax)
            std::cout << "Found " << zorstatus_dat_filename
                      << " with unfinished work. Continuing from last save point." << std::endl;
        return -1;
    }
    if (!ask_pmin_pmax(pmin, pmax))
        return 1;
    append_range_record();
    return -1;
}

int queue_step()
{
    // The finished range gets its end record only when no queued range replaces the status
    // file's contents, so that a stop at any moment leaves either the finished range's record
    // unfinished (and resumed as usual) or the next range recorded, never a finished file
    // beside a queue that nothing looks at.
    bool end_recorded = false;
    auto record_end = [&] {
        if (!end_recorded && !zorstatus_dat_filename.empty())
            append_line(zorstatus_dat_filename, "Done");
        end_recorded = true;
    };
    for (;;) {
        std::string rest;
        const QueueLook look = read_next_range(nextrange_txt_filename, pmin, pmax, rest);
        std::cout << std::endl;
        if (look == QueueLook::too_long) {
            record_end();
            queue_too_long();
            return 1;
        }
        if (look == QueueLook::range) {
            const int status = take_queued_range(rest);
            if (status >= 0) {
                record_end();
                return status;
            }
            std::cout << "Found a new range in " << nextrange_txt_filename
                      << ". Starting work on that one." << std::endl;
            return -1;
        }
        record_end();
        std::cout << "No new range found in " << nextrange_txt_filename << ".";
        if (!wait_for_range) {
            std::cout << " Exiting." << std::endl;
            return 0;
        }
        std::cout << " Waiting 5 mins..." << std::flush;
        sleep(300);
    }
}
