#pragma once

#include "platform/foundation/Environment.h"

#include <optional>
#include <string>

namespace daymark::test {

// Sets (or, given nothing, removes) an environment variable for the life
// of the scope and then puts back what was there before, so that a case
// leaves the process's environment as it found it for the next case.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
        : m_name(std::move(name))
        , m_previous(Environment::value(m_name))
    {
        Environment::set(m_name, value);
    }
    ~ScopedEnvironmentVariable() { Environment::set(m_name, m_previous); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}
