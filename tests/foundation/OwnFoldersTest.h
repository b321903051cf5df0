#pragma once

#include "foundation/AppPaths.h"

#include "ScopedEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A process whose folders all lie in one temporary folder of the test's own:
// AppPath in "home", the user's data in "xdg" and the shipped data in
// "shipped", none of them made yet. The environment comes back afterwards.
class OwnFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_environment.set("KAVO_HOME", folder("home"));
        m_environment.set("XDG_DATA_HOME", folder("xdg"));
        m_environment.set("KAVO_DATA_DIR", folder("shipped"));
        ClearAppPaths();
        InitAppPaths();
    }
    void TearDown() override
    {
        m_environment.restore();
        ClearAppPaths();
    }

    QString folder(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir m_dir;
    testsupport::ScopedEnvironment m_environment;
};
