// quernel: command line and file names, the first range, the start-up once, then range after
// range until the queue holds no more. Each step returns -1 to go on or the exit status. The
// first range is recorded only once the candidate file is read and the range accepted, so a
// refused run leaves every file as it found it.
#include <exception>
#include <iostream>

#include "arith/files.h"
#include "arith/platform.h"
#include "driver/command_line.h"
#include "driver/end_of_range.h"
#include "driver/range.h"
#include "driver/run_loop.h"

namespace {

int run(int argc, char** argv)
{
    print_banner();
    if (argc <= 1)
        print_usage();
    int status = scan_command_line(argc, argv);
    if (status >= 0)
        return status;
    choose_file_names();
    if ((status = check_file_names()) >= 0)
        return status;
    remove_stale_rewrites();
    if ((status = settle_first_range()) >= 0)
        return status;
    if ((status = start_up()) >= 0)
        return status;
    if ((status = check_range()) >= 0)
        return status;
    if ((status = record_first_range()) >= 0)
        return status;
    for (;;) {
        uint64_t p_end = 0;
        if ((status = run_range(&p_end)) >= 0)
            return status;
        if ((status = end_of_range(p_end)) >= 0)
            return status;
        if ((status = queue_step()) >= 0)
            return status;
        if ((status = check_range()) >= 0)
            return status;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    platform_init();
    arm_test_hooks();   // nothing outside the test builds
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // Each step reports its own failures; this only keeps an overlooked one from aborting.
        std::cout << std::endl << "Error: " << e.what() << ". Exiting." << std::endl;
    } catch (...) {
        std::cout << std::endl << "Error: an unexpected failure. Exiting." << std::endl;
    }
    return 1;
}
