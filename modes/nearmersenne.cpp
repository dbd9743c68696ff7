#include "modes/nearmersenne.h"

// Placeholder: the near-Mersenne mode is being built.
uint8_t* nm_bitmap = nullptr;
uint32_t nm_bitmapsize = 0;
uint64_t nm_candidates = 0;

bool nm_initialize() { return true; }
void nm_readdat(const std::string&, uint8_t*) {}
void nm_do_p(uint64_t) {}
bool nm_writefile(const std::string&, uint64_t, const uint8_t*) { return false; }
void nm_writedat(const std::string&, uint64_t) {}
void hash_store(uint64_t, uint32_t) {}
uint16_t hash_lookup(uint64_t, uint32_t) { return 0; }
