/*
 * Keeps one song entry of the now-playing list in step with its keyword, the results stored for
 * that keyword, its lyric and its saved record. StartSearch asks for results in the background,
 * TakeSearchResults files them with the engine under the keyword, and the title code then turns
 * the result at SongLinkIndex into title, artist and file name. SelectLink moves on to another
 * result later. Results are looked up through the engine by keyword, so the keyword has to be set
 * before results are stored or counted, and a looked-up group has to be copied before the next
 * lookup. Without an engine, the entry still holds its fields but has no results and cannot search
 * for songs.
 */
#include "nowplaying/SimplePlaylistItem.h"

#include "foundation/UltraStream.h"
#include "foundation/UltraText.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/SongLinkItems.h"
#include "nowplaying/ItemSearch.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/CodePage.h"
#include "platform/MessageWindow.h"
#include "platform/Regional.h"
#include "web/SearchClient.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>

ULTRA_REGISTER_CLASS(TMdrSimplePlaylistItem)

namespace {

// Counts up from 1, so 0 is not handed out. The counter is atomic, so two threads creating entries
// at the same moment still get different numbers.
quint64 nextUid()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

QString normalizedKeyword(const QString &text)
{
    return TUltraText::NormalizeText(text, QLatin1Char(' '));
}

// An owner that is itself an entry passes on its own engine, which is how children of the
// container get theirs. A null owner, or one of another class, fails both casts and leaves the new
// entry without an engine.
TMdrSimplePlaylistManager *managerOf(TUltraComponent *owner)
{
    if (auto *manager = dynamic_cast<TMdrSimplePlaylistManager *>(owner))
        return manager;
    if (auto *container = dynamic_cast<TMdrSimplePlaylistItem *>(owner))
        return container->Man();
    return nullptr;
}

// Replaces the first two "%s" by first and second and "%%" by "%", as the
// share texts are written.
QString formatTwo(const QString &format, const QString &first, const QString &second)
{
    // One pass from left to right, so a "%" inside an inserted title or URL is not read as a
    // placeholder. With "A" and "B", "%s: %s 100%% %s" becomes "A: B 100% %s": the third "%s" is
    // copied as it stands, as is a "%" at the very end.
    QString text;
    int used = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('%')) {
                text += c;
                ++i;
                continue;
            }
            if (next == QLatin1Char('s') && used < 2) {
                text += used++ == 0 ? first : second;
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

} // namespace

// FMan is settled here from the owner and is not changed afterwards, so an entry cannot be moved
// to another engine by adding it elsewhere.
TMdrSimplePlaylistItem::TMdrSimplePlaylistItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FMan(managerOf(owner)), FUid(nextUid())
{
    ResetFields();
}

// The search stops with the entry.
TMdrSimplePlaylistItem::~TMdrSimplePlaylistItem() = default;

// Runs from the constructor and again at the start of LoadFromStream, so fields that an older
// record lacks end up with these defaults. The entry's engine, its Uid, its search and its lyric
// getters are left as they are.
void TMdrSimplePlaylistItem::ResetFields()
{
    ItemType = spitLocalFile;
    FileName.clear();
    FileLength = 0;
    Title.clear();
    Artist.clear();
    Album.clear();
    SongLength = 0;
    SongType = mafMP3;
    FState = pisReady;
    CacheDoing = false;
    DownloadCacheItem = nullptr;
    SongLinkIndex = -1;
    FKeyword.clear();
    LyricFileName.clear();
    RenameMode = pirmKeySongArtist;
    SubTargetFolder.clear();
    FAddTime = QDateTime();
    DeleteFully = false;
    AutoSearchEnabled = true;
    AutoSearchRetryCount = 2;
    ImageDoingIndex = -1;
    ImageDoingCount = 12;
    SongDataReaded = false;
    Bitrate = 0;
    VolumeLocked = false;
    LockVolume = 100;
    FSongLinkCount = -1;
}

void TMdrSimplePlaylistItem::SetState(TMdrSimplePlayItemState value)
{
    if (value != pisSearchCacheDoing)
        ImageDoingIndex = -1;
    FState = value;
}

// The order matters because lookups go by FKeyword. The old results must be fetched and copied
// while the old keyword is still in place, and stored only after the new one is set. The copy is
// needed because the fetched group belongs to the engine and is reused by the next lookup.
void TMdrSimplePlaylistItem::SetKeyword(const QString &value)
{
    // The results stay reachable under the new keyword; the old key stays.
    std::unique_ptr<TMdrSongSearchSongLinksGroupItem> copy;
    if (FMan && SongLinkCount() > 0) {
        if (const TMdrSongSearchSongLinksGroupItem *links = GetSongLinks()) {
            copy = std::make_unique<TMdrSongSearchSongLinksGroupItem>();
            copy->Assign(*links);
            if (TMdrSongSearchSongLinksGroupItem *first = copy->GetItem(0))
                first->LinkItem()->SearchKeyText = value;
        }
    }
    FKeyword = normalizedKeyword(value);
    // The cached count belonged to the old keyword; -1 makes the next SongLinkCount look it up
    // again.
    FSongLinkCount = -1;
    if (copy)
        FMan->AddSongLinksToEngines(this, copy.get());
}

QString TMdrSimplePlaylistItem::KeywordForSearch() const
{
    return FKeyword.isEmpty() ? Title : FKeyword;
}

// Writes the mutable field from a const method: the first call on an entry without a time fixes
// it, and later calls return the same value. Saving calls this too, so an entry that had no time
// gets one then.
QDateTime TMdrSimplePlaylistItem::AddTime() const
{
    if (!FAddTime.isValid())
        FAddTime = QDateTime::currentDateTime();
    return FAddTime;
}

// The count is cached because a lookup parses the stored group. The cache holds only while the
// engine's generation number equals the one noted at the lookup, so a generation change makes
// entries that share the keyword count afresh. ResetSongLinkCount forces the same for one entry.
int TMdrSimplePlaylistItem::SongLinkCount() const
{
    if (FKeyword.isEmpty() || !FMan)
        return 0;
    if (FSongLinkCount < 0 || FSongLinkGeneration != FMan->SongLinksGeneration()) {
        const TMdrSongSearchSongLinksGroupItem *links = FMan->FindSongLinks(this);
        FSongLinkCount = links ? links->Count() : 0;
        FSongLinkGeneration = FMan->SongLinksGeneration();
    }
    return FSongLinkCount;
}

TMdrSongSearchSongLinksGroupItem *TMdrSimplePlaylistItem::GetSongLinks() const
{
    return FMan ? FMan->FindSongLinks(this) : nullptr;
}

bool TMdrSimplePlaylistItem::LyricExists() const
{
    return !LyricFileName.isEmpty() && QFileInfo(LyricFileName).isFile();
}

// False also means that the data was read before or that there is no such file, so it is not a
// sign of a damaged file. SongDataReaded is set only after a successful read, so a failed attempt
// can be repeated.
bool TMdrSimplePlaylistItem::ReadSongData()
{
    if (SongDataReaded || FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return false;
    TMdrFormatsCore core;
    core.SetFileName(FileName);
    if (!core.Item() || !core.Item()->ReadFrameInfo())
        return false;
    Bitrate = core.Detail()->Frame()->BitRate;
    SongDataReaded = true;
    return true;
}

void TMdrSimplePlaylistItem::BeforeRemove()
{
    if (FMan)
        FMan->BeforeRemove(this);
}

// ---------------------------------------------------------------- lyrics

std::unique_ptr<TLyricQuickGetter> TMdrSimplePlaylistItem::NewLyricGetter() const
{
    auto getter = std::make_unique<TLyricQuickGetter>();
    // The engine's lyric folder is handed over only when the search URL was loaded; the getter is
    // returned in either case, so callers get an object and need no null check.
    if (getter->LoadSearchUrl() && FMan)
        getter->LyricDownloadFolder = FMan->LyricDownloadFolder;
    return getter;
}

TLyricQuickGetter *TMdrSimplePlaylistItem::PlayingLyricGetter()
{
    if (!FPlayingLyricGetter)
        FPlayingLyricGetter = NewLyricGetter();
    return FPlayingLyricGetter.get();
}

TLyricQuickGetter *TMdrSimplePlaylistItem::DownloadLyricGetter()
{
    if (!FDownloadLyricGetter)
        FDownloadLyricGetter = NewLyricGetter();
    return FDownloadLyricGetter.get();
}

// The old lyric name is cleared before the music file is set, so a name left from an earlier call
// cannot answer for this one. Both callers check the getter's lyric name straight afterwards.
QString TMdrSimplePlaylistItem::PrepareLyricGetter(TLyricQuickGetter *getter) const
{
    getter->SetLyricFileName(QString());
    const QString music = TMdrSimplePlaylistManager::IsFileMissing(this) ? GetRealTargetFileName() : FileName;
    getter->MusicFileName = music;
    return music;
}

// True means that a lyric file was found or that a search was started, not that a lyric has
// arrived; the outcome of a search comes later through the events. Without an engine the search
// still runs, but no events are attached here.
bool TMdrSimplePlaylistItem::SearchLyric(bool ForceDialog)
{
    TLyricQuickGetter *getter = PlayingLyricGetter();
    if (PrepareLyricGetter(getter).isEmpty())
        return false;
    if (TLyricQuickGetter::IsLyricFile(getter->LyricFileName())) {
        LyricFileName = getter->LyricFileName();
        if (FMan) {
            FMan->PostItemNotice(TMdrPlaylistMessage::LyricExist, this);
            FMan->FireDisplayPlayingLyric(this, false);
        }
        return true;
    }
    const QString keyword = KeywordForSearch();
    if (keyword.isEmpty())
        return false;
    if (FMan) {
        FMan->PostItemNotice(TMdrPlaylistMessage::StartSearchLyric, this);
        // The getter goes with the entry, so its events never outlive it;
        // they only post, and the engine reacts once they have returned.
        const auto notice = [this](TMdrPlaylistMessage message) {
            // Captures the entry pointer and the message by value, because the outer lambda is
            // gone by the time the getter calls this one.
            return [this, message](TLyricQuickGetter *) {
                if (FMan)
                    FMan->PostItemNotice(message, this);
            };
        };
        getter->OnLyricNotifyStartDownload = notice(TMdrPlaylistMessage::LyricFind);
        getter->OnLyricNotFound = notice(TMdrPlaylistMessage::LyricNotFound);
        getter->OnLyricDownloadDone = notice(TMdrPlaylistMessage::LyricDownloadDone);
        getter->OnLyricDownloadFailed = notice(TMdrPlaylistMessage::LyricDownloadFailed);
    }
    // Copied before each search rather than once when the getter is made, so a getter that is kept
    // for long follows later changes to the engine's settings.
    ApplyLyricSettings(getter);
    getter->DialogVisibleForced = ForceDialog;
    getter->Search(keyword);
    return true;
}

// Uses a getter of its own, so a lyric search after a download does not replace the handlers or
// the music file of the one that serves playback.
bool TMdrSimplePlaylistItem::DownloadLyric()
{
    TLyricQuickGetter *getter = DownloadLyricGetter();
    if (PrepareLyricGetter(getter).isEmpty())
        return false;
    if (TLyricQuickGetter::IsLyricFile(getter->LyricFileName())) {
        LyricFileName = getter->LyricFileName();
        return true;
    }
    const QString keyword = KeywordForSearch();
    if (keyword.isEmpty())
        return false;
    getter->OnLyricDownloadDone = [this](TLyricQuickGetter *) {
        if (FMan)
            FMan->DownloadLyricDone(this);
    };
    // These outcomes are left unreported, so a caller that got true may hear nothing more when no
    // lyric is found or its download fails.
    getter->OnLyricNotifyStartDownload = nullptr;
    getter->OnLyricNotFound = nullptr;
    getter->OnLyricDownloadFailed = nullptr;
    ApplyLyricSettings(getter);
    getter->DialogVisibleForced = false;
    getter->Search(keyword);
    return true;
}

// The name is forgotten even when the file could not be removed; only the return value tells the
// difference. The playing getter must forget it too, or it would go on naming the deleted file.
bool TMdrSimplePlaylistItem::DeleteLyricFile()
{
    const bool deleted = !LyricFileName.isEmpty() && QFileInfo(LyricFileName).isFile() && QFile::remove(LyricFileName);
    LyricFileName.clear();
    if (FPlayingLyricGetter)
        FPlayingLyricGetter->SetLyricFileName(QString());
    return deleted;
}

QString TMdrSimplePlaylistItem::GetRealTargetFileName() const
{
    return FMan ? FMan->GetRealTargetFileName(this) : QString();
}

void TMdrSimplePlaylistItem::ApplyLyricSettings(TLyricQuickGetter *Getter) const
{
    if (Getter && FMan)
        Getter->Settings()->Assign(*FMan->LyricGetSettings());
}

QString TMdrSimplePlaylistItem::GetShareText(const QString &format) const
{
    if (format.isEmpty() || !HasSongLinks())
        return QString();
    const TMdrSongSearchSongLinksGroupItem *links = GetSongLinks();
    if (!links)
        return QString();
    const int index = SongLinkIndex < 0 || SongLinkIndex > links->Count() ? 0 : SongLinkIndex;
    const TMdrSongSearchSongLinksGroupItem *result = links->GetItem(index);
    if (!result)
        return QString();
    const TMdrOnlineSongMultiUrlItem *url = result->LinkItem()->SongUrls()->GetItem(0);
    const QString untitled = FMan ? FMan->UntitledArtistName : QString();
    QString text = Title;
    // The artist is added only to a title that is not empty, and not when it is the engine's
    // placeholder. Title "A" and artist "B" give "A B"; with the placeholder as artist the text is
    // just "A".
    if (!Title.isEmpty() && !Artist.isEmpty() && Artist != untitled)
        text += QLatin1Char(' ') + Artist;
    return formatTwo(format, text, url ? url->Url : QString());
}

// ---------------------------------------------------------------- searching

TMdrSearchClient *TMdrSimplePlaylistItem::SearchClient() const
{
    return FSearch ? FSearch->Client() : nullptr;
}

// Needs an engine and does nothing without one. The notice names the entry by Uid and search
// number instead of a pointer, so it can be matched, or dropped, even if the entry is removed
// before the search ends.
void TMdrSimplePlaylistItem::StartSearch()
{
    if (!FMan)
        return;
    // The new client is made before the old one goes, so that the server
    // they share keeps running.
    auto search = std::make_unique<TMdrItemSearch>(FMan->MultiSearchClientList());
    StopSearch();
    FSearch = std::move(search);
    // A new search may give the entry another file, so the bit rate has to be read again.
    SongDataReaded = false;
    TMdrItemSearch::TEndNotice notice;
    notice.Window = FMan->PlaylistForm()->handle();
    notice.Message = FMan->MessageValue(TMdrPlaylistMessage::SearchClientDone);
    notice.EntryUid = FUid;
    notice.Number = FMan->NextSearchNumber();
    // Noted before Start, so an end notice posted at once already finds its number on the entry.
    FSearchNumber = notice.Number;
    FSearch->Start(KeywordForSearch(), FMan->SearchMimeType, notice);
}

// The number goes to 0 before the search is stopped, so an end notice posted meanwhile no longer
// matches. FSearch itself is kept, and SearchClient still answers with its client.
void TMdrSimplePlaylistItem::StopSearch()
{
    FSearchNumber = 0;
    if (FSearch)
        FSearch->Stop();
}

void TMdrSimplePlaylistItem::FinishSearch()
{
    if (FSearch)
        FSearch->Finish();
}

// ---------------------------------------------------------------- titles

QString TMdrSimplePlaylistItem::StripCountSuffix(const QString &title)
{
    // Counted as the ANSI bytes are, where "首" takes two.
    QByteArray bytes = platform::toAnsi(title);
    const QByteArray suffix = platform::toAnsi(u"首)");
    const qsizetype at = bytes.indexOf(suffix);
    if (at < 0)
        return title;
    QByteArray kept = bytes;
    for (qsizetype i = at; i >= 0; --i) {
        // kept gets shorter with each cut while i still counts in the full text, so positions past
        // its end must be skipped.
        if (i >= kept.size() || kept.at(i) != '(')
            continue;
        QByteArray cut = kept;
        cut.remove(i, at - i + suffix.size());
        cut = cut.trimmed();
        // A cut that would leave nothing is not taken, so a title that is only "(10首)" stays
        // whole.
        if (!cut.isEmpty())
            kept = cut;
    }
    // When nothing was cut, the title itself is returned rather than its converted form, since
    // characters outside the ANSI code page would not survive the way back.
    return kept == bytes ? title : platform::fromAnsi(kept);
}

int TMdrSimplePlaylistItem::BlankCount(const QString &text)
{
    return int(TUltraText::NormalizeText(text, QLatin1Char(' ')).count(QLatin1Char(' ')));
}

// Without a keyword, title and artist stay as they were and only the other fields change. The
// cases below differ in where the two names come from: the result itself, a keyword of one word
// with the result's artist, or the first two words of the keyword in the order RenameMode gives.
void TMdrSimplePlaylistItem::ApplyResultFields(TMdrSongType songType, const QString &songTitle, qint32 fileSize,
                                               const QString &album, const QString &artist)
{
    if (!FKeyword.isEmpty()) {
        const qsizetype blank = FKeyword.indexOf(QLatin1Char(' '));
        if (RenameMode == pirmNone) {
            Title = StripCountSuffix(songTitle);
            Artist = artist;
        } else if (blank < 0) {
            Title = StripCountSuffix(FKeyword);
            Artist = artist;
        } else {
            // The first two words; the second runs to the next blank.
            const QString first = FKeyword.left(blank);
            // For "moon river live", first is "moon", rest is "river live" and second is "river";
            // "live" is not used. With pirmKeySongArtist the title is "moon" and the artist
            // "river", otherwise the other way round.
            const QString rest = FKeyword.mid(blank + 1);
            const qsizetype next = rest.indexOf(QLatin1Char(' '));
            const QString second = next < 0 ? rest : rest.left(next);
            if (RenameMode == pirmKeySongArtist) {
                Title = StripCountSuffix(first);
                Artist = second;
            } else {
                Artist = first;
                Title = StripCountSuffix(second);
            }
        }
    }
    Album = album;
    SongType = songType;
    FileLength = fileSize;
    // A result brings no length, so the one of the previous file must not stay.
    SongLength = 0;
}

// The strings are passed by reference and lookups happen before and after they are read, so they
// must not point into the engine's scratch group; ApplyFirstLinkInfo passes them from a copy. When
// SongLinkIndex names no result, the entry turns online with an empty FileName.
void TMdrSimplePlaylistItem::ApplyLinkInfo(TMdrSongType songType, const QString &songTitle, qint32 fileSize,
                                           const QString &album, const QString &artist)
{
    if (SongLinkCount() <= 0)
        return;
    ApplyResultFields(songType, songTitle, fileSize, album, artist);
    ItemType = spitOnlineFile;
    const TMdrSongSearchSongLinksGroupItem *links = GetSongLinks();
    const TMdrSongSearchSongLinksGroupItem *result = links ? links->GetItem(SongLinkIndex) : nullptr;
    const TMdrOnlineSongMultiUrlItem *url = result ? result->LinkItem()->SongUrls()->GetItem(0) : nullptr;
    FileName = url ? url->Url : QString();
}

bool TMdrSimplePlaylistItem::CopyCurrentLinks(TMdrSongSearchSongLinksGroupItem &links) const
{
    // Every lookup reuses the engine's scratch group: a copy of our own.
    const TMdrSongSearchSongLinksGroupItem *found = GetSongLinks();
    // This range check is what lets callers use GetItem(SongLinkIndex) without a null test once
    // true is returned.
    if (!found || SongLinkIndex < 0 || SongLinkIndex >= found->Count())
        return false;
    links.Assign(*found);
    return true;
}

// Updates the descriptive fields only: ItemType and FileName are left alone, unlike in
// ApplyFirstLinkInfo. ChooseTitleFromLinks comes second so that its title and artist replace those
// from ApplyResultFields.
void TMdrSimplePlaylistItem::ApplyCurrentLink()
{
    TMdrSongSearchSongLinksGroupItem links;
    if (!CopyCurrentLinks(links))
        return;
    const TMdrOnlineSongLinkDataItem *link = links.GetItem(SongLinkIndex)->LinkItem();
    ApplyResultFields(link->SongType, link->SongTitle, link->SongFileSize, link->AlbumTitle, link->ArtistTitle);
    ChooseTitleFromLinks(links);
    if (FMan)
        FMan->Fire(FMan->OnRefreshView);
}

// Despite its name it applies result SongLinkIndex; TakeSearchResults sets that to 0 beforehand.
// It also ends the waiting: CacheDoing is cleared and the state becomes pisReady. If no such
// result exists, it returns false and changes nothing.
bool TMdrSimplePlaylistItem::ApplyFirstLinkInfo()
{
    TMdrSongSearchSongLinksGroupItem links;
    if (!CopyCurrentLinks(links))
        return false;
    const TMdrOnlineSongLinkDataItem *link = links.GetItem(SongLinkIndex)->LinkItem();
    CacheDoing = false;
    ApplyLinkInfo(link->SongType, link->SongTitle, link->SongFileSize, link->AlbumTitle, link->ArtistTitle);
    ChooseTitleFromLinks(links);
    SetState(pisReady);
    return true;
}

// The index is cleared first, so after a false return no result counts as chosen. CacheDoing must
// still be set, or the results are not taken over. They are stored before they are counted,
// because the count comes from the engine's store and not from the client.
bool TMdrSimplePlaylistItem::TakeSearchResults()
{
    SongLinkIndex = -1;
    TMdrSearchClient *client = SearchClient();
    if (!CacheDoing || !client || !FMan)
        return false;
    FMan->AddSongLinksToEngines(this, client->LinkResults());
    if (SongLinkCount() <= 0)
        return false;
    SongLinkIndex = 0;
    // The mark was about the earlier results; the new ones deserve a download attempt.
    CacheDownloadsTried = false;
    return ApplyFirstLinkInfo();
}

// A text counts as named when the upper-cased keyword contains it. A result with both title and
// artist named beats one without an artist, whatever their order. False does not mean that nothing
// changed: the last step may set title and artist and still return false.
bool TMdrSimplePlaylistItem::ChooseTitleFromLinks(const TMdrSongSearchSongLinksGroupItem &links)
{
    const QString keyword = FKeyword.toUpper();
    const int keywordBlanks = BlankCount(FKeyword);
    const auto named = [&keyword](const QString &text) { return !text.isEmpty() && keyword.contains(text.toUpper()); };
    const TMdrOnlineSongLinkDataItem *chosen = nullptr;
    bool withArtist = false;
    bool withoutArtist = false;
    // Runs from the last result to the first and overwrites chosen, so without an early stop the
    // match with the lowest index wins.
    for (int i = links.Count() - 1; i >= 0; --i) {
        const TMdrOnlineSongLinkDataItem *link = links.GetItem(i)->LinkItem();
        if (!link->ArtistTitle.isEmpty()) {
            if (!named(link->SongTitle) || !named(link->ArtistTitle))
                continue;
            withArtist = true;
            chosen = link;
            // The same number of blanks means that title and artist account for the whole keyword.
            // For "moon river", "moon" by "river" has one blank as well and ends the loop; for
            // "blue moon river" it is only remembered, since the keyword has two.
            if (BlankCount(link->SongTitle + QLatin1Char(' ') + link->ArtistTitle) == keywordBlanks)
                break;
        } else if (!withArtist && named(link->SongTitle)) {
            // Considered only while no result with an artist has matched, so chosen keeps pointing
            // to one with an artist once withArtist is set.
            withoutArtist = true;
            chosen = link;
        }
    }
    if (withArtist) {
        Title = chosen->SongTitle;
        Artist = chosen->ArtistTitle;
        return true;
    }
    // No result confirms an artist, so the whole keyword becomes the title and the engine's
    // placeholder the artist.
    if (withoutArtist) {
        Title = FKeyword;
        Artist = FMan ? FMan->UntitledArtistName : QString();
        return true;
    }
    // Keywords of one or two words keep what ApplyResultFields made of them. With three or more,
    // its split by words may cut a name apart, so the current result's own title and artist are
    // taken instead.
    if (keywordBlanks < 2 || SongLinkIndex < 0)
        return false;
    if (SongLinkIndex < links.Count()) {
        const TMdrOnlineSongLinkDataItem *link = links.GetItem(SongLinkIndex)->LinkItem();
        Title = link->SongTitle;
        Artist = link->ArtistTitle;
    }
    return false;
}

// With three results and SongLinkIndex 2, a negative index asks for 3: wrap turns that into 0, and
// without wrap the call returns false and changes nothing. From -1 the next one is 0. An index
// given outright is never wrapped; one beyond the end is refused.
bool TMdrSimplePlaylistItem::SelectLink(int index, bool wrap)
{
    const int count = SongLinkCount();
    if (count <= 0)
        return false;
    if (index < 0) {
        index = SongLinkIndex + 1;
        if (index >= count) {
            if (!wrap)
                return false;
            index = 0;
        }
    }
    if (index >= count)
        return false;
    SongLinkIndex = index;
    CacheDownloadsTried = false;
    ApplyCurrentLink();
    if (FMan) {
        if (DownloadCacheItem)
            FMan->ReleaseCacheOf(this);
        FMan->DeleteCacheFile(this);
    }
    // The pointer is not owned, so it is only dropped, and only after ReleaseCacheOf has run for
    // the entry.
    DownloadCacheItem = nullptr;
    return true;
}

TMdrSimplePlaylistItem *TMdrSimplePlaylistItem::AddNew()
{
    auto *entry = new TMdrSimplePlaylistItem(this);
    Add(entry);
    entry->FAddTime = QDateTime::currentDateTime();
    return entry;
}

// Sets no add time, unlike AddNew; the first call of AddTime fills it in.
TMdrSimplePlaylistItem *TMdrSimplePlaylistItem::InsertNew(int index)
{
    auto *entry = new TMdrSimplePlaylistItem(this);
    Insert(index, entry);
    return entry;
}

// Copies nothing from a source of another class. The Uid, the engine, the add time, SongLinkIndex
// and any running search stay the entry's own.
void TMdrSimplePlaylistItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrSimplePlaylistItem *>(&source);
    if (!other)
        return;
    ItemType = other->ItemType;
    FileName = other->FileName;
    FileLength = other->FileLength;
    Title = other->Title;
    Artist = other->Artist;
    Album = other->Album;
    SongLength = other->SongLength;
    SongType = other->SongType;
    SetState(other->FState);
    // Copied directly, as it is normalised already; SetKeyword would also copy the results of this
    // entry's old keyword to the new one.
    FKeyword = other->FKeyword;
    FSongLinkCount = -1;
    LyricFileName = other->LyricFileName;
    RenameMode = other->RenameMode;
    SubTargetFolder = other->SubTargetFolder;
    SongDataReaded = other->SongDataReaded;
    Bitrate = other->Bitrate;
    VolumeLocked = other->VolumeLocked;
    LockVolume = other->LockVolume;
}

// The new entry gets this object as owner, and with it the engine, but it is not added to the
// children here. Any other class name gives nullptr.
TUltraLinkObject *TMdrSimplePlaylistItem::CreateItemByClassName(QStringView className)
{
    if (className.compare(QLatin1StringView(StaticClassName()), Qt::CaseInsensitive) != 0)
        return nullptr;
    return new TMdrSimplePlaylistItem(this);
}

// Fields carry no names in the stream, so they must be read in exactly the order SaveToStream
// writes them, each behind the version that introduced it. A version outside 1 to RecordVersion
// leaves the defaults in place and goes straight on to the base part.
void TMdrSimplePlaylistItem::LoadFromStream(TUltraStream &stream)
{
    ResetFields();
    const qint32 version = stream.ReadInteger();
    // Older records carried the results inline.
    TMdrSongSearchSongLinksGroupItem inlineLinks;
    if (version >= 1 && version <= RecordVersion) {
        ItemType = MdrEnumFromOrdinal(stream.ReadInteger(), spitOnlineFile, spitLocalFile);
        FileName = stream.ReadString();
        FileLength = stream.ReadInteger();
        Title = stream.ReadString();
        Artist = stream.ReadString();
        Album = stream.ReadString();
        SongLength = static_cast<quint32>(stream.ReadInteger());
        SongType = MdrSongTypeFromOrdinal(stream.ReadInteger());
        if (version >= 2) {
            // A string list no version uses any more.
            const qint32 count = stream.ReadInteger();
            // Rejects a count that the remaining bytes cannot hold at four bytes per string,
            // before looping over it. The product is taken in 64 bits, since a count of
            // 1,000,000,000 times 4 would overflow 32.
            if (count < 0 || qint64(count) * 4 > stream.BytesLeft())
                stream.Fail();
            for (qint32 i = 0; i < count && !stream.Failed(); ++i)
                stream.ReadString();
        }
        if (version >= 3) {
            // Has to be read for current records too, although their group is empty; otherwise all
            // that follows would be read from the wrong position.
            inlineLinks.LoadFromStream(stream);
            SongLinkIndex = stream.ReadInteger();
        }
        if (version >= 4)
            FKeyword = stream.ReadString();
        if (version >= 5)
            LyricFileName = stream.ReadString();
        if (version >= 6)
            RenameMode = MdrEnumFromOrdinal(stream.ReadInteger(), pirmKeyArtistSong, pirmKeySongArtist);
        if (version >= 7) {
            // The date text; the previous version wrote the time after it,
            // which is still taken.
            const QString added = stream.ReadString();
            const QDate day = TUltraText::TextToDate(added);
            const QTime time = QTime::fromString(added.section(QLatin1Char(' '), 1).trimmed(),
                                                 QLatin1String(platform::regional::kLongTimeFormat));
            // A date without a readable time becomes midnight. An unreadable date leaves the time
            // unset, and AddTime then answers with the current time.
            FAddTime = day.isValid() ? QDateTime(day, time.isValid() ? time : QTime(0, 0)) : QDateTime();
        }
        if (version >= 8)
            SubTargetFolder = stream.ReadString();
        if (version >= 9) {
            SongDataReaded = stream.ReadBoolean();
            Bitrate = stream.ReadInteger();
        }
        if (version >= 10) {
            VolumeLocked = stream.ReadBoolean();
            LockVolume = stream.ReadInteger();
        }
    }
    // Version 3 records have results but no keyword of their own, so it is taken from the first
    // result. After a failed read the group may be incomplete and is not stored.
    if (inlineLinks.Count() > 0 && !stream.Failed()) {
        // The keyword comes first, so the results land under it.
        if (FKeyword.isEmpty())
            if (const TMdrSongSearchSongLinksGroupItem *first = inlineLinks.GetItem(0))
                FKeyword = normalizedKeyword(first->LinkItem()->SearchKeyText);
        if (FMan)
            FMan->AddSongLinksToEngines(this, &inlineLinks);
    }
    // Entries whose bit rate was not stored try to read it now, which opens the music file while
    // the list loads.
    if (!SongDataReaded)
        ReadSongData();
    TUltraItemObject::LoadFromStream(stream);
}

// Writes the newest layout in full, whatever version the entry was loaded from. A new field
// belongs after LockVolume and before the base part, together with a higher RecordVersion and a
// matching version check in LoadFromStream.
void TMdrSimplePlaylistItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(ItemType);
    stream.WriteString(FileName);
    stream.WriteInteger(FileLength);
    stream.WriteString(Title);
    stream.WriteString(Artist);
    stream.WriteString(Album);
    stream.WriteInteger(static_cast<qint32>(SongLength));
    stream.WriteInteger(SongType);
    // The reader takes this as a count, so 0 makes it read no strings.
    stream.WriteInteger(0); // the unused string list
    // The results live in the song-links store; the record keeps an empty group.
    TMdrSongSearchSongLinksGroupItem().SaveToStream(stream);
    stream.WriteInteger(SongLinkIndex);
    stream.WriteString(FKeyword);
    stream.WriteString(LyricFileName);
    stream.WriteInteger(RenameMode);
    // The date text alone, as every reader of the record expects it; the
    // time of day lives only as long as the entry in memory.
    stream.WriteString(TUltraText::DateToText(AddTime().date(), false));
    stream.WriteString(SubTargetFolder);
    stream.WriteBoolean(SongDataReaded);
    stream.WriteInteger(Bitrate);
    stream.WriteBoolean(VolumeLocked);
    stream.WriteInteger(LockVolume);
    TUltraItemObject::SaveToStream(stream);
}

// The base call comes first, so the list already holds the entry when the engine is told. The
// comparison with Items() keeps additions to any object other than the engine's container from
// being reported.
void TMdrSimplePlaylistItem::DoAdd(TUltraLinkObject *item)
{
    TUltraItemObject::DoAdd(item);
    if (FMan && FMan->Items() == this)
        FMan->ListChanged();
}

void TMdrSimplePlaylistItem::DoInsert(int index, TUltraLinkObject *item)
{
    TUltraItemObject::DoInsert(index, item);
    if (FMan && FMan->Items() == this)
        FMan->ListChanged();
}

// The engine is told to forget the entry before it hears that the list changed, so its handling of
// the change starts without the removed entry.
void TMdrSimplePlaylistItem::DoRemove(TUltraLinkObject *item)
{
    TUltraItemObject::DoRemove(item);
    if (FMan && FMan->Items() == this) {
        FMan->ForgetItem(dynamic_cast<TMdrSimplePlaylistItem *>(item));
        FMan->ListChanged();
    }
}
