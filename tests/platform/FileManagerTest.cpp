// "Locate on disk" through the desktop's file manager (a stand-in on a
// dbus-daemon of the test's own) while the session bus hangs: the caller
// gets its answer (none, so that it opens the folder) within a moment at
// every try, and the file manager is asked again once the bus answers.

#include "platform/FileManager.h"

#include "EventLoopGaps.h"
#include "FakeFileManager.h"
#include "HungSessionBus.h"
#include "OwnProcess.h"
#include "PrivateSessionBus.h"
#include "QtApp.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>

using testsupport::BusHang;
using testsupport::BusHangCase;
using testsupport::check;
using testsupport::EventLoopGaps;
using testsupport::expectPassesInOwnProcess;
using testsupport::processEventsUntil;

namespace {

QString fileToLocate(const QTemporaryDir &folder, const QString &name)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    check(file.open(QIODevice::WriteOnly) && file.write("song") == 4, "the file to locate was made");
    return path;
}

// The user asks to locate the file a few times, from the event loop: the
// longest the loop went without a turn meanwhile, and how many of the tries
// the file manager was said to take.
struct Tries
{
    qint64 longestWait = -1;
    int taken = 0;
};

Tries locateFromTheWindow(const QString &path, int count)
{
    EventLoopGaps gaps;
    gaps.start();
    Tries tries;
    int tried = 0;
    QTimer user;
    user.setInterval(100);
    QObject::connect(&user, &QTimer::timeout, [&] {
        ++tried;
        tries.taken += platform::showItemsInFileManager({path}) ? 1 : 0;
    });
    user.start();
    processEventsUntil([&] { return tried >= count; }, 60000);
    user.stop();
    gaps.stop();
    if (tried >= count)
        tries.longestWait = gaps.longestWait();
    return tries;
}

void checkHeldNoLonger(const Tries &tries, const std::string &during)
{
    check(tries.longestWait >= 0, "the tries were made " + during);
    check(tries.longestWait < 1000, "the event loop turned at least once a second " + during + "; the longest wait was "
                                        + std::to_string(tries.longestWait) + " ms");
    check(tries.taken == 0, "no try was said to reach the file manager " + during);
}

// A file manager on a bus that answers: the file is shown.
void checkShown(FileManagerOnOwnBus &desktop, const QString &path, const std::string &when)
{
    desktop.manager.shown.clear();
    check(platform::showItemsInFileManager({path}), "the file manager was asked " + when);
    check(processEventsUntil([&] { return !desktop.manager.shown.isEmpty(); }),
          "the file manager got the file " + when);
    check(desktop.manager.shown == QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)},
          "the file manager got that file alone " + when);
}

void locateOnAHungBus(BusHang hang)
{
    testsupport::ensureQtApp();
    QTemporaryDir folder;
    const QString song = fileToLocate(folder, QStringLiteral("a song.mp3"));
    {
        testsupport::HungSessionBus bus(hang);
        check(bus.isReady(), "the hung bus was made");
        checkHeldNoLonger(locateFromTheWindow(song, 3), "while the bus hangs");
    }
    FileManagerOnOwnBus desktop;
    check(desktop.start(), "a bus with a file manager started");
    checkShown(desktop, song, "once a bus answers");
}

class LocateOnAHungBus : public ::testing::TestWithParam<BusHangCase>
{};

TEST_P(LocateOnAHungBus, AnswersWithinAMomentAtEveryTryAndAsksABusThatAnswersLater)
{
    if (testsupport::PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const BusHangCase &c = GetParam();
    expectPassesInOwnProcess(c.name, [&c] { locateOnAHungBus(c.hang); });
}

INSTANTIATE_TEST_SUITE_P(Buses, LocateOnAHungBus, ::testing::ValuesIn(testsupport::BusHangCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The file manager's bus daemon stops after a file was shown, and goes on:
// the tries meanwhile get their answer within a moment, and the one after
// shows the file again.
void locateWhileTheBusStops()
{
    testsupport::ensureQtApp();
    QTemporaryDir folder;
    const QString song = fileToLocate(folder, QStringLiteral("a song.mp3"));
    FileManagerOnOwnBus desktop;
    check(desktop.start(), "a bus with a file manager started");
    checkShown(desktop, song, "before the bus stops");
    desktop.bus.pause();
    checkHeldNoLonger(locateFromTheWindow(song, 3), "while the bus is stopped");
    desktop.bus.resume();
    checkShown(desktop, song, "once the bus goes on");
}

TEST(LocateWhileTheBusStops, AnswersWithinAMomentAndShowsTheFileOnceItGoesOn)
{
    if (testsupport::PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    expectPassesInOwnProcess("locate while the bus stops", locateWhileTheBusStops);
}

} // namespace
