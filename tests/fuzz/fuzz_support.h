#pragma once
// Shared by the fuzz targets of the data-file readers: each input is written to a file of a
// private directory and handed to the reader by name; the console output of the readers goes
// nowhere. A broken invariant aborts, which the fuzzer reports like a crash.
#include <cstddef>
#include <cstdint>
#include <string>

// The path of a file named name in the process's own scratch directory (made on first use,
// removed at exit).
std::string fuzz_path(const std::string& name);

// Writes the input to fuzz_path(name) and returns that path.
std::string fuzz_file(const std::string& name, const uint8_t* data, size_t size);

std::string fuzz_read(const std::string& path);   // empty when missing

// Silences standard output for the rest of the process.
void fuzz_quiet();

// Aborts with what when ok is false.
void fuzz_check(bool ok, const char* what);
