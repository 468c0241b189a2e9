#pragma once

#include "platform/syncml/DMTClientConfig.h"

#include <string>

namespace daymark {

// The kit's tree-backed configuration plus the version of the kit last
// applied (kept in the root property "<context>_swv") and access to single
// properties of the root and of the source nodes.
class ClientConfig : public DMTClientConfig {
public:
    explicit ClientConfig(std::string rootContext);
    ~ClientConfig() override;

    bool read() override;
    bool save() override;

    virtual bool isValid() { return true; }
    virtual void setSourceOrder(const std::string& order);
    // Start-up and defaults belong to the application's configuration.
    virtual void initConfig() { }
    virtual bool setSourceProperty(const std::string& source, const std::string& key, const std::string& value);
    // Empty when the property is not there.
    virtual std::string getSourceProperty(const std::string& source, const std::string& key);
    virtual std::string readRootProperty(const std::string& key);
    virtual bool saveRootProperty(const std::string& key, const std::string& value);
    virtual void createDefaultConfig() { }
    virtual bool saveAccessCredentials();
    virtual bool saveLogLevel();
    // 0, or the system error number when the log folder is unusable.
    virtual int initLog();
    // Inserts or moves a name in the comma-separated "sourceOrder"; true
    // when the list changed.
    virtual bool addSourceVisible(const std::string& name, int index);

    // "<context>_swv".
    std::string kitVersionKey() const { return getRootContext() + "_swv"; }
    const std::string& kitVersion() const { return m_kitVersion; }

protected:
    // Prepares the folder and points the kit log at "<folder>/synclog.html";
    // the log keeps its previous place when the folder is unusable.
    static int pointLogAt(const std::string& folder);
    std::string sourceNodePath(const std::string& source) const;

    std::string m_kitVersion;
};

}
