#pragma once

#include "platform/syncml/SyncManagerConfig.h"

#include <string>

namespace daymark::test {

// The account and device that tests and benches sync as, against a server
// on the loopback interface.
inline void setLoopbackAccount(SyncManagerConfig& config, const std::string& syncURL, const std::string& user,
    const std::string& password, const char* devID)
{
    AccessConfig access;
    access.setSyncURL(syncURL);
    access.setUsername(user);
    access.setPassword(password);
    access.setResponseTimeout(20);
    config.setAccessConfig(access);
    DeviceConfig device;
    device.setDevID(devID);
    config.setDeviceConfig(device);
}

// A two-way source of protobuf items sent in Base64, as the app's are.
inline void addBinarySource(SyncManagerConfig& config, const char* name)
{
    SyncSourceConfig source;
    source.setName(name);
    source.setURI(name);
    source.setType("text/protobuf");
    source.setEncoding("b64");
    source.setVersion("1.0");
    source.setSync("two-way");
    config.setSyncSourceConfig(source);
}

}
