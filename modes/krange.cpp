#include "modes/krange.h"

// Placeholder: the k-range modes are being built.
bool krange_dominus = false;
bool krange_doplus = false;
uint8_t* krange_bitmapminus = nullptr;
uint8_t* krange_bitmapplus = nullptr;
uint8_t* krangetwin_bitmap = nullptr;
uint32_t krange_bitmapsize = 0;

void krange_initialize(const std::string&, const std::string&) {}
void krangetwin_initialize(const std::string&) {}
void krange_readdat(const std::string&, uint8_t*) {}
void krange_do_p(uint64_t) {}
void krangetwin_do_p(uint64_t) {}
void krange_do_p_sign(uint64_t, uint64_t, uint8_t*, uint32_t, int) {}
bool krange_writefile(const std::string&, uint64_t, const uint8_t*) { return false; }
void krange_writedat(const std::string&, const std::string&, uint64_t) {}
void krangetwin_writedat(const std::string&, uint64_t) {}
