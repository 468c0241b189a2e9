#include "platform/foundation/Device.h"

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/World.h"

namespace daymark {

UIDevice::UIDevice(World& world)
    : m_world(world)
{
}

UIDevice& UIDevice::currentDevice()
{
    return World::current().service<UIDevice>();
}

std::string UIDevice::uniqueIdentifier()
{
    std::lock_guard lock(m_mutex);
    if (!m_identifier.empty())
        return m_identifier;
    auto& defaults = m_world.service<NSUserDefaults>();
    auto stored = defaults.stringForKey(identifierKey);
    if (stored && isUUIDString(*stored)) {
        m_identifier = *stored;
        return m_identifier;
    }
    m_identifier = createUUIDString();
    defaults.setObject(m_identifier, identifierKey);
    defaults.synchronize();
    return m_identifier;
}

}
