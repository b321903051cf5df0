/*
 * Fills export albums with texts, song keywords and a cover photo scanned from web pages, keeps
 * presets and a history of album addresses in ini files, and copies an album into an artist set.
 * TMdrZhangMenExpert runs a page scan on a worker thread over a Job with its own album and
 * scanner, then Finish copies the result back through Synchronize and reports it later from the
 * event loop. TMdrMusicSiteImportItem instead collects hits straight into its own album, through
 * handlers that ScanData binds on first use. In the history the presets come first and user
 * entries follow, an order that adding, loading and saving all rely on.
 */
#include "artistsets/MusicExporter.h"

#include "artistsets/MelvaneItems.h"
#include "foundation/HttpGet.h"
#include "foundation/ImageFileKind.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraText.h"
#include "foundation/UltraThread.h"
#include "foundation/UltraWebUtils.h"
#include "web/WebScanData.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>

ULTRA_REGISTER_CLASS(TMdrMusicExportAlbum)
ULTRA_REGISTER_CLASS(TMdrZhangMenExpert)
ULTRA_REGISTER_CLASS(TMdrMusicExportPresetAlbum)
ULTRA_REGISTER_CLASS(TMdrMusicExportAlbumHistoryItem)
ULTRA_REGISTER_CLASS(TMdrMusicSiteImportItem)
ULTRA_REGISTER_CLASS(TMdrMusicSiteImporter)

namespace {

bool isWebAddress(const QString &Url)
{
    // Text without a scheme, such as a bare path, gives an empty scheme and so counts as no web
    // address.
    const QString scheme = QUrl(Url).scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// The reader's format: the picture's own type, else the address's extension.
QByteArray photoFormat(const QByteArray &Bytes, const QString &Url)
{
    // mid(1) drops the leading dot, so ".png" becomes "PNG". An empty extension stays empty, and
    // DownloadPhoto then passes a null format, which lets Qt probe the data itself.
    return ImageFileExtOf(Bytes, QUrl(Url).path()).mid(1).toUpper().toLatin1();
}

// A list as text: lines joined by CR LF; reading takes any line break.
QString joinLines(const QStringList &Lines)
{
    return Lines.join(QStringLiteral("\r\n"));
}

QStringList splitLines(const QString &Text)
{
    if (Text.isEmpty())
        return {};
    // CR LF must be replaced before the lone CR, or each pair would count as two breaks. One
    // closing break is dropped so that it adds no empty entry: "a", CR LF, "b", CR LF gives two
    // lines, a and b. Empty text gives an empty list, where split would give one empty line.
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

template <typename T> T *appendListEntry(T &Container)
{
    // The container is both the owner and the list that holds the entry, so the caller must not
    // delete the returned pointer.
    auto *entry = new T(&Container);
    Container.Add(entry);
    return entry;
}

template <typename T> TUltraLinkObject *createListEntry(T *Container, QStringView ClassName)
{
    // Only the container's own class is accepted, in any case of letters. The new entry is owned
    // by the container but not yet added to its list; that is left to the caller.
    return ClassName.compare(QLatin1StringView(T::StaticClassName()), Qt::CaseInsensitive) == 0 ? new T(Container)
                                                                                                : nullptr;
}

// Routes the hits of one scan into Album.
void bindScanner(TUltraWebScanData &Scanner, TMdrMusicExportAlbum &Album, const QString &Root, bool &Completed)
{
    // Each hit is matched by the title of its scan item in any case of letters, and unknown titles
    // are passed over. Album is held by reference, so it must outlive the binding; Root is a copy.
    Scanner.OnScanData = [&Album, Root](TUltraWebScanData *Sender) {
        const QString title = Sender->ScanItem() ? Sender->ScanItem()->Title : QString();
        const QString &text = Sender->ScanResult();
        auto is = [&title](const char *Name) {
            return title.compare(QLatin1StringView(Name), Qt::CaseInsensitive) == 0;
        };
        if (is("AlbumPhotoUrl")) {
            Album.AlbumPhotoUrl = TMdrZhangMenExpert::ResolvePhotoUrl(text, Root);
            // The photo is fetched within the hit, so the scan waits for the download on whichever
            // thread runs it.
            if (!Album.AlbumPhotoUrl.isEmpty())
                Album.DownloadPhoto();
        } else if (is("AlbumTitle")) {
            Album.AlbumTitle = TUltraText::NormalizeText(text, u' ');
        } else if (is("AlbumAuthorUrl")) {
            Album.AuthorUrl = text;
        } else if (is("AlbumAuthorName")) {
            Album.AuthorName = TUltraText::NormalizeText(text, u' ');
        } else if (is("AlbumTags")) {
            Album.Tags = text;
        } else if (is("AlbumIntro")) {
            Album.AlbumIntro = text;
        } else if (is("SongKeyword")) {
            Album.SongKeywords.append(TMdrZhangMenExpert::NormalizeKeyword(text));
        }
    };
    Scanner.OnScanComplete = [&Completed](TUltraWebScanData *) { Completed = true; };
    // An error leaves Completed as it was, and that is how runScan learns that the scan did not
    // get through.
    Scanner.OnScanError = [](TUltraWebScanData *) {};
}

bool loadRules(TUltraWebScanData &Scanner, const QString &RulesFile)
{
    if (RulesFile.isEmpty() || !QFileInfo(RulesFile).isFile())
        return false;
    TUltraRegIniFile ini;
    ini.SetPath(RulesFile);
    return Scanner.LoadTemplate(&ini, QStringLiteral("AlbumScanFields"));
}

// Runs one scan into Album; true when it completed.
bool runScan(TUltraWebScanData &Scanner, TMdrMusicExportAlbum &Album, const QString &Root, const QString &Url,
             const QString &Html)
{
    // Hits append keywords, so those of an earlier scan must go first. AlbumUrl is set only after
    // completion, so a scan that failed leaves it empty, while texts already found stay in the
    // album.
    Album.SongKeywords.clear();
    Album.AlbumUrl.clear();
    bool completed = false;
    bindScanner(Scanner, Album, Root, completed);
    Scanner.SetURL(Url);
    Scanner.HtmlResult = Html;
    Scanner.Execute();
    // The handlers refer to Album and to the local completed flag. The scanner may live on after
    // this call, as FScanner does, so they must be unbound before returning.
    Scanner.OnScanData = Scanner.OnScanComplete = Scanner.OnScanError = nullptr;
    if (completed)
        Album.AlbumUrl = Url;
    return completed;
}

} // namespace

// ---------------------------------------------------------------- album

TMdrMusicExportAlbum::TMdrMusicExportAlbum(TUltraComponent *owner)
    : TUltraItemObject(owner)
{}

void TMdrMusicExportAlbum::ResetFields()
{
    AlbumPhotoUrl.clear();
    AlbumTitle.clear();
    AlbumUrl.clear();
    AuthorName.clear();
    AuthorUrl.clear();
    Tags.clear();
    Rate = 0;
    AlbumIntro.clear();
    SongKeywords.clear();
    SongTitles.clear();
}

void TMdrMusicExportAlbum::Assign(const TUltraComponent &Source)
{
    const auto *other = dynamic_cast<const TMdrMusicExportAlbum *>(&Source);
    if (!other || other == this)
        return;
    // Copies the album's own fields, the decoded photo included; entries of the base class are
    // left alone.
    AlbumPhotoUrl = other->AlbumPhotoUrl;
    AlbumTitle = other->AlbumTitle;
    AlbumUrl = other->AlbumUrl;
    AuthorName = other->AuthorName;
    AuthorUrl = other->AuthorUrl;
    Tags = other->Tags;
    Rate = other->Rate;
    AlbumIntro = other->AlbumIntro;
    SongKeywords = other->SongKeywords;
    AlbumPhotoImage = other->AlbumPhotoImage;
    SongTitles = other->SongTitles;
}

void TMdrMusicExportAlbum::LoadFromStream(TUltraStream &Stream)
{
    // The leading 1 announces the field block, whose order must match SaveToStream exactly. With
    // another number the fields keep their values and reading goes on with the base part.
    if (Stream.ReadInteger() == 1) {
        AlbumPhotoUrl = Stream.ReadString();
        AlbumTitle = Stream.ReadString();
        AlbumUrl = Stream.ReadString();
        AuthorName = Stream.ReadString();
        AuthorUrl = Stream.ReadString();
        Tags = Stream.ReadString();
        Rate = Stream.ReadInteger();
        AlbumIntro = Stream.ReadString();
        SongKeywords = splitLines(Stream.ReadString());
        Stream.ReadBitmap32(&AlbumPhotoImage);
        SongTitles = splitLines(Stream.ReadString());
    }
    TUltraItemObject::LoadFromStream(Stream);
}

void TMdrMusicExportAlbum::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(1);
    Stream.WriteString(AlbumPhotoUrl);
    Stream.WriteString(AlbumTitle);
    Stream.WriteString(AlbumUrl);
    Stream.WriteString(AuthorName);
    Stream.WriteString(AuthorUrl);
    Stream.WriteString(Tags);
    Stream.WriteInteger(Rate);
    Stream.WriteString(AlbumIntro);
    Stream.WriteString(joinLines(SongKeywords));
    Stream.WriteBitmap32(&AlbumPhotoImage);
    Stream.WriteString(joinLines(SongTitles));
    TUltraItemObject::SaveToStream(Stream);
}

bool TMdrMusicExportAlbum::DownloadPhoto(int TimeoutMs)
{
    // Cleared first, so that each failure below leaves no photo rather than the one of an earlier
    // address.
    AlbumPhotoImage = QImage();
    // Only the web: a page must not make us read local files.
    if (AlbumPhotoUrl.isEmpty() || !isWebAddress(AlbumPhotoUrl))
        return false;
    // The buffer writes straight into bytes, so after the download the array holds the whole
    // answer and needs no reading back.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    if (!HttpGetToStream(AlbumPhotoUrl, &buffer, TimeoutMs))
        return false;
    QImage photo;
    const QByteArray format = photoFormat(bytes, AlbumPhotoUrl);
    if (!photo.loadFromData(bytes, format.isEmpty() ? nullptr : format.constData()))
        return false;
    AlbumPhotoImage = photo;
    return true;
}

// ---------------------------------------------------------------- importer

struct TMdrZhangMenExpert::Job
{
    // What the worker touches during a scan: its own album and scanner, held by a shared pointer,
    // so FAlbumItem and FScanner stay free for the GUI thread until Finish.
    TMdrMusicExportAlbum Album;
    TUltraWebScanData Scanner;
};

TMdrZhangMenExpert::TMdrZhangMenExpert(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FAlbumItem(new TMdrMusicExportAlbum(this))
    , FScanner(std::make_unique<TUltraWebScanData>())
    , FContext(std::make_unique<QObject>())
{}

TMdrZhangMenExpert::~TMdrZhangMenExpert()
{
    StopThread();
}

void TMdrZhangMenExpert::StopThread()
{
    // The flag is raised before waiting for the thread, so that a scan in progress learns of the
    // stop through its cancel scope. Resetting FCancel at the end lets ScanAlbumPage accept a new
    // scan.
    if (FCancel)
        FCancel->store(true);
    TerminateAndFreeThread(FThread);
    delete FTimeout;
    FTimeout = nullptr;
    FCancel.reset();
}

void TMdrZhangMenExpert::SetZhangMenHomeUrl(const QString &Url)
{
    ZhangMenHomeUrl = Url;
    // The root keeps the scheme, host and port but has no closing slash; ResolvePhotoUrl counts on
    // that and puts the slash in itself. An address that is not http or https, or that has no
    // host, leaves the root empty, so relative photo paths can't be resolved.
    const QUrl home(Url.trimmed());
    FRootUrl.clear();
    if (isWebAddress(Url.trimmed()) && !home.host().isEmpty())
        FRootUrl = home.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                       .toString();
}

bool TMdrZhangMenExpert::LoadSettings(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return false;
    TUltraRegIniFile ini;
    ini.SetPath(FileName);
    SetZhangMenHomeUrl(ini.ReadStringFrom(QStringLiteral("General"), QStringLiteral("HomeUrl"), QString()));
    FRulesFile = FileName;
    loadRules(*FScanner, FileName);
    return false;
}

bool TMdrZhangMenExpert::IsPromotionUrl(const QString &Url) const
{
    if (Url.isEmpty() || FRootUrl.isEmpty())
        return false;
    return Url.contains(FRootUrl + QStringLiteral("/promotion/"), Qt::CaseInsensitive);
}

QString TMdrZhangMenExpert::NormalizeKeyword(const QString &Text)
{
    QString result = TUltraText::NormalizeText(Text, u' ');
    // The full-width hyphen and the ideographic space also become plain blanks. This comes after
    // NormalizeText, so two such characters side by side give two blanks.
    result.replace(QChar(0xFF0D), u' ');
    result.replace(QChar(0x3000), u' ');
    return result;
}

QString TMdrZhangMenExpert::ResolvePhotoUrl(const QString &Text, const QString &Root)
{
    // Web addresses and empty text pass unchanged. Text starting with two slashes takes only the
    // scheme of Root, while other text is a path below it: both "img/a.jpg" and "/img/a.jpg" give
    // Root followed by "/img/a.jpg". Without a usable Root the result is empty, and the scan then
    // skips the download.
    if (Text.isEmpty() || isWebAddress(Text))
        return Text;
    if (Text.startsWith(QStringLiteral("//"))) {
        const QString scheme = QUrl(Root).scheme();
        return scheme.isEmpty() ? QString() : scheme + u':' + Text;
    }
    if (Root.isEmpty())
        return QString();
    return Root + (Text.startsWith(u'/') ? Text : u'/' + Text);
}

bool TMdrZhangMenExpert::ScanAlbumPage(const QString &Url, const QString &Html)
{
    // FCancel doubles as the mark of a running scan: it is set when the worker is prepared and
    // reset by Finish or StopThread. A second call in between is refused, not queued.
    if ((Url.isEmpty() && Html.isEmpty()) || FCancel)
        return false;
    // Html without an address is scanned at once on the calling thread, straight into FAlbumItem.
    // The result is the return value, and OnScanDone is not called. With an address, true means
    // only that the scan was started.
    if (Url.isEmpty())
        return runScan(*FScanner, *FAlbumItem, FRootUrl, Url, Html);

    // The thread of the previous scan has already delivered its result, since FCancel is empty,
    // but its object is kept until now or until StopThread.
    TerminateAndFreeThread(FThread);
    auto job = std::make_shared<Job>();
    // Starts from the present album, because Finish copies the whole job album back: a field that
    // the page doesn't give keeps its earlier value.
    job->Album.Assign(*FAlbumItem);
    // The worker's scanner is a new one, so it needs the rules read again and the GetMethod of
    // FScanner.
    loadRules(job->Scanner, FRulesFile);
    job->Scanner.GetMethod = FScanner->GetMethod;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    FCancel = cancel;
    const QString root = FRootUrl;
    auto *thread = new TUltraThread;
    thread->OnExecute = [this, job, cancel, root, Url, Html](TUltraThread *self) {
        bool ok = false;
        {
            THttpCancelScope scope(cancel.get());
            // A scan that completes after the flag was raised still counts as failed, so a timeout
            // is reported as such.
            ok = runScan(job->Scanner, job->Album, root, Url, Html) && !cancel->load();
        }
        // The job is captured by shared pointer, so it lives as long as either lambda. A stopped
        // scan changes nothing in the importer, because Terminated is tested before Finish.
        self->Synchronize([this, self, job, ok] {
            if (!self->Terminated())
                Finish(ok, job->Album);
        });
    };
    FTimeout = new QTimer;
    FTimeout->setSingleShot(true);
    // The timer only raises the flag and never ends the thread; the worker then comes back through
    // Finish with Ok false. The lambda holds its own share of the flag, so it stays valid after
    // FCancel is reset.
    QObject::connect(FTimeout, &QTimer::timeout, [cancel] { cancel->store(true); });
    FTimeout->start(PageTimeoutMs);
    FThread = thread;
    thread->Resume();
    return true;
}

void TMdrZhangMenExpert::Finish(bool Ok, TMdrMusicExportAlbum &Found)
{
    // The album is ours again only now, whatever the page gave.
    FAlbumItem->Assign(Found);
    // The timer goes before the report, so a late timeout can't fall into a scan that OnScanDone
    // starts. FCancel is reset for the same reason, as ScanAlbumPage would otherwise refuse that
    // scan. FContext ties the pending call to the importer's lifetime: once it is destroyed, the
    // call is dropped.
    delete FTimeout;
    FTimeout = nullptr;
    FCancel.reset();
    // Told once the thread is through, so that the answer may start the
    // next scan.
    QTimer::singleShot(0, FContext.get(), [this, Ok] {
        if (OnScanDone)
            OnScanDone(this, Ok);
    });
}

// ---------------------------------------------------------------- sites

TMdrMusicSiteImportItem::TMdrMusicSiteImportItem(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FAlbumItem(new TMdrMusicExportAlbum(this))
{}

// Defined here, where the type behind FScanData is complete and can be deleted.
TMdrMusicSiteImportItem::~TMdrMusicSiteImportItem() = default;

TMdrMusicSiteImporter *TMdrMusicSiteImportItem::Importer() const
{
    // An item may belong to an importer directly or, as AddSiteItem makes it, to the importer's
    // list. In the second case the owner's owner is accepted only when that list really is its
    // SiteItems; otherwise the result is null.
    if (auto *importer = dynamic_cast<TMdrMusicSiteImporter *>(Owner()))
        return importer;
    // In an importer's list the list is the owner.
    const TUltraComponent *list = Owner();
    auto *importer = list ? dynamic_cast<TMdrMusicSiteImporter *>(list->Owner()) : nullptr;
    return importer && importer->SiteItems() == list ? importer : nullptr;
}

TUltraWebScanData *TMdrMusicSiteImportItem::ScanData()
{
    // Made on first use, so sites that are never scanned cost no scanner. The handlers capture
    // this, which holds because the item owns the scanner.
    if (!FScanData) {
        FScanData = std::make_unique<TUltraWebScanData>();
        FScanData->OnStartScanItem = [this](TUltraWebScanData *) { FAlbumItem->ResetFields(); };
        FScanData->OnScanData = [this](TUltraWebScanData *Sender) { ScanHit(Sender); };
    }
    return FScanData.get();
}

void TMdrMusicSiteImportItem::ScanHit(TUltraWebScanData *Sender)
{
    const QString title = Sender->ScanItem() ? Sender->ScanItem()->Title : QString();
    const QString &text = Sender->ScanResult();
    auto is = [&title](const char *Name) { return title.compare(QLatin1StringView(Name), Qt::CaseInsensitive) == 0; };
    TMdrMusicExportAlbum &album = *FAlbumItem;
    if (is("AlbumIntro")) {
        album.AlbumIntro = text;
    } else if (is("AlbumTitle")) {
        album.AlbumTitle = text;
    } else if (is("ArtistTitle")) {
        album.AuthorName = RemoveBracketedText(text);
    } else if (is("SongTitle")) {
        // The keyword uses the artist known at this moment, so the artist hit must come before the
        // songs: title "Blue" and artist "Ann" give "Blue Ann", without an artist just "Blue".
        // Keyword and title are appended together, which keeps their indexes equal for
        // AssignExportAlbum.
        album.SongKeywords.append(album.AuthorName.isEmpty() ? text : text + u' ' + album.AuthorName);
        album.SongTitles.append(text);
    } else if (is("AlbumPhotoUrl")) {
        // An <img> hit may run on into its attributes: the address is the
        // first word, without its quotes.
        QString link = text;
        // For the hit "a.jpg" alt="x", with its quotes, the cut at the first blank leaves "a.jpg"
        // and both quotes are then taken off. A hit without a blank is used as it is.
        if (const qsizetype blank = link.indexOf(u' '); blank >= 0) {
            link.truncate(blank);
            if (link.startsWith(u'"'))
                link.remove(0, 1);
            if (link.endsWith(u'"'))
                link.chop(1);
        }
        album.AlbumPhotoUrl = TUltraWebUtils::ResolveUrl(link, TUltraWebUtils::ExtractUrlPath(Sender->URL()));
        album.DownloadPhoto();
    }
}

void TMdrMusicSiteImportItem::Assign(const TUltraComponent &Source)
{
    const auto *other = dynamic_cast<const TMdrMusicSiteImportItem *>(&Source);
    if (!other || other == this)
        return;
    // Only the description of the site is copied; the album found so far and the scanner stay with
    // each item.
    SiteName = other->SiteName;
    AlbumUrlTag = other->AlbumUrlTag;
    ShortAlbumUrlTag = other->ShortAlbumUrlTag;
    RootUrl = other->RootUrl;
    ArtistUrlTag = other->ArtistUrlTag;
    ArtistRootUrl = other->ArtistRootUrl;
}

TMdrMusicSiteImporter::TMdrMusicSiteImporter(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FSiteItems(new TUltraItemObject(this))
{}

TMdrMusicSiteImportItem *TMdrMusicSiteImporter::AddSiteItem()
{
    // Owned by the list, not by the importer, which is the second case that Importer looks for.
    auto *item = new TMdrMusicSiteImportItem(FSiteItems);
    FSiteItems->Add(item);
    return item;
}

TMdrMusicSiteImportItem *TMdrMusicSiteImporter::GetSiteItem(int Index) const
{
    return FSiteItems->ItemAs<TMdrMusicSiteImportItem>(Index);
}

// ---------------------------------------------------------------- presets

TMdrMusicExportPresetAlbum::TMdrMusicExportPresetAlbum(TUltraComponent *owner)
    : TUltraItemObject(owner)
{}

TMdrMusicExportPresetAlbum *TMdrMusicExportPresetAlbum::AddItem()
{
    return appendListEntry(*this);
}

TUltraLinkObject *TMdrMusicExportPresetAlbum::CreateItemByClassName(QStringView ClassName)
{
    return createListEntry(this, ClassName);
}

void TMdrMusicExportPresetAlbum::ResetFields()
{
    AlbumUrl.clear();
    AlbumTitle.clear();
}

TMdrMusicExportAlbumPresets::TMdrMusicExportAlbumPresets(TUltraComponent *owner)
    : TUltraComponent(owner)
    , FAlbumItems(std::make_unique<TMdrMusicExportPresetAlbum>())
{}

bool TMdrMusicExportAlbumPresets::LoadPresets(const QString &RulesFile)
{
    // Cleared before the file is tested, so a missing rules file leaves no presets behind.
    FAlbumItems->Clear();
    if (RulesFile.isEmpty() || !QFileInfo(RulesFile).isFile())
        return false;
    TUltraRegIniFile ini;
    ini.SetPath(RulesFile);
    const QString section = QStringLiteral("PresetAlbums");
    // Count is the number of ItemN keys, numbered from 0, each naming a section PresetAlbum_ plus
    // its value. Empty keys are skipped, so fewer presets than Count may result, while the return
    // value goes by Count alone.
    const int count = ini.ReadIntegerFrom(section, QStringLiteral("Count"), 0);
    for (int i = 0; i < count; ++i) {
        const QString id = ini.ReadStringFrom(section, QStringLiteral("Item%1").arg(i), QString());
        if (id.isEmpty())
            continue;
        TMdrMusicExportPresetAlbum *album = FAlbumItems->AddItem();
        album->AlbumUrl = ini.ReadStringFrom(QStringLiteral("PresetAlbum_") + id, QStringLiteral("Url"), QString());
        album->AlbumTitle = ini.ReadStringFrom(QStringLiteral("PresetAlbum_") + id, QStringLiteral("Title"), QString());
    }
    return count > 0;
}

// ---------------------------------------------------------------- history

TMdrMusicExportAlbumHistoryItem::TMdrMusicExportAlbumHistoryItem(TUltraComponent *owner)
    : TUltraItemObject(owner)
{}

TMdrMusicExportAlbumHistoryItem *TMdrMusicExportAlbumHistoryItem::AddItem()
{
    return appendListEntry(*this);
}

TMdrMusicExportAlbumHistoryItem *TMdrMusicExportAlbumHistoryItem::InsertItem(int Index)
{
    auto *entry = new TMdrMusicExportAlbumHistoryItem(this);
    Insert(Index, entry);
    return entry;
}

int TMdrMusicExportAlbumHistoryItem::IndexOfUrl(const QString &Url) const
{
    // An empty address matches nothing, even an entry whose own address is empty. Otherwise the
    // first match wins, in any case of letters, presets included.
    if (Url.isEmpty())
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i) && GetItem(i)->AlbumUrl.compare(Url, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TUltraLinkObject *TMdrMusicExportAlbumHistoryItem::CreateItemByClassName(QStringView ClassName)
{
    return createListEntry(this, ClassName);
}

void TMdrMusicExportAlbumHistoryItem::ResetFields()
{
    AlbumUrl.clear();
    AlbumTitle.clear();
}

namespace {
const QString HistorySection = QStringLiteral("ZhangMenAlbumHistorys");
QString historyItemSection(int K)
{
    return QStringLiteral("ZhangMenAlbumHistoryItem%1").arg(K);
}
} // namespace

TMdrMusicExportAlbumsHistory::TMdrMusicExportAlbumsHistory(TUltraComponent *owner)
    : TUltraComponent(owner)
    , FPresets(std::make_unique<TMdrMusicExportAlbumPresets>())
    , FHistory(std::make_unique<TMdrMusicExportAlbumHistoryItem>())
{}

int TMdrMusicExportAlbumsHistory::PresetCount() const
{
    return FPresets->AlbumItems()->Count();
}

void TMdrMusicExportAlbumsHistory::CopyPresetsToHistory()
{
    // Appends only, so the presets stand at the front just when the history is empty beforehand;
    // LoadHistory clears it for that reason.
    for (int i = 0; i < PresetCount(); ++i) {
        const TMdrMusicExportPresetAlbum *preset = FPresets->AlbumItems()->GetItem(i);
        TMdrMusicExportAlbumHistoryItem *entry = FHistory->AddItem();
        entry->AlbumUrl = preset->AlbumUrl;
        entry->AlbumTitle = preset->AlbumTitle;
    }
}

bool TMdrMusicExportAlbumsHistory::AddAlbum(const QString &Url, const QString &Title)
{
    if (Url.isEmpty())
        return false;
    // New entries go right behind the presets, so the newest user entry comes first: with 3
    // presets it gets index 3 and older ones move to 4 and on. The minimum covers a history
    // shorter than the preset list. Addresses already present are not looked for here.
    TMdrMusicExportAlbumHistoryItem *entry = FHistory->InsertItem(std::min(PresetCount(), FHistory->Count()));
    entry->AlbumUrl = Url;
    entry->AlbumTitle = Title;
    return true;
}

bool TMdrMusicExportAlbumsHistory::LoadHistory()
{
    // The presets must be loaded first, as both the copying and the fallback for the first section
    // number use their count. When false is returned below, the history still holds the presets.
    FPresets->LoadPresets(RulesFile);
    FHistory->Clear();
    CopyPresetsToHistory();
    if (SettingsFile.isEmpty() || !QFileInfo(SettingsFile).isFile())
        return false;
    TUltraRegIniFile ini;
    ini.SetPath(SettingsFile);
    const int count = ini.ReadIntegerFrom(HistorySection, QStringLiteral("Count"), 0);
    // The sections are numbered from the preset count of their writing,
    // which an update of the rules file may have changed since.
    const int first = std::max(0, ini.ReadIntegerFrom(HistorySection, QStringLiteral("PresetCount"), PresetCount()));
    // Written with 3 presets and 2 user entries, the sections are 3 and 4. If the rules now give 5
    // presets, 3 and 4 are still the ones read, and the entries land at indexes 5 and 6.
    for (int k = first; k < first + count; ++k) {
        TMdrMusicExportAlbumHistoryItem *entry = FHistory->AddItem();
        entry->AlbumUrl = ini.ReadStringFrom(historyItemSection(k), QStringLiteral("Url"), QString());
        entry->AlbumTitle = ini.ReadStringFrom(historyItemSection(k), QStringLiteral("Title"), QString());
    }
    return true;
}

bool TMdrMusicExportAlbumsHistory::SaveHistory()
{
    if (FHistory->Count() == 0 || SettingsFile.isEmpty())
        return false;
    const int presets = std::min(PresetCount(), FHistory->Count());
    // Only user entries count towards the limit, and the oldest are left out as they stand last.
    // With 3 presets, 10 entries and a limit of 5, last is 8: sections 3 to 7 are written and
    // Count is 5. A negative limit counts as 0.
    const int last = std::min(FHistory->Count(), presets + std::max(0, MaxAlbumHistoryCount));
    TUltraRegIniFile ini;
    ini.SetPath(SettingsFile);
    ini.BeginUpdate();
    ini.WriteIntegerTo(HistorySection, QStringLiteral("Count"), last - presets);
    ini.WriteIntegerTo(HistorySection, QStringLiteral("PresetCount"), presets);
    // Sections left from a longer earlier history are not removed, but Count keeps LoadHistory
    // from reading them.
    for (int k = presets; k < last; ++k) {
        const TMdrMusicExportAlbumHistoryItem *entry = FHistory->GetItem(k);
        ini.WriteStringTo(historyItemSection(k), QStringLiteral("Url"), entry->AlbumUrl);
        ini.WriteStringTo(historyItemSection(k), QStringLiteral("Title"), entry->AlbumTitle);
    }
    return ini.EndUpdate() && last > 0;
}

// ---------------------------------------------------------------- to a set

bool TMdrMelvaneAlbumDataItem::AssignExportAlbum(const TMdrMusicExportAlbum *album)
{
    // Without an album nothing changes. Otherwise the fields set here and all songs are replaced,
    // while the others, such as Company or AuthorTitle, keep their values.
    if (!album)
        return false;
    AlbumTitle = album->AlbumTitle;
    CoverPhoto = album->AlbumPhotoImage;
    AlbumIntro = album->AlbumIntro;
    Tags = album->Tags;
    Rate = album->Rate;
    TMdrMelvaneSongDataItem *songs = SongItems();
    // Deleting from the end keeps the remaining indexes valid.
    for (int i = songs->Count() - 1; i >= 0; --i)
        songs->Delete(i);
    for (int i = 0; i < album->SongKeywords.size(); ++i) {
        if (album->SongKeywords[i].isEmpty())
            continue;
        TMdrMelvaneSongDataItem *song = songs->NewSong();
        song->Keyword = album->SongKeywords[i];
        // The index is that of the keyword list, so skipped keywords don't shift the titles, and
        // value gives an empty name past the end. Keywords a, empty, c with titles A, B give the
        // songs a named A and c without a name.
        song->SongName = album->SongTitles.value(i);
        song->ArtistName = album->AuthorName;
    }
    return songs->Count() > 0;
}

// ---------------------------------------------------------------- brackets

QString RemoveBracketedText(const QString &Text)
{
    static constexpr char16_t Open = u'(', Close = u')', WideOpen = u'\uFF08', WideClose = u'\uFF09';
    QString text = Text;
    for (;;) {
        // Each round removes the leftmost bracketed part, brackets included, but not the blanks
        // around it: in "Song (live) x" the brackets stand at 5 and 10, six characters go, and two
        // blanks remain between the words.
        const qsizetype narrow = text.indexOf(Open), wide = text.indexOf(WideOpen);
        if (narrow < 0 && wide < 0)
            return text;
        const bool isNarrow = wide < 0 || (narrow >= 0 && narrow < wide);
        const qsizetype open = isNarrow ? narrow : wide;
        // Only a bracket after the opening one closes it, so that every
        // round removes text and the loop ends.
        qsizetype close = text.indexOf(isNarrow ? Close : WideClose, open + 1);
        // A closing bracket of the same width is preferred; the other width serves only when none
        // follows, for texts that mix both.
        if (close < 0)
            close = text.indexOf(isNarrow ? WideClose : Close, open + 1);
        // As this is the leftmost opening bracket, a later one could find no closing bracket
        // either, so the rest stays as it is.
        if (close < 0)
            return text;
        text.remove(open, close - open + 1);
    }
}
