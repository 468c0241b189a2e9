#pragma once

#include "platform/foundation/PrivateFiles.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// Writes a CSV file line by line: UTF-8 without a byte-order mark, every
// line ending in one line feed. A field is written between double quotes
// when it holds a line break, a double quote, a backslash or a comma, or
// begins with "#"; inside the quotes double quotes and backslashes are
// doubled. A comment line is "#" and its text.
//
// The files are opened in spreadsheets, which take a cell that begins with
// "=", "+", "-" or "@" (after any leading tab or carriage return) for a
// formula and run it: such a field, and any beginning with a tab or a
// carriage return (a plain number aside), is written with a leading
// apostrophe, which makes it text.
//
// Atomically, the lines go to a temporary file beside the path that
// replaces it on close; a writer dropped without close leaves the path as
// it was.
class CSVWriter {
public:
    CSVWriter() = default;
    ~CSVWriter();
    CSVWriter(const CSVWriter&) = delete;
    CSVWriter& operator=(const CSVWriter&) = delete;

    bool open(const std::string& path, bool atomic);
    void writeComment(std::string_view comment);
    void writeLineOfFields(const std::vector<std::string>& fields);
    // False when anything failed to be written; the path then keeps its
    // old contents (atomic mode).
    bool closeStream();

    static std::string quotedField(std::string_view field);
    static std::string neutralisedField(std::string_view field);

private:
    void put(std::string_view text);
    std::FILE* m_file { nullptr };
    // Atomic mode: the temporary file that replaces the path on close.
    std::unique_ptr<AtomicFileWriter> m_atomic;
    bool m_failed { false };
};

}
