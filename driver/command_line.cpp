// Command line, option values and file names. The scan is a single pass over the arguments;
// a switch with values takes the next arguments exactly as they stand. A switch whose values
// would run past the end of the line ends the program before any file is touched, so a
// truncated command never runs with half of its settings.
#include "driver/command_line.h"

#include <fstream>
#include <iostream>
#include <vector>

#include "arith/files.h"
#include "arith/parse.h"
#include "base/options.h"

// Reads the command line into global option values and derives the names of the files a run uses.
// scan_command_line walks the arguments once: bare arguments fill pmin and then pmax, and switches
// set flags or take the arguments that follow them as values. It returns 0 after the help text, 1
// on a bad or truncated switch, and -1 when the run should go on. choose_file_names then fixes the
// data, status and output names from mode and uniqueid. check_file_names and remove_stale_rewrites
// read those names, so both must run after it.
uint64_t pmin = 0, pmax = 0;
// Set by the first bare argument, so that the second goes to pmax; any further bare argument
// overwrites pmax again.
bool pmin_given = false;
bool force = false;
bool wait_for_range = false;
bool write_export = false;
std::string export_file;
// Progress save interval in p, replaced by the value given with -i.
uint64_t save_interval = 10000000;
// Checked by scan_command_line to lie in 0..4; thread_priority below is checked to lie in 0..5.
uint32_t process_priority = 0;
uint32_t thread_priority = 0;
std::string uniqueid;
std::string dat_override;
std::string krange_plus_file, krange_minus_file;
std::string krangetwin_file;

void print_banner()
{
    std::cout << "quernel v0.42" << std::endl;
}

void print_usage()
{
    static const char* const lines[] = {
        "usage: quernel [switches] [<pmin> <pmax>]",
        "\t-d = don't output excluded (duplicates/outside range) factors",
        "\t-f = force use of p range given on cmdline. Overwrite ZorStatus.dat",
        "\t-full = write full n instead of incremental when updating .dat file",
        "\t-h = this help text",
        "\t-i <interval> = interval between progress saves to ZorStatus.dat",
        "\t                default is 10000000, which saves every 10 million p",
        "\t-n <uniqueid> = append <uniqueid> to base of filenames",
        "\t                \"-n 01\" -> ZorStatus01.dat, Zor01.dat, fact01.txt, ...",
        "\t-p <priority> = set process priority from 0 to 4. 0 is idle, default",
        "\t-proth        = sieve proth numbers",
        "\t-riesel       = sieve riesel numbers",
        "\t-s <filename> = use alternative .dat file. Overrides -n argument",
        "\t-u = update .dat file afterwards",
        "\t-v = print some additional info. -vv gives more",
        "\t-w = wait for new range in nextrange.txt -- don't exit if empty",
        "New factors are written to fact.txt, duplicates to factexcl.txt, and those",
        "outside the n range to factrange.txt. Some statistics are written to stat.txt.",
        "Proth/Riesel mode is autodetected if a Zor.dat or riesel.dat is found in the",
        "current directory.",
        "",
    };
    for (const char* line : lines)
        std::cout << line << std::endl;
}

// Inserts id before the last dot of base, so "fact.txt" with "01" gives "fact01.txt"; a base with
// no dot gets id appended.
std::string get_filename(std::string base, std::string id)
{
    const std::string::size_type dot = base.rfind('.');
    if (dot == std::string::npos)
        return base + id;
    return base.substr(0, dot) + id + base.substr(dot);
}

namespace {

// Narrows toint's value to 32 bits by a plain cast, so no range check is made here.
uint32_t low32(const char* text)
{
    return static_cast<uint32_t>(toint(text));
}

// True only when the file can be opened for reading at this moment; used to detect which mode's
// data file is present.
bool can_open(const std::string& name)
{
    std::ifstream probe(name);
    return probe.is_open();
}

}  // namespace

int scan_command_line(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument or one without a leading '-' is read as a number: the first goes to
        // pmin, the next to pmax, and a third replaces pmax.
        if (arg.empty() || arg[0] != '-') {
            if (!pmin_given) {
                pmin = toint(arg);
                pmin_given = true;
            } else {
                pmax = toint(arg);
            }
            continue;
        }
        const std::string sw = arg.substr(1);
        // Values of this switch are argv[i + 1] .. argv[i + count].
        auto take = [&](int count) -> bool {
            if (i + count >= argc) {
                std::cout << "Missing value for switch " << arg << std::endl;
                return false;
            }
            return true;
        };
        if (sw == "d") {
            outputdupes = false;
        } else if (sw == "f") {
            force = true;
        } else if (sw == "full") {
            writefulln = true;
        } else if (sw == "h") {
            print_usage();
            // Returns at once, so switches after -h are never read.
            return 0;
        } else if (sw == "i") {
            if (!take(1))
                return 1;
            save_interval = toint(argv[i + 1]);
            // Steps past the consumed value, so it is not read again as pmin, pmax or a switch.
            i += 1;
        } else if (sw == "krange") {
            // Six values follow: klow, khigh, nlow, nhigh, then the plus and minus file names; a
            // side given as "0" is skipped later by run_files and remove_stale_rewrites.
            if (!take(6))
                return 1;
            krange_klow = low32(argv[i + 1]);
            krange_khigh = low32(argv[i + 2]);
            krange_nlow = low32(argv[i + 3]);
            krange_nhigh = low32(argv[i + 4]);
            krange_plus_file = argv[i + 5];
            krange_minus_file = argv[i + 6];
            mode = MODE_KRANGE;
            i += 6;
        } else if (sw == "krangetwin") {
            if (!take(5))
                return 1;
            krange_klow = low32(argv[i + 1]);
            krange_khigh = low32(argv[i + 2]);
            krange_nlow = low32(argv[i + 3]);
            krange_nhigh = low32(argv[i + 4]);
            krangetwin_file = argv[i + 5];
            mode = MODE_KRANGETWIN;
            i += 5;
        } else if (sw == "n") {
            if (!take(1))
                return 1;
            uniqueid = argv[i + 1];
            i += 1;
        } else if (sw == "nearmersenne") {
            if (!take(3))
                return 1;
            nm_alow = low32(argv[i + 1]);
            nm_ahigh = low32(argv[i + 2]);
            nm_abcfile = argv[i + 3];
            mode = MODE_NEARMERSENNE;
            i += 3;
        } else if (sw == "tqr") {
            if (!take(1))
                return 1;
            write_export = true;
            export_file = argv[i + 1];
            i += 1;
        } else if (sw == "p") {
            if (!take(1))
                return 1;
            process_priority = low32(argv[i + 1]);
            i += 1;
            // The value is stored before this check, but a bad one still ends the scan with 1.
            if (process_priority > 4) {
                std::cout << "Bad process priority. Give value between 0 and 4 inclusive." << std::endl;
                return 1;
            }
        } else if (sw == "pt") {
            if (!take(1))
                return 1;
            thread_priority = low32(argv[i + 1]);
            i += 1;
            if (thread_priority > 5) {
                std::cout << "Bad thread priority. Give value between 0 and 5 inclusive." << std::endl;
                return 1;
            }
        } else if (sw == "proth") {
            mode = MODE_PROTH;
        } else if (sw == "riesel") {
            // The last of -proth and -riesel wins; choose_file_names may still turn Proth into
            // Riesel.
            mode = MODE_RIESEL;
        } else if (sw == "s") {
            if (!take(1))
                return 1;
            dat_override = argv[i + 1];
            i += 1;
        } else if (sw == "u") {
            savezordat = true;
        } else if (sw == "v") {
            verbose = 1;
        } else if (sw == "vv") {
            verbose = 2;
        } else if (sw == "w") {
            wait_for_range = true;
        } else {
            std::cout << "unknown switch: " << sw << std::endl;
        }
    }
    // -1: the scan found no reason to stop, and the caller carries on.
    return -1;
}

void choose_file_names()
{
    // -s takes the name as given and skips autodetection, so the mode stays as the switches left
    // it.
    if (!dat_override.empty()) {
        zor_dat_filename = dat_override;
    } else if (mode == MODE_PROTH) {
        zor_dat_filename = get_filename("Zor.dat", uniqueid);
        if (!can_open(zor_dat_filename)) {
            const std::string riesel = get_filename("riesel.dat", uniqueid);
            if (can_open(riesel)) {
                zor_dat_filename = riesel;
                mode = MODE_RIESEL;
            }
        }
    } else if (mode == MODE_RIESEL) {
        zor_dat_filename = get_filename("riesel.dat", uniqueid);
    }

    fact_txt_filename = get_filename("fact.txt", uniqueid);
    factexcl_txt_filename = get_filename("factexcl.txt", uniqueid);
    factrange_txt_filename = get_filename("factrange.txt", uniqueid);
    stat_txt_filename = get_filename("stat.txt", uniqueid);
    nextrange_txt_filename = get_filename("nextrange.txt", uniqueid);

    // Modes other than Proth and Riesel have no status file; the cleared name is dropped by
    // run_files.
    if (mode == MODE_PROTH)
        zorstatus_dat_filename = get_filename("ZorStatus.dat", uniqueid);
    else if (mode == MODE_RIESEL)
        zorstatus_dat_filename = get_filename("RieselStatus.dat", uniqueid);
    else
        zorstatus_dat_filename.clear();
}

namespace {

// The files this run reads and writes, in a fixed order, the export file last.
std::vector<std::string> run_files()
{
    std::vector<std::string> names;
    // Empty names are skipped, so a file the mode does not use is never compared.
    auto add = [&](const std::string& name) {
        if (!name.empty())
            names.push_back(name);
    };
    // The data, status and factor files belong only to the Proth and Riesel modes.
    if (mode == MODE_PROTH || mode == MODE_RIESEL) {
        add(zor_dat_filename);
        add(zorstatus_dat_filename);
        add(fact_txt_filename);
        add(factexcl_txt_filename);
        add(factrange_txt_filename);
    }
    add(stat_txt_filename);
    add(nextrange_txt_filename);
    if (mode == MODE_KRANGE) {
        for (const std::string* side : {&krange_plus_file, &krange_minus_file})
            if (*side != "0")   // a side that is off has no file
                add(*side);
    }
    if (mode == MODE_KRANGETWIN)
        add(krangetwin_file);
    if (mode == MODE_NEARMERSENNE)
        add(nm_abcfile);
    // Added last, so check_file_names can tell a clash with the export file by its position at the
    // end.
    if (write_export && (mode == MODE_PROTH || mode == MODE_RIESEL))
        add(export_file);
    return names;
}

}  // namespace

int check_file_names()
{
    // Two of the run's files that are one file would overwrite each other: the export
    // replacing the factor file, the candidate file taken for a status file, and so on.
    const std::vector<std::string> names = run_files();
    const bool has_export = write_export && (mode == MODE_PROTH || mode == MODE_RIESEL);
    // Compares each pair i < j with same_file; the first pair that is one file ends the check with
    // 1.
    for (size_t j = 1; j < names.size(); ++j) {
        for (size_t i = 0; i < j; ++i) {
            if (!same_file(names[i], names[j]))
                continue;
            // When the export file is in the pair it is always names[j], the later entry, because
            // run_files adds it last.
            if (has_export && j + 1 == names.size())
                std::cout << "Error: the export file '" << names[j] << "' would overwrite '"
                          << names[i] << "'; give -tqr another name." << std::endl;
            else
                std::cout << "Error: '" << names[i] << "' and '" << names[j]
                          << "' are one file; the run needs a file for each. Exiting." << std::endl;
            return 1;
        }
    }
    // -1: every name is a distinct file.
    return -1;
}

void remove_stale_rewrites()
{
    // The files that are rewritten. Entries for modes not in use are empty, and a krange side
    // given as "0" is skipped, so neither reaches remove_stale_rewrite.
    const std::string names[] = {zor_dat_filename, zorstatus_dat_filename, nextrange_txt_filename,
                                 write_export ? export_file : "", mode == MODE_KRANGE ? krange_plus_file : "",
                                 mode == MODE_KRANGE ? krange_minus_file : "",
                                 mode == MODE_KRANGETWIN ? krangetwin_file : "",
                                 mode == MODE_NEARMERSENNE ? nm_abcfile : ""};
    for (const std::string& name : names)
        if (!name.empty() && name != "0")
            remove_stale_rewrite(name);
}
