// quernel: command line and file names, the first range, the start-up once, then range after
// range until the queue holds no more. Each step returns -1 to go on or the exit status.
#include <iostream>

#include "arith/files.h"
#include "arith/platform.h"
#include "driver/command_line.h"
#include "driver/end_of_range.h"
#include "driver/range.h"
#include "driver/run_loop.h"

int main(int argc, char** argv)
{
    platform_init();
    arm_test_hooks();   // nothing outside the test builds
    print_banner();
    if (argc <= 1)
        print_usage();
    int status = scan_command_line(argc, argv);
    if (status >= 0)
        return status;
    choose_file_names();
    remove_stale_rewrites();
    if ((status = check_export_name()) >= 0)
        return status;
    if ((status = settle_first_range()) >= 0)
        return status;
    if ((status = start_up()) >= 0)
        return status;
    for (;;) {
        uint64_t p_end = 0;
        if ((status = run_range(&p_end)) >= 0)
            return status;
        if ((status = end_of_range(p_end)) >= 0)
            return status;
        if ((status = queue_step()) >= 0)
            return status;
    }
}
