#pragma once
// The numbers of the data files' tokens and the readers' refusals. A token is text between
// white space; a number must fill its token, read with the platform's rules of formatted
// extraction, and anything else is named in a refusal line that gives the file, the line,
// the token and what is wrong with it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Longest token that a reader takes: far above any valid one, so that a file without white
// space cannot fill memory. A longer token is refused with too_long_token_text.
constexpr size_t max_token_length = 64;
extern const std::string too_long_token_text;

// The number that fills the token text [s, e), as formatted extraction reads it: empty when
// it does, else what is wrong (nothing readable as a number, text after its digits, a "-"
// where the platform takes none, or a number too large).
std::string token_number(const char* s, const char* e, uint32_t& value);
std::string token_number(const char* s, const char* e, uint64_t& value);
// A signed 32-bit number: an optional "+" or "-", then digits, on every platform.
std::string token_number(const char* s, const char* e, int32_t& value);

// What is wrong with the token text [s, e) as a number, for a reader of its own that has
// refused it: out_of_range when it is a well-formed number that does not fit. With signs,
// a leading "-" is part of the number on every platform.
std::string number_fault(const char* s, const char* e, bool with_signs, const std::string& out_of_range);

// A character as a message names it: itself in quotes, or its code.
std::string described_char(char c);

// The token as a refusal shows it: at most 40 characters, unprintable ones as "?".
std::string shown_token(const std::string& token);

// A refusal line of the data file name: "Error: 'name'", then ", line L" (when line is not 0)
// and ", token "T"" (when token is given), then ": " and what.
std::string refusal_line(const std::string& name, uint64_t line, const std::string& what);
std::string refusal_line(const std::string& name, uint64_t line, const std::string& token,
                         const std::string& what);

// The number that fills a data file's token, as token_number reads it; else false, after the
// refusal line (naming the file, the token's line and what the number is) has ended the
// reader's "Reading" line on the console.
bool read_number_token(const std::string& name, uint64_t line, const std::string& token,
                       const char* what, uint64_t& value);
bool read_number_token(const std::string& name, uint64_t line, const std::string& token,
                       const char* what, int32_t& value);

// Reads an open file token by token through a buffer (a large file never sits in memory as a
// whole), counting the lines for the refusals.
struct TokenReader {
    explicit TokenReader(std::FILE* file);
    // Skips the rest of the current line; false when it is longer than max_length.
    bool skip_line(size_t max_length);
    // The next token; false at the end of the file (or at a read error: error is then set).
    // A token longer than max_token_length is cut after max_token_length + 1 characters,
    // which its reader refuses. line is the line on which the token starts.
    bool next(std::string& token);
    // Whether nothing is left to read (reading the first piece of the file when nothing has
    // been read yet, which sets error when the file cannot be read).
    bool at_end() { return peek() == EOF; }
    uint64_t line = 1;
    bool error = false;

private:
    int peek();
    std::FILE* file_;
    std::vector<char> buffer_;
    size_t pos_ = 0, len_ = 0;
    bool end_ = false;
};
