/*
 * Gives typed accessors to connection settings that the ConfigProperties base holds under string
 * keys. The class adds no fields of its own, so a getter and its setter meet only through the key
 * they both spell out, and the two must be changed together. Some getters carry a fallback value,
 * which lives in the getter and is not written to the properties by reading it.
 */
#pragma once

#include "platform/syncml/ConfigProperties.h"

namespace daymark {

// How the client reaches and authenticates with the server. Copied by
// value into and out of a configuration.
class AccessConfig : public ConfigProperties {
public:
    std::string getUsername() const { return getProperty("username"); }
    // The string setters take their argument by value and move it on, so a temporary passed in is
    // not copied on the way.
    void setUsername(std::string v) { setProperty("username", std::move(v)); }
    std::string getPassword() const { return getProperty("password"); }
    void setPassword(std::string v) { setProperty("password", std::move(v)); }
    std::string getServerID() const { return getProperty("serverID"); }
    void setServerID(std::string v) { setProperty("serverID", std::move(v)); }
    std::string getServerPWD() const { return getProperty("serverPWD"); }
    void setServerPWD(std::string v) { setProperty("serverPWD", std::move(v)); }
    std::string getServerNonce() const { return getProperty("serverNonce"); }
    void setServerNonce(std::string v) { setProperty("serverNonce", std::move(v)); }
    std::string getClientNonce() const { return getProperty("clientNonce"); }
    void setClientNonce(std::string v) { setProperty("clientNonce", std::move(v)); }
    std::string getClientAuthType() const { return getProperty("clientAuthType"); }
    void setClientAuthType(std::string v) { setProperty("clientAuthType", std::move(v)); }
    std::string getServerAuthType() const { return getProperty("serverAuthType"); }
    void setServerAuthType(std::string v) { setProperty("serverAuthType", std::move(v)); }
    // The key is "isServerAuthRequired", which differs from the accessor's name; code that reads
    // the properties by key must use that spelling.
    bool getServerAuthRequired() const { return getBoolProperty("isServerAuthRequired"); }
    void setServerAuthRequired(bool v) { setBoolProperty("isServerAuthRequired", v); }

    // The key is spelled "syncUrl", not "syncURL" as in the accessor.
    std::string getSyncURL() const { return getProperty("syncUrl"); }
    void setSyncURL(std::string v) { setProperty("syncUrl", std::move(v)); }
    bool getUseProxy() const { return getBoolProperty("useProxy"); }
    void setUseProxy(bool v) { setBoolProperty("useProxy", v); }
    std::string getProxyHost() const { return getProperty("proxyHost"); }
    void setProxyHost(std::string v) { setProperty("proxyHost", std::move(v)); }
    // Gives 8080 when no port is set. The value is narrowed to int and not checked against the
    // range of valid ports here.
    int getProxyPort() const { return static_cast<int>(getIntProperty("proxyPort", 8080)); }
    void setProxyPort(int v) { setIntProperty("proxyPort", v); }
    std::string getProxyUsername() const { return getProperty("proxyUsername"); }
    void setProxyUsername(std::string v) { setProperty("proxyUsername", std::move(v)); }
    std::string getProxyPassword() const { return getProperty("proxyPassword"); }
    void setProxyPassword(std::string v) { setProperty("proxyPassword", std::move(v)); }
    // The fallback is true, so the check is on until a configuration turns it off.
    bool getCheckConn() const { return getBoolProperty("checkConn", true); }
    void setCheckConn(bool v) { setBoolProperty("checkConn", v); }
    // Seconds; 0 waits as long as the transport allows.
    int getResponseTimeout() const { return static_cast<int>(getIntProperty("responseTimeout")); }
    void setResponseTimeout(int v) { setIntProperty("responseTimeout", v); }
    // Falls back to 4096; a stored value is passed on without a check for zero or negative sizes,
    // so a caller that allocates by it must do its own.
    int getReadBufferSize() const { return static_cast<int>(getIntProperty("readBufferSize", 4096)); }
    void setReadBufferSize(int v) { setIntProperty("readBufferSize", v); }
    std::string getUserAgent() const { return getProperty("userAgent"); }
    void setUserAgent(std::string v) { setProperty("userAgent", std::move(v)); }
    // Bodies are sent gzip-compressed unless a configuration says otherwise.
    bool getCompression() const { return getBoolProperty("enableCompression", true); }
    // Stored under "enableCompression"; false has to be stored explicitly, since an absent key
    // reads as true.
    void setCompression(bool v) { setBoolProperty("enableCompression", v); }

    // A plain number as far as this class goes: it is neither checked nor translated here.
    int getFirstTimeSyncMode() const { return static_cast<int>(getIntProperty("firstTimeSyncMode")); }
    void setFirstTimeSyncMode(int v) { setIntProperty("firstTimeSyncMode", v); }
    // The fallback 262144 is 256 * 1024. Unlike the int getters this one returns the full 64-bit
    // value without a cast.
    std::int64_t getMaxMsgSize() const { return getIntProperty("maxMsgSize", 262144); }
    void setMaxMsgSize(std::int64_t v) { setIntProperty("maxMsgSize", v); }
    // The begin and end values stay 64-bit throughout, so numbers above 2147483647 survive. Each
    // is stored on its own, and nothing here requires begin to be below end.
    std::int64_t getBegin() const { return getIntProperty("begin"); }
    void setBegin(std::int64_t v) { setIntProperty("begin", v); }
    std::int64_t getEnd() const { return getIntProperty("end"); }
    void setEnd(std::int64_t v) { setIntProperty("end", v); }
};

}
