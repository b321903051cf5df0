/*
 * Checks how the media format type turns a file extension or a song type into a player kind, a
 * play type and a stored extension. The first two tests go in through LookupExt, the third through
 * SetSongType, and each reads the result from the object's fields or getters. State left by an
 * earlier call matters: a failed lookup resets only part of the object, so the table test builds a
 * new one for each row.
 */
#include "MediaFixtures.h"
#include "RecordBytes.h"

#include "media/MediaFileFormat.h"

#include <gtest/gtest.h>

TEST(MediaFileFormat, LookupTable)
{
    // Matching ignores case and the leading dot, but storedExt is the spelling of the matched row,
    // not of the input: "mp3" gives ".MP3" and ".MNS" gives ".mns". The two unfound rows show what
    // a new object holds after a miss: mafMP3, kind 0, audio and an empty Ext.
    struct Case {
        const char *ext;
        bool found;
        TMdrSongType type;
        int playerKind;
        TMdrMediaPlayType playType;
        const char *storedExt;
    } cases[] = {
        {".MP3", true, mafMP3, 0, mptAudio, ".MP3"},
        {"mp3", true, mafMP3, 0, mptAudio, ".MP3"},
        {".Mp3", true, mafMP3, 0, mptAudio, ".MP3"},
        {".rmvb", true, mafRMVB, 2, mptVideo, ".RMVB"},
        {"WMA", true, mafWMA, 1, mptVideo, ".WMA"},
        {".flac", true, mafFLAC, 0, mptAudio, ".FLAC"},
        {".MNS", true, mafMNS, 1, mptAudio, ".mns"},
        {".ogg", true, mafOgg, 4, mptAudio, ".OGG"},
        {"swf", true, mafSWF, 3, mptVideo, ".swf"},
        {".mpeg", true, mafMPEG, 1, mptAudio, ".MPEG"},
        {".dat", true, mafDAT, 1, mptVideo, ".dat"},
        {".mpc", true, mafMPC, 0, mptAudio, ".MPC"},
        {".MPE", false, mafMP3, 0, mptAudio, ""},
        {".xyz", false, mafMP3, 0, mptAudio, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ext);
        TMdrMediaFileFormat format;
        format.LookupExt(QString::fromLatin1(c.ext));
        EXPECT_EQ(format.Found, c.found);
        EXPECT_EQ(format.SongType, c.type);
        EXPECT_EQ(format.PlayerKind, c.playerKind);
        EXPECT_EQ(format.PlayType, c.playType);
        EXPECT_EQ(format.Ext, QString::fromLatin1(c.storedExt));
    }
}

TEST(MediaFileFormat, FailedLookupKeepsEarlierKindAndExt)
{
    // A miss after a hit sets SongType back to mafMP3 while PlayerKind, PlayType and Ext stay
    // those of ".RM". Callers must test Found before they use the other fields.
    TMdrMediaFileFormat format;
    format.LookupExt(u".RM");
    format.LookupExt(u".nothing");
    EXPECT_FALSE(format.Found);
    EXPECT_EQ(format.SongType, mafMP3);
    EXPECT_EQ(format.PlayerKind, 2);
    EXPECT_EQ(format.Ext, QStringLiteral(".RM"));
    format.LookupExt(u"");
    EXPECT_FALSE(format.Found);
    EXPECT_EQ(format.PlayType, mptVideo);
}

TEST(MediaFileFormat, SetSongTypeNamesAndKinds)
{
    TMdrMediaFileFormat format;
    // SetSongType returns the player kind. The extension is not always the type's own name: mafMPE
    // gives ".MP3" although its type name is "MPE".
    EXPECT_EQ(format.SetSongType(mafMPE), 1);
    EXPECT_EQ(format.Ext, QStringLiteral(".MP3"));
    EXPECT_EQ(format.GetTypeName(), QStringLiteral("MPE"));
    format.SetSongType(mafMNS);
    EXPECT_EQ(format.GetTypeName(), QStringLiteral("NMS"));
    EXPECT_FALSE(format.Found);

    for (TMdrSongType t : {mafM3U, mafPLS, mafWPL}) {
        format.SetSongType(t);
        EXPECT_TRUE(format.IsPlaylist());
    }
    format.SetSongType(mafRMP);
    EXPECT_FALSE(format.IsPlaylist());
    EXPECT_EQ(format.GetPlayerKind(), 2);

    // Every row: kind and play type by the ordinal rules.
    const int kinds[MdrSongTypeCount] = {0, 1, 2, 2, 2, 1, 3, 0, 0, 0, 2, 4, 1, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                         2, 2, 2, 2, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    // kinds is indexed by the enum ordinal, so entry 11 (mafOgg) is 4 and entry 40 (mafRMVB) is 2.
    // A type added to the enum needs its entry at the same position.
    int videoRows = 0;
    for (int i = 0; i < MdrSongTypeCount; ++i) {
        format.SetSongType(static_cast<TMdrSongType>(i));
        EXPECT_EQ(format.GetPlayerKind(), kinds[i]) << i;
        videoRows += format.GetPlayType() ? 1 : 0;
    }
    EXPECT_EQ(videoRows, 11);
    // 60 lies beyond the 50 known ordinals and falls back to kind 0.
    EXPECT_EQ(TMdrMediaFileFormat::PlayerKindOf(60), 0);
}
