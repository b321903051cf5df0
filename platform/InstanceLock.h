#pragma once

#include <QString>

// A named instance held by one process of the user at a time: a lock file in
// the local runtime folder, claimed with one atomic lock of the open file.
// The kernel drops the claim when the process ends in any way, so a killed
// holder leaves no stale lock behind.
namespace platform {

class InstanceLock
{
public:
    // suffix tells kinds of names apart in the runtime folder (the lock of a
    // message endpoint uses its own).
    explicit InstanceLock(QString name, QString suffix = QStringLiteral(".lock"));
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    const QString &name() const { return m_name; }

    // Claims the name for this object. True when it is now held here (also
    // when it already was); False when another holder has it or the runtime
    // folder is unusable.
    bool claim();

    // Gives the claim up.
    void release();

    bool isHeld() const { return m_fd >= 0; }

    // True when some other holder (this or another process) has the name.
    static bool isClaimedElsewhere(const QString &name, const QString &suffix = QStringLiteral(".lock"));

private:
    QString m_name;
    QString m_suffix;
    int m_fd = -1;
};

} // namespace platform
