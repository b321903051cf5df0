#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <utility>
#include <vector>

namespace testsupport {

// Environment variables set or unset while alive; each comes back as it was
// before the first change, at the end or on restore().
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() { restore(); }

    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void set(const char *name, const QString &value)
    {
        save(name);
        qputenv(name, QFile::encodeName(value));
    }
    void unset(const char *name)
    {
        save(name);
        qunsetenv(name);
    }

    // The last change is undone first, so that a variable changed twice ends
    // as it was before both.
    void restore()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first);
            else
                qputenv(it->first, it->second);
        }
        m_saved.clear();
    }

private:
    void save(const char *name)
    {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    }

    std::vector<std::pair<const char *, QByteArray>> m_saved;
};

} // namespace testsupport
