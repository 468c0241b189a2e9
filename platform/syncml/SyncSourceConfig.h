#pragma once

#include "platform/syncml/ConfigProperties.h"

namespace daymark {

// The settings of one sync source: its name and server URI, content type
// and encoding, the sync mode and the last anchor. Other properties (a
// stored status, the last error) travel with it through the tree.
class SyncSourceConfig : public ConfigProperties {
public:
    std::string getName() const { return getProperty("name"); }
    void setName(std::string v) { setProperty("name", std::move(v)); }
    std::string getURI() const { return getProperty("uri"); }
    void setURI(std::string v) { setProperty("uri", std::move(v)); }
    std::string getSync() const { return getProperty("sync"); }
    void setSync(std::string v) { setProperty("sync", std::move(v)); }
    std::string getSyncModes() const { return getProperty("syncModes"); }
    void setSyncModes(std::string v) { setProperty("syncModes", std::move(v)); }
    std::int64_t getLast() const { return getIntProperty("last"); }
    void setLast(std::int64_t v) { setIntProperty("last", v); }
    std::string getEncryption() const { return getProperty("encryption"); }
    void setEncryption(std::string v) { setProperty("encryption", std::move(v)); }
    std::string getEncoding() const { return getProperty("encoding"); }
    void setEncoding(std::string v) { setProperty("encoding", std::move(v)); }
    std::string getType() const { return getProperty("type"); }
    void setType(std::string v) { setProperty("type", std::move(v)); }
    std::string getSupportedTypes() const { return getProperty("supportedTypes"); }
    void setSupportedTypes(std::string v) { setProperty("supportedTypes", std::move(v)); }
    std::string getVersion() const { return getProperty("version"); }
    void setVersion(std::string v) { setProperty("version", std::move(v)); }
    bool isEnabled() const { return getBoolProperty("enabled", true); }
    void setEnabled(bool v) { setBoolProperty("enabled", v); }
    // Set while a session of the source runs and cleared when it completes
    // (the sync stores both at once, see storeSessionState): a session
    // broken off leaves it set, and the server may have kept part of it
    // without the mappings, so the next sync asks for a slow sync.
    bool getSessionOpen() const { return getBoolProperty("sessionOpen"); }
    void setSessionOpen(bool v) { setBoolProperty("sessionOpen", v); }
    int getLastError() const { return static_cast<int>(getIntProperty("lastError")); }
    void setLastError(int v) { setIntProperty("lastError", v); }
};

}
