#pragma once

#include "ShellTestHome.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QAction;
class QWidget;
class TfmDownloadCenter;
class TfmZa3DerIrav;
class TMdrSimplePlaylistManager;

namespace shell_test {

// kavo's main window, made but not started, over its real play centre and
// download centre in a temporary home: the null sound output, no target-
// folder page, no lyric search, no play at start, the list's downloads off.
// The tray balloons it shows are kept.
class MainWindowFixture : public ::testing::Test
{
protected:
    struct Balloon
    {
        QString title;
        QString text;
        int seconds = 0;
        int icon = 0;
    };

    void SetUp() override;
    void TearDown() override;
    // The window ended and made again over the same home, as the next start
    // of the program finds it.
    void restartWindow();

    TMdrSimplePlaylistManager &engine() const;
    TfmDownloadCenter &centre() const;
    QStringList balloonTexts() const;
    // The now-playing entries as "keyword@sub-folder", sorted: an entry
    // whose search finds nothing moves to the end of the list, so the list's
    // order is not the order they came in.
    QStringList sortedEntries() const;
    // Offers the modal widget shown, every 50 ms, until answer takes it (it
    // answers false while the wrong one or none shows). Timed on the
    // fixture's own object, which goes first in the teardown: an answer left
    // waiting refers to the test's locals, and the window's end serves events.
    void answerModal(std::function<bool(QWidget *)> answer);

    ShellHome home;
    QList<Balloon> balloons;
    std::unique_ptr<TfmZa3DerIrav> window;
    QString ownCommandLine;
    std::unique_ptr<QObject> answering = std::make_unique<QObject>();
};

// Ends the window's program as "Exit to System" does, unasked.
void quitWithoutQuestion(TfmZa3DerIrav &window);

// The item of the window's language menu that chooses Chinese, or the one
// that chooses English; null when the menu has none.
QAction *languageAction(const TfmZa3DerIrav &window, bool chinese);

} // namespace shell_test
