#pragma once

#include <cstddef>
#include <string>

namespace daymark {

// One item that travels between a source and the server: the source's key
// (the server's id for an item the server adds, until the source sets its
// own), the data bytes, and how they are typed and encoded on the wire.
class SyncItem {
public:
    SyncItem() = default;
    explicit SyncItem(std::string key)
        : m_key(std::move(key))
    {
    }
    virtual ~SyncItem() = default;

    const std::string& getKey() const { return m_key; }
    void setKey(std::string key) { m_key = std::move(key); }

    // The item keeps its own copy of the bytes.
    void setData(const void* data, std::size_t size) { m_data.assign(static_cast<const char*>(data), size); }
    void setData(std::string data) { m_data = std::move(data); }
    const std::string& getData() const { return m_data; }
    std::size_t getDataSize() const { return m_data.size(); }

    const std::string& getDataType() const { return m_dataType; }
    void setDataType(std::string type) { m_dataType = std::move(type); }
    const std::string& getDataEncoding() const { return m_dataEncoding; }
    void setDataEncoding(std::string encoding) { m_dataEncoding = std::move(encoding); }

private:
    std::string m_key;
    std::string m_data;
    std::string m_dataType;
    std::string m_dataEncoding;
};

// The kind of item the sources hand out; it carries the same key and data.
class BoundarySyncItem : public SyncItem {
public:
    using SyncItem::SyncItem;
};

}
