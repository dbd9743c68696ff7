#include "core/candidates.h"

// Placeholder: the candidate file reader and writer are being built.
uint32_t num_k = 0;
uint32_t nlow = 0;
uint32_t nhigh = 20000000;
uint32_t kpowerlcm = 0;
uint32_t kmodlcm = 0;
uint32_t regular_grange = 0;
int32_t ak[MAX_K];
std::vector<uint32_t> aunfacset[MAX_K];
uint32_t akpower[MAX_K];
uint32_t akequiv[MAX_K];
int32_t alegk[MAX_K];
uint32_t akmod[MAX_K];
uint32_t aknres[MAX_K];
uint32_t akares[MAX_K][10];

bool read_db(const std::string&) { return false; }
bool dump_db(const std::string&) { return false; }
