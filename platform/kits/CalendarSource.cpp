#include "platform/kits/CalendarSource.h"
#include "platform/kits/ReaderProcess.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/World.h"

#include <unistd.h>

namespace daymark {

CalendarSource::CalendarSource(World& world)
    : m_folder(stringByAppendingPathComponent(world.home(), folderName))
{
}

std::vector<CalendarSource::File> CalendarSource::files() const
{
    return readFolderFiles(m_folder, "ics");
}

bool CalendarSource::write(const std::string& name, const std::string& text)
{
    // The name comes from the folder's own listing, but it is joined to a
    // path, so only a bare file name is taken.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::string path = stringByAppendingPathComponent(m_folder, name);
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return false;
    NSFileManager().createDirectoryAtPath(m_folder, true);
    return writeToFile(std::string_view(text), path, true);
}

void MemoryCalendarSource::set(std::string name, std::string text, bool writable)
{
    std::lock_guard lock(m_mutex);
    m_files[name] = { name, std::move(text), writable };
}

std::string MemoryCalendarSource::text(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(name);
    return it == m_files.end() ? std::string() : it->second.text;
}

std::vector<CalendarSource::File> MemoryCalendarSource::files() const
{
    std::lock_guard lock(m_mutex);
    std::vector<File> result;
    for (const auto& [name, file] : m_files)
        result.push_back(file);
    return result;
}

bool MemoryCalendarSource::write(const std::string& name, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(name);
    if (it != m_files.end() && !it->second.writable)
        return false;
    m_files[name] = { name, text, true };
    return true;
}

CalendarFileReader::CalendarFileReader(World& world)
    : m_queue(std::make_unique<SerialQueue>("device calendar reader"))
{
    world.addShutdownHook([this] { shutdown(); });
}

bool CalendarFileReader::async(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    if (!m_queue)
        return false;
    m_queue->async(std::move(block));
    return true;
}

void CalendarFileReader::shutdown()
{
    // The reader a block waits for is ended, so that the quit waits for
    // no file; the blocks still queued find the world ending and read
    // nothing.
    endAllReaders();
    std::unique_ptr<SerialQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        queue = std::move(m_queue);
    }
    queue.reset();
}

}
