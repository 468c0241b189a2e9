/*
 * Gives the device description typed getters and setters over the text-keyed properties of
 * ConfigProperties. The class adds no field of its own: text passes through unchanged, while flags
 * and numbers go through the base's bool and integer accessors. The getter and setter of a pair
 * must spell their key alike, or a value that was set is not found again. Changing a key in both
 * leaves values set under the old one unread.
 */
#pragma once

#include "platform/syncml/ConfigProperties.h"

namespace daymark {

// The device description sent to the server, and the client's own log
// level and object size limit.
class DeviceConfig : public ConfigProperties {
public:
    std::string getDevID() const { return getProperty("devID"); }
    void setDevID(std::string v) { setProperty("devID", std::move(v)); }
    std::string getMan() const { return getProperty("man"); }
    void setMan(std::string v) { setProperty("man", std::move(v)); }
    std::string getMod() const { return getProperty("mod"); }
    void setMod(std::string v) { setProperty("mod", std::move(v)); }
    std::string getDevType() const { return getProperty("devType"); }
    void setDevType(std::string v) { setProperty("devType", std::move(v)); }
    std::string getOem() const { return getProperty("oem"); }
    void setOem(std::string v) { setProperty("oem", std::move(v)); }
    std::string getFwv() const { return getProperty("fwv"); }
    void setFwv(std::string v) { setProperty("fwv", std::move(v)); }
    std::string getSwv() const { return getProperty("swv"); }
    void setSwv(std::string v) { setProperty("swv", std::move(v)); }
    std::string getHwv() const { return getProperty("hwv"); }
    void setHwv(std::string v) { setProperty("hwv", std::move(v)); }
    std::string getDsV() const { return getProperty("dsV"); }
    void setDsV(std::string v) { setProperty("dsV", std::move(v)); }
    std::string getDevInfHash() const { return getProperty("devInfHash"); }
    void setDevInfHash(std::string v) { setProperty("devInfHash", std::move(v)); }
    // Passes true as the fallback, unlike the two flags below, so a configuration that never set
    // this one reads as on.
    bool getUtc() const { return getBoolProperty("utc", true); }
    void setUtc(bool v) { setBoolProperty("utc", v); }
    bool getLoSupport() const { return getBoolProperty("loSupport"); }
    void setLoSupport(bool v) { setBoolProperty("loSupport", v); }
    bool getNocSupport() const { return getBoolProperty("nocSupport"); }
    void setNocSupport(bool v) { setBoolProperty("nocSupport", v); }
    // 0 error, 1 info, 2 debug.
    int getLogLevel() const { return static_cast<int>(getIntProperty("logLevel")); }
    // Stores the number as given, with no range check here; callers keep to the three levels
    // listed above.
    void setLogLevel(int v) { setIntProperty("logLevel", v); }
    // The fallback is 256 * 1024. The value stays 64 bits wide both ways, whereas the log level is
    // narrowed to int.
    std::int64_t getMaxObjSize() const { return getIntProperty("maxObjSize", 262144); }
    void setMaxObjSize(std::int64_t v) { setIntProperty("maxObjSize", v); }
    std::string getLastSyncURL() const { return getProperty("lastSyncURL"); }
    void setLastSyncURL(std::string v) { setProperty("lastSyncURL", std::move(v)); }
};

}
