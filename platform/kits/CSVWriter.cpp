/*
 * Builds each CSV line in memory and writes it through a C stream, either straight to the path or
 * to a temporary file that replaces it. Callers open, write and then close; a write error is
 * remembered and comes out only in closeStream's result. Each field is first made harmless to
 * spreadsheets and then quoted where needed.
 */
#include "platform/kits/CSVWriter.h"

#include "platform/foundation/PrivateFiles.h"

#include <unistd.h>

#include <cstdio>

namespace daymark {

CSVWriter::~CSVWriter()
{
    // An atomic writer that is dropped removes its temporary file.
    if (m_file)
        std::fclose(m_file);
}

bool CSVWriter::open(const std::string& path, bool atomic)
{
    // A writer that is already open refuses a second open and keeps its current file.
    if (m_file)
        return false;
    if (atomic) {
        m_atomic = std::make_unique<AtomicFileWriter>(path);
        // The stream writes through its own descriptor; the writer keeps
        // the temporary's for the flush and the rename.
        int fd = m_atomic->open() >= 0 ? ::dup(m_atomic->fd()) : -1;
        m_file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!m_file && fd >= 0)
            ::close(fd);
    } else {
        m_file = fopenPrivate(path, "wb");
    }
    m_failed = !m_file;
    // Dropping the atomic writer here lets a later open start afresh.
    if (!m_file)
        m_atomic.reset();
    return m_file != nullptr;
}

void CSVWriter::put(std::string_view text)
{
    // The failure sticks until the next open, so one short write spoils the whole file even if
    // later ones succeed.
    if (m_file && std::fwrite(text.data(), 1, text.size(), m_file) != text.size())
        m_failed = true;
}

namespace {

// "-3", "+8613800000000", "2.5": read as numbers, never as formulas.
bool isPlainCsvNumber(std::string_view field)
{
    // Only one sign is removed, so "--3" is not a number.
    if (!field.empty() && (field.front() == '-' || field.front() == '+'))
        field.remove_prefix(1);
    bool digits = false;
    bool point = false;
    for (char ch : field) {
        if (ch >= '0' && ch <= '9')
            digits = true;
        else if (ch == '.' && !point)
            point = true;
        else
            return false;
    }
    // A sign or a point alone has no digits and does not count as a number.
    return digits;
}

}

std::string CSVWriter::neutralisedField(std::string_view field)
{
    // A leading tab or carriage return is skipped by spreadsheets, which
    // then read what follows it as a formula.
    if (field.empty() || std::string_view("=+-@\t\r").find(field.front()) == std::string_view::npos
        || isPlainCsvNumber(field))
        return std::string(field);
    return "'" + std::string(field);
}

std::string CSVWriter::quotedField(std::string_view rawField)
{
    // The apostrophe is added before the quoting test, so it ends up inside the quotes: =A1,B1
    // becomes '=A1,B1 and then "'=A1,B1".
    const std::string neutral = neutralisedField(rawField);
    const std::string_view field = neutral;
    // An unquoted leading "#" would make the line look like a comment.
    bool quote = field.starts_with('#') || field.find_first_of("\r\n\"\\,") != std::string_view::npos;
    if (!quote)
        return neutral;
    std::string out = "\"";
    for (char ch : field) {
        // The character is added once here and once below, so a"b is written as "a""b".
        if (ch == '"' || ch == '\\')
            out += ch;
        out += ch;
    }
    out += '"';
    return out;
}

void CSVWriter::writeComment(std::string_view comment)
{
    put("#");
    put(comment);
    put("\n");
}

// An empty list still writes a line feed, giving an empty line.
void CSVWriter::writeLineOfFields(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += quotedField(fields[i]);
    }
    line += '\n';
    put(line);
}

bool CSVWriter::closeStream()
{
    if (!m_file)
        return false;
    bool ok = !m_failed && std::fflush(m_file) == 0;
    // fclose stands first so that the stream is closed even when the flush failed.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    if (!m_atomic)
        return ok;
    // Moved into a local so that the temporary's writer is gone on return, committed or not. The
    // commit follows the stream's close, when all buffered text has reached the temporary file.
    auto atomic = std::move(m_atomic);
    return ok && atomic->commit();
}

}
