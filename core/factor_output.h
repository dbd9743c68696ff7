#pragma once
// Reports of the searches: each hit is classified against the candidate model (new factor,
// duplicate, outside the n range), appended to its factor file and echoed; with -u the n
// leaves the model. The export file lists the candidates left.
#include <cstdint>
#include <string>

void output_factor(uint64_t p, uint32_t kpos, uint32_t n, uint32_t xmod);
// False when the export file could not be written; the old one then stays as it was.
bool write_tqr(const std::string& name, uint64_t sieve_depth);
