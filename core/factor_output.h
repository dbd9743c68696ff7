#pragma once
// Reports of the searches: each hit is classified against the candidate model (new factor,
// duplicate, outside the n range), appended to its factor file and echoed; with -u the n
// leaves the model. The export file lists the candidates left.
#include <cstdint>
#include <string>

// A factor whose line could not be written to its file stays in the model with -u, so that the
// candidate file keeps listing its n, and is counted in factor_write_failures.
void output_factor(uint64_t p, uint32_t kpos, uint32_t n, uint32_t xmod);

// Factor lines of the current range that did not reach their file; the driver zeroes it at
// each range start.
extern uint64_t factor_write_failures;
// Whether -u has removed an n from the model since the candidate file was last rewritten;
// the driver clears it after each rewrite.
extern bool model_changed;

// False when the export file could not be written; the old one then stays as it was.
bool write_tqr(const std::string& name, uint64_t sieve_depth);
