/*
 * Saves PLS playlists through the format handler and checks both the raw bytes on disk and what a
 * second handler reads back. The fixture gives each test its own temporary folder with one
 * list.pls in it; handler fills a writer with entries, and readBack loads the file through a new
 * object. The file's earlier content is an input too, because saving merges into it and takes its
 * encoding into account.
 */
#include "media/PlaylistFormat.h"

#include "platform/CodePage.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

class PlsSave : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with a missing
    // folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const char *name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    // A handler for list.pls holding the given entries; the handler takes
    // only the name of a file that exists.
    std::unique_ptr<TMdrPlaylistFormat> handler(const std::vector<std::pair<QString, QString>> &entries)
    {
        // The file is created only when missing. Content that a test wrote first, or that an
        // earlier save left, must survive until SavePls merges into it.
        if (!QFile::exists(path("list.pls"))) {
            EXPECT_TRUE(writeFile(path("list.pls"), ""));
        }
        auto pls = std::make_unique<TMdrPlaylistFormat>();
        pls->SongType = mafPLS;
        pls->SetFileName(path("list.pls"));
        // Lengths count up from 100, so each entry has its own: the first gets 100, the second
        // 101. An exchange of entries shows up in the read-back.
        qint32 length = 100;
        for (const auto &[file, title] : entries)
            pls->AddItem(file, title, length++);
        return pls;
    }

    // Plain copies of the values, since the handler that owns the items ends with readBack.
    struct Item
    {
        QString FileName;
        QString Title;
        qint32 Length;
    };

    // Reads with a new handler, so the result can come only from the file and not from the
    // writer's memory. The check is an EXPECT because gtest's ASSERT macros need a function that
    // returns void.
    std::vector<Item> readBack()
    {
        TMdrPlaylistFormat in;
        in.SongType = mafPLS;
        in.SetFileName(path("list.pls"));
        EXPECT_TRUE(in.ReadPlaylist());
        std::vector<Item> items;
        for (int i = 0; i < in.GetItemCount(); ++i)
            items.push_back({in.GetItem(i)->FileName, in.GetItem(i)->Title, in.GetItem(i)->Length});
        return items;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PlsSave, KeysTheFileHeldStay)
{
    // The old list has three kinds of content: keys that saving rewrites (File1, Title1,
    // NumberOfEntries), a comment and keys it must leave alone, and a whole foreign section.
    ASSERT_TRUE(writeFile(path("list.pls"), "; made by another player\r\n"
                                            "[playlist]\r\n"
                                            "File1=old.mp3\r\n"
                                            "Title1=Old\r\n"
                                            "NumberOfEntries=1\r\n"
                                            "Version=2\r\n"
                                            "X-Shuffle=1\r\n"
                                            "\r\n"
                                            "[player]\r\n"
                                            "Volume=80\r\n"));
    auto pls = handler({{path("a.mp3"), QStringLiteral("甲")}, {"/elsewhere/b.mp3", "B"}});
    ASSERT_TRUE(pls->SavePls());

    const QByteArray saved = readFile(path("list.pls"));
    for (const char *kept : {"; made by another player\r\n", "Version=2\r\n", "X-Shuffle=1\r\n",
                             "[player]\r\nVolume=80\r\n"})
        EXPECT_TRUE(saved.contains(kept)) << kept << "\n" << saved.toStdString();
    // The count goes from 1 to 2, and the first entry, which lies in the list's own folder, is
    // stored as the bare name a.mp3.
    EXPECT_TRUE(saved.contains("NumberOfEntries=2\r\n"));
    EXPECT_TRUE(saved.contains("File1=a.mp3\r\n"));
    // The file held only ASCII, so its bytes favour no encoding, and a title that has an ANSI form
    // is written in ANSI.
    EXPECT_TRUE(saved.contains("Title1=" + platform::toAnsi(QStringLiteral("甲")) + "\r\n"));
    EXPECT_TRUE(saved.contains("File2=/elsewhere/b.mp3\r\n"));

    const auto back = readBack();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].FileName, path("a.mp3"));
    EXPECT_EQ(back[0].Title, QStringLiteral("甲"));
    EXPECT_EQ(back[0].Length, 100);
    EXPECT_EQ(back[1].FileName, "/elsewhere/b.mp3");
    EXPECT_EQ(back[1].Length, 101);
}

TEST_F(PlsSave, OnlyNamesInThePlaylistsOwnFolderLoseTheirFolder)
{
    const QString own = path("a.mp3");
    const QString sub = path("sub/b.mp3");
    // The sibling folder's path begins with the same characters as the list's folder and differs
    // only by the added X. A prefix comparison that ignored the separator would cut this name
    // wrongly.
    const QString sibling = m_dir.path() + "X/c.mp3";
    auto pls = handler({{own, ""}, {sub, ""}, {sibling, ""}, {"http://host/d.mp3?id=4", ""}});
    ASSERT_TRUE(pls->SavePls());
    const QByteArray saved = readFile(path("list.pls"));
    EXPECT_TRUE(saved.contains("File1=a.mp3\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("File2=" + sub.toUtf8() + "\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("File3=" + sibling.toUtf8() + "\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("File4=http://host/d.mp3?id=4\r\n")) << saved.toStdString();

    // Reading must rebuild the full name from the shortened first entry and leave the path in the
    // subfolder, the sibling path and the URL unchanged.
    const auto back = readBack();
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].FileName, own);
    EXPECT_EQ(back[1].FileName, sub);
    EXPECT_EQ(back[2].FileName, sibling);
    EXPECT_EQ(back[3].FileName, "http://host/d.mp3?id=4");
}

TEST_F(PlsSave, TitlesWithoutAnAnsiFormSurvive)
{
    // A new list whose text has no GBK form is written in UTF-8, and a UTF-8
    // list stays UTF-8.
    const QString korean = QStringLiteral("노래");
    ASSERT_TRUE(handler({{path("a.mp3"), korean}})->SavePls());
    ASSERT_EQ(readBack().size(), 1u);
    EXPECT_EQ(readBack()[0].Title, korean);
    // list.pls now exists in UTF-8 from the first save, and handler does not empty it, so this
    // save meets a UTF-8 file.
    ASSERT_TRUE(handler({{path("a.mp3"), korean}, {path("b.mp3"), QStringLiteral("吻别")}})->SavePls());
    const auto back = readBack();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Title, korean);
    EXPECT_EQ(back[1].Title, QStringLiteral("吻别"));
}
