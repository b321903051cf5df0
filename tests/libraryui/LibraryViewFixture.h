#pragma once

#include "controls/LocalGlobalResource.h"
#include "controls/UltraListShowItems.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/ListItems.h"
#include "library/MediaGroups.h"
#include "library/SongsManagerFixture.h"
#include "libraryui/LocalManagerWnd.h"
#include "libraryui/MediaBrowserPlusShow.h"
#include "libraryui/MediaShowPlusBase.h"
#include "libraryui/MediaShowResources.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QStringList>

#include <functional>

// The host list over a library the songs manager imported from MP3s made
// by ffmpeg and tagged by mutagen: folders "Pop" (Ann's "First": One, Two,
// the album with a cover), "Rock" (Bob's "Second": Three, and a file
// without tags), "Ten" (Cee's "Tens", ten songs) and "Mixed" (an MP3 and a
// FLAC). Song One is rated 7, Two 12; Three's song entry was deleted, its
// file kept. Playlist "Mix" holds Song 0, a song that is gone and Song 2.
class LibraryViewTest : public SongsManagerTest
{
protected:
    static constexpr int ViewWidth = 700;

    // A list view whose mouse handlers the tests call directly.
    class View : public TMdrMediaBrowserPlusShow
    {
    public:
        using TMdrMediaBrowserPlusShow::MouseDown;
        using TMdrMediaBrowserPlusShow::MouseUp;
        using TMdrMediaBrowserPlusShow::TMdrMediaBrowserPlusShow;
    };

    void SetUp() override
    {
        SongsManagerTest::SetUp();
        if (IsSkipped())
            return;
        CreateLocalGlobalResource();
        const QString music = "Music/";
        tagged(mp3(music + "Pop/one.mp3", "Ann", "First", "One"), "Ann", "First", "One", "Rock");
        tagged(mp3(music + "Pop/two.mp3", "Ann", "First", "Two"), "Ann", "First", "Two", "Rock");
        mp3(music + "Rock/three.mp3", "Bob", "Second", "Three");
        mp3(music + "Rock/untagged.mp3", "", "", "");
        for (int i = 0; i < 10; ++i)
            mp3(music + QString("Ten/t%1.mp3").arg(i), "Cee", "Tens", QString("Song %1").arg(i));
        mp3(music + "Mixed/tone.mp3", "Dee", "Formats", "Lame");
        flac(music + "Mixed/tone.flac", "Dee", "Formats", "Lossless");
        songs->ImportFolder(root + "Music");
        ASSERT_TRUE(settle());
        ASSERT_NE(songTitled("Song 9"), nullptr);
        ASSERT_NE(songTitled("Lossless"), nullptr);

        songs->SetSongRating(songTitled("One"), 7);
        songs->SetSongRating(songTitled("Two"), 12);
        QImage green(100, 100, QImage::Format_RGB32);
        green.fill(QColor(0, 200, 0));
        const QString cover = root + "Music/Pop/cover.png";
        ASSERT_TRUE(green.save(cover));
        songs->SetAlbumCover(albumNamed("First"), cover);
        albumNamed("First")->ReleaseDate = QDate(2004, 5, 1);

        TMdrPlaylistItems *mix = library()->GetPlaylists()->GetPlaylist(songs->CreatePlaylist("Mix"));
        ASSERT_NE(mix, nullptr);
        mix->AddSongs({songTitled("Song 0"), songTitled("Song 1"), songTitled("Song 2")});
        // The middle entry names a song the library no longer holds.
        mix->GetItem(1)->SongItem()->SetSongId(qint32(library()->MaxSongId) + 100);
        // The song entry goes, its file stays in the folder.
        center->LocalMan()->DeleteSongEntry(songTitled("Three")->SongId);
        ASSERT_EQ(songTitled("Three"), nullptr);

        res.SetWorkPath(QStringLiteral(KAVO_SOURCE_DIR "/data/Images/"));
        view = std::make_unique<View>(nullptr, root + "no/MediaShowFormats.ini");
        view->SetMediaManager(library());
        view->SetResource(&res);
        view->SetBounds(0, 0, ViewWidth, 600);
    }

    void TearDown() override
    {
        view.reset();
        SongsManagerTest::TearDown();
    }

    void tagged(const QString &path, const QString &artist, const QString &album, const QString &title,
                const QString &genre)
    {
        QJsonArray frames;
        for (const auto &[id, text] : {std::pair{"TPE1", artist}, {"TALB", album}, {"TIT2", title}, {"TCON", genre}})
            frames.append(QJsonObject{{"id", id}, {"text", text}});
        fixtures::mutagen("id3-write", path, {{"frames", frames}, {"version", 3}});
    }

    void show(quint8 mode)
    {
        view->SetShowMode(mode);
        view->RecalcLayout();
    }

    // Scrolls as near to content row top as the list goes; the offset.
    int scrollTo(int top)
    {
        view->SetVertOffset(top);
        return view->VertOffset();
    }

    QImage render()
    {
        QImage image;
        view->renderTo(image);
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // The messages of Qt's painters while step runs.
    static QStringList painterWarnings(const std::function<void()> &step)
    {
        static QStringList caught;
        caught.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
                if (message.contains(QLatin1String("QPainter")))
                    caught.append(message);
            });
        step();
        qInstallMessageHandler(previous);
        return caught;
    }

    // A click on a row of a list as the mouse makes it, the row scrolled
    // into view first.
    static void clickRow(TUltraListShowObject *list, int level, int parentIndex, int index,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        list->ScrollToItem(level, parentIndex, index, 1);
        TUltraRect rect;
        list->GetItemRect(level, parentIndex, index, rect);
        // Rectangles are in content coordinates.
        const QPointF at((rect.Left + rect.Right) / 2.0 - list->HorzOffset(), rect.Top + 4 - list->VertOffset());
        clickAt(list, at, modifiers);
    }

    // A left click on a widget at a point of it, as the mouse makes it.
    static void clickAt(QWidget *widget, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          modifiers);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            modifiers);
        QApplication::sendEvent(widget, &release);
    }

    TUltraRect rectOf(int level, int parentIndex, int index)
    {
        TUltraRect rect;
        view->GetItemRect(level, parentIndex, index, rect);
        return rect;
    }

    // The index of the group of the current view whose item passes test.

    int folderIndex(const QString &name)
    {
        TMdrAllDirectoryLinks *all = library()->GetDirectories();
        for (int g = 0; g < all->GetDirectoryCount(); ++g)
            if (all->GetDirectory(g)->DirTitle().endsWith(name)
                || all->GetDirectory(g)->DirTitle().endsWith(name + "/"))
                return g;
        return -1;
    }

    int albumIndex(const QString &name)
    {
        TMdrAllAlbumLinks *all = library()->GetAlbums();
        for (int g = 0; g < all->GetAlbumCount(); ++g)
            if (all->GetAlbum(g)->AlbumName() == name)
                return g;
        return -1;
    }

    int combinedIndex(const QString &name)
    {
        TMdrAllCombineAlbumLinks *all = library()->GetCombineAlbums();
        for (int g = 0; g < all->GetCombineAlbumCount(); ++g)
            if (all->GetCombineAlbum(g)->AlbumName() == name)
                return g;
        return -1;
    }

    // The row of group g whose song has this title; -1 when none.
    int rowOf(int g, const QString &title)
    {
        for (int i = 0; i < view->GetChildCount(0, -1, g); ++i)
            if (TMdrSongItem *song = view->GetShowPlus()->GetSongItem(1, g, i); song && song->Title() == title)
                return i;
        return -1;
    }

    // The library window over this songs manager, its views made and the
    // first one shown, at the size the tests lay it out in.
    std::unique_ptr<TfmLocalManager> makeLibraryWindow()
    {
        songs->Res = std::make_unique<TMdrMediaShowResource>();
        auto window = std::make_unique<TfmLocalManager>();
        window->resize(738, 457);
        window->CreateViews();
        window->BindSongsManager(songs.get());
        window->ShowInitialView();
        return window;
    }

    TMdrMediaShowResource res;
    std::unique_ptr<View> view;
};
