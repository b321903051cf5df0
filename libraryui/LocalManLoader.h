#pragma once

#include "libraryui/LocalManagerWnd.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QWidget;
class TMdrMediaBrowserPlusShow;
class TMdrMediaCenter;
class TMdrMediaShowResource;
class TMdrSongItem;
class TMdrSongsManager;

// Owns a program's library objects (the media center and the songs
// manager, and through them the local manager and the library) and the
// library's window, starts loading the library and shuts it down.
//
// The window's view is laid out again at most every RelayoutInterval while
// the library grows.
class TfmLocalManLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr int RelayoutInterval = 3000; // ms

    // programPath: the folder of the library (AppPath when empty).
    explicit TfmLocalManLoader(QObject *owner = nullptr, const QString &programPath = QString());
    ~TfmLocalManLoader() override;

    TMdrMediaCenter *MediaCenter() const { return FMediaCenter.get(); }
    TMdrSongsManager *SongsManager() const { return FSongsManager.get(); }
    // The library window: owned here until a host takes it into a layout
    // (it then goes with its host).
    QWidget *LibraryWindow() const;
    // Shows panel and lays the library window into it, again when forced;
    // the window is then shown unless windowHidden. Nothing without a window.
    void ShowLibraryWindowIn(QWidget *panel, bool forced, bool windowHidden);
    TfmLocalManager *LocalManager() const { return FWindow; }
    TMdrMediaBrowserPlusShow *View() const;

    // The scan's found files reach the songs manager; the library loads.
    void StartLoad();
    // Stops the library's threads and saves it; false when the library
    // could not be saved (once more at a second call's answer).
    bool ShutDown();
    // The view laid out and painted anew now.
    void RelayoutView();
    // The options' scan settings handed to the scanner, then the library
    // window's scan wizard.
    void RescanComputer();
    // The library window's file import.
    void ImportFiles();

    // Appends the library songs of the view's selected rows to list, each
    // song once (rows without song are skipped); true when any was added.
    bool CollectSelectedSongs(QList<TMdrSongItem *> *list) const;
    // The loader whose view started a drag (QDropEvent::source()); null for
    // another source.
    static TfmLocalManLoader *OfView(const QObject *source);

private:
    void CreateLibraryObjects(const QString &programPath);
    void CreateLibraryWindow();
    // A layout now, or when RelayoutInterval has passed since the last.
    void RequestRelayout();

    std::unique_ptr<TMdrMediaCenter> FMediaCenter;
    std::unique_ptr<TMdrSongsManager> FSongsManager;
    QPointer<TfmLocalManager> FWindow;
    QString FProgramFolder; // holds the program's settings file
    QTimer FRelayoutTimer;
    QElapsedTimer FSinceRelayout;
    bool FShutDown = false;
    bool FSavedAtEnd = true;
};
