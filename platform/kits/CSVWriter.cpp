#include "platform/kits/CSVWriter.h"

#include "platform/foundation/PrivateFiles.h"

#include <unistd.h>

#include <cstdio>

namespace daymark {

CSVWriter::~CSVWriter()
{
    if (!m_file)
        return;
    std::fclose(m_file);
    if (m_writingPath != m_path)
        std::remove(m_writingPath.c_str());
}

bool CSVWriter::open(const std::string& path, bool atomic)
{
    if (m_file)
        return false;
    m_path = path;
    m_writingPath = atomic ? path + ".writing-" + std::to_string(::getpid()) : path;
    m_file = fopenPrivate(m_writingPath, "wb");
    m_failed = !m_file;
    return m_file != nullptr;
}

void CSVWriter::put(std::string_view text)
{
    if (m_file && std::fwrite(text.data(), 1, text.size(), m_file) != text.size())
        m_failed = true;
}

std::string CSVWriter::quotedField(std::string_view field)
{
    bool quote = field.starts_with('#') || field.find_first_of("\r\n\"\\,") != std::string_view::npos;
    if (!quote)
        return std::string(field);
    std::string out = "\"";
    for (char ch : field) {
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
    bool ok = !m_failed && std::fflush(m_file) == 0 && ::fsync(fileno(m_file)) == 0;
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    if (m_writingPath == m_path)
        return ok;
    if (ok && std::rename(m_writingPath.c_str(), m_path.c_str()) == 0)
        return true;
    std::remove(m_writingPath.c_str());
    return false;
}

}
