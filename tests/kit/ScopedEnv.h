#pragma once

// An environment variable set (or unset) for the life of a test's object,
// and put back as it was afterwards.

#include <cstdlib>
#include <optional>
#include <string>

#include "KitPlatform.h"

namespace vantrel::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* previous = std::getenv(name)) m_previous = previous;
        Set(value);
    }
    ~ScopedEnv() { Set(m_previous); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const std::optional<std::string>& value) const { SetVariable(m_name, value); }
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace vantrel::test
