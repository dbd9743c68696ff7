#pragma once
// The command line: banner, usage text, the switch scan and the naming of every file of the
// run. The scan reads each argument once, left to right, and a switch acts when it is read,
// so later switches override earlier ones and -h, -p and -pt end the program on the spot.
#include <cstdint>
#include <string>

// Driver option values, set by the scan and read by the range, run-loop and end-of-range steps.
extern uint64_t pmin, pmax;          // the current range, absolute values of p
extern bool pmin_given;              // the command line named a range
extern bool force;                   // -f: clear the status file without asking
extern bool wait_for_range;          // -w: wait for a queued range instead of ending
extern bool write_export;            // -tqr
extern std::string export_file;
extern uint64_t save_interval;       // -i, distance in p between progress saves
extern uint32_t process_priority;    // -p, 0..4
extern uint32_t thread_priority;     // -pt, 0..5, checked only
extern std::string uniqueid;         // -n
extern std::string dat_override;     // -s
extern std::string krange_plus_file, krange_minus_file;   // -krange, "0" = side off
extern std::string krangetwin_file;                        // -krangetwin

void print_banner();
void print_usage();

// base up to its last ".", then id, then the rest of base from that "." on.
std::string get_filename(std::string base, std::string id);

// Scans the arguments after the program name. Returns -1 when the run goes on, otherwise the
// exit status the program ends with (-h, a bad priority, a switch without its values).
int scan_command_line(int argc, const char* const* argv);

// Candidate-file name (with the Proth/Riesel autodetection), the derived names, then the
// status-file name, in that order.
void choose_file_names();

// Refuses (after a line naming both) a run in which two of its files are one file, however
// their names are spelled and whether or not they exist yet: the candidate file, the status
// file, the three factor files, stat.txt, nextrange.txt, the export file and the side modes'
// data files, each where the mode uses it. Returns -1 when the run goes on, else the exit
// status.
int check_file_names();

// Removes what a rewrite of one of the run's files left behind when a stop came before its
// rename: its temporary file. Run before anything is read or rewritten.
void remove_stale_rewrites();
