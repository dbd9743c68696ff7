/*
 * Defines the options, file names and range counters declared in options.h with their starting
 * values: Proth mode, quiet, duplicates output on, full n and saving off, all counters zero.
 */
#include "base/options.h"

int32_t mode = MODE_PROTH;
uint32_t verbose = 0;
bool outputdupes = true;
bool writefulln = false;
bool savezordat = false;

uint32_t krange_klow = 0, krange_khigh = 0, krange_nlow = 0, krange_nhigh = 0;
uint32_t nm_alow = 0, nm_ahigh = 0;
std::string nm_abcfile;

std::string zor_dat_filename;
std::string zorstatus_dat_filename;
std::string fact_txt_filename;
std::string factexcl_txt_filename;
std::string factrange_txt_filename;
std::string stat_txt_filename;
std::string nextrange_txt_filename;

uint64_t stat_testedp = 0;
uint64_t stat_whackedk = 0;
uint64_t stat_whackedp = 0;
