/*
 * Cuts fields out of web pages by a tree of marker rules and hands them to the owner's callbacks.
 * Execute either scans HTML it was given or fetches the address over HTTP, through a browser page
 * or through the page copier; the fetches meet in PageArrived, which leads to ScanHtml and so to
 * ScanRule. The rules come from an ini template or a stream and share one read position, FPos,
 * which moves only forward through a page, so their order counts. FScanning and FStopRequested
 * carry a stop to the next check in ScanGoesOn. Browser callbacks may run in another thread and
 * reach the scraper through Guard and its lock.
 */
#include "web/WebScanData.h"

#include "foundation/HttpGet.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "foundation/UltraXMLUtils.h"
#include "platform/HttpFetch.h"
#include "web/UltraWebCopy.h"
#include "web/WebContentGetter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QObject>
#include <QTemporaryFile>

#include <spdlog/spdlog.h>

#include <mutex>
#include <thread>

ULTRA_REGISTER_CLASS(TUltraWebScanItem)
ULTRA_REGISTER_CLASS(TUltraWebScanData)

namespace {

// Leads both the rule record and the scraper record. A reader that meets another number does not
// read the fields that follow it, so a change to the fields or their order needs a new number.
constexpr qint32 recordVersion = 1;
// Splits the alternatives of a first marker. It holds no letters, so it is still found after
// PrepareMarker has put the marker in upper case.
const QString alternativeSeparator = QStringLiteral("@@@@");
// As ScanFrom, this leaves the position where it is, so the field begins right after the first
// marker. It is compared as written, before any escapes are resolved.
const QString skipFirst = QStringLiteral("@@@SKIPFIRST@@@");

// The set text of the options goes through the meta-object system, which
// wants a QObject with the property.
class OptionsHolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WebScanTypes::TUltraWebScanItemOptions Options MEMBER Options)
public:
    // Q_OBJECT in a source file needs the include of WebScanData.moc at the end; without it the
    // class does not link.
    WebScanTypes::TUltraWebScanItemOptions Options;
};

// Changes a to z only, so the result has the length of its input and a position found in it is
// valid in the original too. QString::toUpper would turn ß into SS and shift every position after
// it.
QString asciiUpper(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(char16_t(c.unicode() - 'a' + 'A'));
    }
    return text;
}

void pause1ms()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Blank runs of carriage returns, line feeds and spaces become one space.
QString collapseBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        // Tabs are not counted as blanks here: they stay inside a field and also end a run.
        const bool blank = c == u'\r' || c == u'\n' || c == u' ';
        if (blank && inRun)
            continue;
        out.append(blank ? QChar(u' ') : c);
        inRun = blank;
    }
    return out;
}

// Cuts everything up to and including the space character from both ends, tabs and line ends as
// well; text of nothing else becomes empty.
QString trimControls(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

QString upToZero(const QString &text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

QByteArray bytesUpToZero(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

} // namespace

// Lets callbacks of a shared browser page reach a scraper that may be gone.
struct TUltraWebScanData::Guard
{
    std::mutex lock;
    // Set to null under the lock when the scraper is destroyed; a callback that finds null leaves
    // without touching anything.
    TUltraWebScanData *scanner = nullptr;
    // Notices passed over in the current visit, compared with DocDoneCountDown. FetchBrowser sets
    // it back to 0 for each visit.
    int skipped = 0;
    bool taken = false;
    bool failed = false;
    QString html, text;
};

// ---------------------------------------------------------------- rules

TUltraWebScanItem::TUltraWebScanItem(TUltraComponent *owner) : TUltraItemObject(owner)
{
    // Rules are applied one after the other from a moving position, so they must keep the order in
    // which they were added.
    SetSorted(false);
}

// For a rule of the top level this is the scraper's hidden root rule, not null, since AddItem
// makes the rule it is called on the owner.
TUltraWebScanItem *TUltraWebScanItem::ParentObject() const
{
    return dynamic_cast<TUltraWebScanItem *>(Owner());
}

TUltraWebScanItem *TUltraWebScanItem::AddItem()
{
    auto *rule = new TUltraWebScanItem(this);
    rule->VerifyId = VerifyId;
    Add(rule);
    return rule;
}

TUltraWebScanItem *TUltraWebScanItem::GetItem(int Index) const
{
    return Index >= 0 && Index < Count() ? ItemAs<TUltraWebScanItem>(Index) : nullptr;
}

QString TUltraWebScanItem::OptionsText() const
{
    OptionsHolder holder;
    holder.Options = Options;
    return TUltraText::GetSetPropText(&holder, "Options");
}

// Text that cannot be read as a set leaves the options as they were.
void TUltraWebScanItem::SetOptionsText(const QString &Text)
{
    OptionsHolder holder;
    if (TUltraText::SetSetPropText(&holder, "Options", Text))
        Options = holder.Options;
}

// The reads follow the writes of SaveToStream one for one; a field added in one place must be
// added at the same place in the other.
void TUltraWebScanItem::LoadFromStream(TUltraStream &Stream)
{
    if (Stream.ReadInteger() == recordVersion) {
        Title = Stream.ReadString();
        ScanFirst = Stream.ReadString();
        ScanFrom = Stream.ReadString();
        ScanTo = Stream.ReadString();
        SetOptionsText(Stream.ReadString());
        GroupItemCount = Stream.ReadInteger();
        ItemNo = Stream.ReadInteger();
        DataCalled = Stream.ReadBoolean();
    }
    TUltraItemObject::LoadFromStream(Stream);
}

// VerifyId is not written: the scraper sets it anew on a rule before reporting it. Assign, in
// contrast, does copy it.
void TUltraWebScanItem::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(recordVersion);
    Stream.WriteString(Title);
    Stream.WriteString(ScanFirst);
    Stream.WriteString(ScanFrom);
    Stream.WriteString(ScanTo);
    Stream.WriteString(OptionsText());
    Stream.WriteInteger(GroupItemCount);
    Stream.WriteInteger(ItemNo);
    Stream.WriteBoolean(DataCalled);
    TUltraItemObject::SaveToStream(Stream);
}

void TUltraWebScanItem::Assign(const TUltraComponent &Source)
{
    TUltraItemObject::Assign(Source);
    if (const auto *rule = dynamic_cast<const TUltraWebScanItem *>(&Source)) {
        Title = rule->Title;
        ScanFirst = rule->ScanFirst;
        ScanFrom = rule->ScanFrom;
        ScanTo = rule->ScanTo;
        Options = rule->Options;
        GroupItemCount = rule->GroupItemCount;
        ItemNo = rule->ItemNo;
        DataCalled = rule->DataCalled;
        VerifyId = rule->VerifyId;
    }
}

// ---------------------------------------------------------------- the scraper

TUltraWebScanData::TUltraWebScanData(TUltraComponent *owner)
    : TUltraItemObject(owner), FItems(std::make_unique<TUltraWebScanItem>()), FGuard(std::make_shared<Guard>())
{
    FGuard->scanner = this;
}

// The guard is cut first, so that no callback enters the scraper while the rest is taken down. The
// guard itself may live on for a moment in a callback that has just locked its weak pointer.
TUltraWebScanData::~TUltraWebScanData()
{
    {
        std::lock_guard lock(FGuard->lock); // waits for a callback that is running
        FGuard->scanner = nullptr;
    }
    if (FWebCopy)
        FWebCopy->Cancel();
    if (FOwnPage) {
        FOwnPage->SetCallbacks({}, {});
        FOwnPage->deleteLater(); // in the page's thread
    }
}

// A new address drops the page held so far. An empty one keeps it, which is how HTML supplied by
// the caller gets scanned: Execute prefers an address when there is one.
void TUltraWebScanData::SetURL(const QString &Value)
{
    FURL = Value;
    if (!Value.isEmpty()) {
        HtmlResult.clear();
        TextResult.clear();
    }
}

void TUltraWebScanData::SetVerifyId(const QDateTime &Value)
{
    FVerifyId = Value;
    // The root passes the value on to rules added to it later; rules that exist already get it in
    // ReportRule.
    FItems->VerifyId = Value;
}

TUltraWebCopy *TUltraWebScanData::WebCopy()
{
    if (!FWebCopy)
        FWebCopy = std::make_unique<TUltraWebCopy>();
    return FWebCopy.get();
}

void TUltraWebScanData::LoadFromStream(TUltraStream &Stream)
{
    if (Stream.ReadInteger() == recordVersion)
        FItems->LoadFromStream(Stream);
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraWebScanData::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(recordVersion);
    FItems->SaveToStream(Stream);
    TUltraItemObject::SaveToStream(Stream);
}

// ---------------------------------------------------------------- templates

bool TUltraWebScanData::LoadTemplate(TUltraRegIniFile *IniFile, const QString &Section)
{
    if (!IniFile || Section.isEmpty() || !IniFile->SectionExists(Section))
        return false;
    const QString method = IniFile->ReadStringFrom(Section, QStringLiteral("WebGetMethod"), QString());
    // A template that names no method is fetched over plain HTTP.
    TWebScanGetMethod getMethod = ugmHttp;
    if (!method.isEmpty()) {
        const QMetaEnum names = QMetaEnum::fromType<TWebScanGetMethod>();
        int value = -1;
        // The enumerator names themselves are the accepted values, in any case. An unknown name
        // returns before any member is changed, so the previous template stays whole.
        for (int i = 0; i < names.keyCount(); ++i) {
            if (method.compare(QLatin1StringView(names.key(i)), Qt::CaseInsensitive) == 0)
                value = names.value(i);
        }
        if (value < 0) {
            spdlog::warn("Template {}: unknown WebGetMethod {}", Section.toStdString(), method.toStdString());
            return false;
        }
        getMethod = TWebScanGetMethod(value);
    }
    GetMethod = getMethod;
    StartScanItemTitle = IniFile->ReadStringFrom(Section, QStringLiteral("StartScanItemTitle"), QString());
    EndScanItemTitle = IniFile->ReadStringFrom(Section, QStringLiteral("EndScanItemTitle"), QString());
    FieldsStart = IniFile->ReadStringFrom(Section, QStringLiteral("FieldsStart"), QString());
    FieldsEnd = IniFile->ReadStringFrom(Section, QStringLiteral("FieldsEnd"), QString());
    const int fieldCount = std::min(IniFile->ReadIntegerFrom(Section, QStringLiteral("FieldCount"), 0), MaxFieldCount);
    // The old rules are cleared only when the template announces fields; with a FieldCount of 0 or
    // none, they stay in use.
    if (fieldCount > 0) {
        FItems->Clear();
        int index = 0;
        LoadRuleLevel(IniFile, Section, FItems.get(), -1, index, fieldCount, 0);
    }
    return true;
}

// Turns the flat list of ItemTitle entries, each a level and a section name, into a tree. Index is
// shared by all depths, so an entry is used once wherever it ends up. With "0,Head", "1,Part",
// "0,Foot", the root call starts at level -1 and adds Head, then calls itself for level 1, which
// puts Part under Head; Foot has level 0, below 1, and goes back to the root call, which adds it
// beside Head.
bool TUltraWebScanData::LoadRuleLevel(TUltraRegIniFile *IniFile, const QString &Section, TUltraWebScanItem *Parent,
                                      int Level, int &Index, int FieldCount, int Depth)
{
    while (Index < FieldCount) {
        pause1ms();
        QString value = IniFile->ReadStringFrom(Section, QStringLiteral("ItemTitle%1").arg(Index), QString());
        ++Index;
        if (value.isEmpty())
            continue;
        const QString levelText = TUltraSysUtils::FetchToken(u",", value);
        // An entry without a readable number takes the level of the running call and so gets no
        // sub-rules.
        const int level = TUltraText::TextToIntDef(levelText.trimmed(), Level);
        if (level < Level) {
            // Gives the entry back, to be read again by the caller it belongs to.
            --Index;
            return true;
        }
        TUltraWebScanItem *rule = Parent->AddItem();
        if (!LoadRuleSection(IniFile, rule, value))
            return false;
        // Deeper nesting than a template can sensibly want stays flat.
        if (level > Level && Depth < MaxRuleDepth
            && !LoadRuleLevel(IniFile, Section, rule, level + 1, Index, FieldCount, Depth + 1))
            return false;
    }
    return true;
}

// False when the section does not exist; keys missing from it read as empty, and DataCalled as
// true.
bool TUltraWebScanData::LoadRuleSection(TUltraRegIniFile *IniFile, TUltraWebScanItem *Rule, const QString &Name)
{
    const QString section = QStringLiteral("ScanItem_") + Name;
    if (Name.isEmpty() || !IniFile->SectionExists(section))
        return false;
    Rule->Title = IniFile->ReadStringFrom(section, QStringLiteral("Title"), QString());
    Rule->ScanFirst = IniFile->ReadStringFrom(section, QStringLiteral("ScanFirst"), QString());
    Rule->ScanFrom = IniFile->ReadStringFrom(section, QStringLiteral("ScanFrom"), QString());
    Rule->ScanTo = IniFile->ReadStringFrom(section, QStringLiteral("ScanTo"), QString());
    Rule->SetOptionsText(IniFile->ReadStringFrom(section, QStringLiteral("Options"), QString()));
    Rule->DataCalled = IniFile->ReadBoolFrom(section, QStringLiteral("DataCalled"), true);
    return true;
}

// ---------------------------------------------------------------- scanning

bool TUltraWebScanData::PrepareMarker(const QString &Marker, QString &Prepared)
{
    Prepared.clear();
    Prepared.reserve(Marker.size());
    for (qsizetype i = 0; i < Marker.size(); ++i) {
        if (Marker[i] != u'\\') {
            Prepared.append(Marker[i]);
            continue;
        }
        if (++i >= Marker.size())
            return false;
        switch (Marker[i].unicode()) {
        case 'n':
            Prepared.append(u'\n');
            break;
        case 'r':
            Prepared.append(u'\r');
            break;
        case 't':
            Prepared.append(u'\t');
            break;
        default:
            Prepared.append(Marker[i]);
        }
    }
    // Must come after the escapes: in upper case first, the escape for a line feed would be read
    // as a plain N.
    Prepared = asciiUpper(Prepared);
    return true;
}

// Removes from each opening bracket to the next closing one, whatever lies between. An opening
// bracket that is never closed ends the work and stays in the text with all that follows.
QString TUltraWebScanData::StripTags(QString Text)
{
    while (true) {
        const qsizetype open = Text.indexOf(u'<');
        if (open < 0)
            return Text;
        const qsizetype close = Text.indexOf(u'>', open);
        if (close < 0)
            return Text;
        const QString tag = Text.mid(open, close - open + 1);
        Text.remove(Text.indexOf(tag), tag.size());
    }
}

void TUltraWebScanData::ReportError(const QString &Text)
{
    FErrorText = Text;
    if (OnScanError)
        OnScanError(this);
}

// Hands FScanResult to the owner. Start, data and end handlers run in this order, so a rule whose
// title is both the start and the end title frames a record of one field.
void TUltraWebScanData::ReportRule(TUltraWebScanItem *Rule)
{
    // Also set for an empty field reported because of DataCalled: a page that gave nothing else
    // still counts as collected.
    FDataCollected = true;
    FScanItem = Rule;
    Rule->VerifyId = FVerifyId;
    const auto matches = [&](const QString &title) {
        return !title.isEmpty() && Rule->Title.compare(title, Qt::CaseInsensitive) == 0;
    };
    if (matches(StartScanItemTitle) && OnStartScanItem)
        OnStartScanItem(this);
    if (OnScanData)
        OnScanData(this);
    if (matches(EndScanItemTitle) && OnEndScanItem)
        OnEndScanItem(this);
    // Counts towards MaxPageFields in ScanGoesOn. The pause adds at least a millisecond per field,
    // so 1000 fields take a second or more of the page's time.
    ++FPageFields;
    pause1ms();
}

void TUltraWebScanData::StopScan()
{
    // Both flags are needed: clearing FScanning ends the running scan, while the request outlasts
    // ScanHtml, which sets FScanning again when a page arrives after the stop. Execute withdraws
    // the request.
    FStopRequested = true;
    FScanning = false;
}

// Asked before each pass of a rule, which also bounds looped rules. Stops from outside end the
// scan silently, the limits on fields and time with a warning; either way FScanning stays false,
// so the callers up the tree stop too.
bool TUltraWebScanData::ScanGoesOn()
{
    if (IsExiting() || FStopRequested || (FFetchCancel && FFetchCancel->load()))
        FScanning = false;
    if (!FScanning)
        return false;
    const bool fieldsSpent = FPageFields >= MaxPageFields;
    if (fieldsSpent || FPageClock.hasExpired(MaxPageScanMs) || Deadline.hasExpired()) {
        FScanning = false;
        spdlog::warn("Scan of {} ended after {} fields in {} ms: {}", platform::redactUrl(FURL).toStdString(),
                     FPageFields, FPageClock.elapsed(),
                     fieldsSpent ? "the fields a page may give" : "the time a page or its search may take");
        return false;
    }
    return true;
}

// Applies a rule from FPos on: find ScanFirst, then ScanFrom, then take the text up to ScanTo. In
// "Price: [42] EUR" with the markers price, [ and ], FPos goes from 0 to 5, then to 8; the end
// marker is at 10, so the field is "42" and FPos becomes 11. NotFound tells the callers that an
// opening marker is missing and the next rule may be tried; false without NotFound makes them
// stop.
bool TUltraWebScanData::ScanRule(TUltraWebScanItem *Rule, bool &NotFound)
{
    bool result = false;
    NotFound = false;
    do {
        if (!ScanGoesOn())
            return result;

        // The first marker positions the scan.
        QString first;
        bool firstEmpty = Rule->ScanFirst.isEmpty();
        if (!firstEmpty) {
            const bool usable = PrepareMarker(Rule->ScanFirst, first);
            qsizetype found = -1;
            qsizetype length = 0;
            if (usable && first.contains(alternativeSeparator)) {
                // Alternatives are tried in their order, not by position.
                for (const QString &alternative : first.split(alternativeSeparator, Qt::SkipEmptyParts)) {
                    found = FUpperText.indexOf(alternative, FPos);
                    if (found >= 0) {
                        length = alternative.size();
                        break;
                    }
                }
                // Treated below as if there were no first marker. A rule of alternatives with
                // neither ScanFrom nor ScanTo thus ends as not found, and the callers go on from
                // the new position. A plain first marker alone reaches the missing end marker
                // instead, and the callers stop.
                firstEmpty = true;
            } else if (usable) {
                found = FUpperText.indexOf(first, FPos);
                length = first.size();
            }
            // Nothing is reported here, whatever DataCalled says. This is also how a looped rule
            // normally ends, once no further block begins after FPos.
            if (found < 0) {
                NotFound = true;
                return false;
            }
            FPos = found + length;
        }

        // The second marker: the field begins after it.
        if (Rule->ScanFrom.isEmpty()) {
            if (firstEmpty && Rule->ScanTo.isEmpty())
                NotFound = true;
        } else if (Rule->ScanFrom.compare(skipFirst, Qt::CaseInsensitive) != 0) {
            QString from;
            // A marker with a broken escape counts as missing. FPos then keeps its place after the
            // first marker, so the next rule searches from there.
            const qsizetype found = PrepareMarker(Rule->ScanFrom, from) ? FUpperText.indexOf(from, FPos) : -1;
            if (found < 0)
                NotFound = true;
            else
                FPos = found + from.size();
        }
        if (NotFound) {
            // The owner hears of the gap as an empty field, in its place among the others.
            if (Rule->DataCalled) {
                FScanResult.clear();
                ReportRule(Rule);
            }
            return false;
        }

        // The end marker closes the field.
        QString to;
        // Without an end marker there is no field. The result is then that of the pass before, or
        // false in the first one, and FPos stays behind the opening markers.
        const qsizetype end = !Rule->ScanTo.isEmpty() && PrepareMarker(Rule->ScanTo, to) ? FUpperText.indexOf(to, FPos) : -1;
        if (end < 0)
            return result;
        // Positions come from the upper-case copy, the field from FText, so it keeps the page's
        // own spelling.
        QString field = FText.mid(FPos, end - FPos);
        FPos = end + to.size();
        // The marker is added as the template writes it, not as the page spells it, and before
        // tags are stripped, so that a tag begun in the marker and closed in the field is removed
        // whole.
        if (Rule->Options.testFlag(wsiIncludeScanFrom))
            field.prepend(Rule->ScanFrom.isEmpty() ? Rule->ScanFirst : Rule->ScanFrom);
        if (Rule->Options.testFlag(wsiClearResultTags))
            field = StripTags(field);
        // Escapes are decoded last, so blanks they stand for are not collapsed or trimmed away.
        FScanResult = TUltraXMLUtils::DecodeEscapes(collapseBlanks(trimControls(field)));
        result = true;
        ReportRule(Rule);

        // Sub-rules read the text that follows; a missing one is skipped.
        for (int i = 0; i < Rule->Count() && FScanning; ++i) {
            bool childNotFound = false;
            // Sub-rules search to the end of the page, not just to the end of the parent's block,
            // and move the same FPos: the parent's next pass starts where they left off. They also
            // overwrite FScanResult.
            result = ScanRule(Rule->GetItem(i), childNotFound);
            if (!result && !childNotFound)
                break;
        }
    } while (Rule->Options.testFlag(wsiLooped));
    return result;
}

void TUltraWebScanData::ScanHtml()
{
    FDataCollected = false;
    FScanning = true;
    FPageFields = 0;
    FPageClock.start();
    // Taken once at the start, so ScanGoesOn asks the flag that was in force when this scan began.
    FFetchCancel = THttpCancelScope::Current();
    // A working copy: a handler that sets a new URL clears HtmlResult without disturbing the
    // running scan.
    FText = upToZero(HtmlResult);
    FUpperText = asciiUpper(FText);
    FPos = 0;
    try {
        for (int i = 0; i < FItems->Count(); ++i) {
            bool notFound = false;
            const bool found = ScanRule(FItems->GetItem(i), notFound);
            // A rule whose opening marker is missing does not end the page; one that fails in any
            // other way does, as does a stop.
            if ((!found && !notFound) || !FScanning)
                break;
        }
        if (FDataCollected) {
            if (OnScanComplete)
                OnScanComplete(this);
        } else {
            ReportError(QStringLiteral("Cannot do collect!"));
        }
    } catch (const std::exception &error) {
        // The template stays: the next page is scanned with it.
        spdlog::error("Scan of {} failed: {}", platform::redactUrl(FURL).toStdString(), error.what());
    } catch (...) {
        spdlog::error("Scan of {} failed", platform::redactUrl(FURL).toStdString());
    }
    FText.clear();
    FUpperText.clear();
    // A scan ended by a stop or a limit reports completion here, also when it gave no field.
    if (!FScanning && OnScanComplete)
        OnScanComplete(this);
}

// ---------------------------------------------------------------- fetching

void TUltraWebScanData::Execute()
{
    FStopRequested = false;
    FScanning = true;
    if (FItems->Count() == 0)
        ReportError(QStringLiteral("scan items not found!"));
    else if (!FURL.isEmpty())
        FetchPage();
    else if (!HtmlResult.isEmpty())
        ScanHtml();
    else
        ReportError(QStringLiteral("url is invalid!"));
}

void TUltraWebScanData::FetchPage()
{
    DoFetch(Fetch::Sync);
}

void TUltraWebScanData::FetchPageAsync()
{
    DoFetch(Fetch::Async);
}

// Only the browser method returns before the page is there. HTTP and the page copier work in the
// caller's thread in both modes; for HTTP, Async merely shortens the timeout from 30 to 5 seconds.
void TUltraWebScanData::DoFetch(Fetch Mode)
{
    HtmlResult.clear();
    TextResult.clear();
    switch (GetMethod) {
    case ugmHttp:
        PageArrived(FetchHttp(Mode == Fetch::Sync ? 30000 : 5000), true);
        break;
    case ugmWebBrowser:
        FetchBrowser(Mode);
        break;
    case ugmWebCopy:
        PageArrived(FetchWebCopy(), false);
        break;
    }
}

bool TUltraWebScanData::FetchHttp(int TimeoutMs)
{
    platform::HttpFetchRequest request = PrepareHttpGet(FURL, TimeoutMs);
    request.addressGuard = AddressGuard;
    const platform::HttpFetchResult result = platform::fetchUrl(request);
    if (!result.ok) {
        spdlog::debug("Scan page {} not fetched: {}", platform::redactUrl(FURL).toStdString(), result.error.toStdString());
        return false;
    }
    HtmlResult = DecodeHttpText(bytesUpToZero(result.body), result.contentType);
    // An empty page counts as a failed fetch.
    return !HtmlResult.isEmpty();
}

bool TUltraWebScanData::FetchWebCopy()
{
    TUltraWebCopy *copy = WebCopy();
    copy->Cancel();
    // A name of its own in the temporary folder, never a fixed one.
    QTemporaryFile temporary(QDir::tempPath() + QStringLiteral("/XXXXXX.tmp"));
    if (!temporary.open())
        return false;
    const QString path = temporary.fileName();
    // Closed so that the copier can write to this path. The object stays alive until the function
    // returns, and its destructor then removes the file.
    temporary.close();
    copy->AddressGuard = AddressGuard;
    copy->Items().Clear();
    TUltraWebCopyItem *item = copy->Items().AddItem();
    item->URL = FURL;
    item->Protocol = wpHttp;
    item->TargetDir = QFileInfo(path).path();
    item->TargetFilename = QFileInfo(path).fileName();
    // The outcome is read directly after Execute, so handlers left on the copier, which WebCopy
    // hands out to others too, must not run for this copy.
    copy->OnCopyDone = nullptr;
    copy->OnConnectError = nullptr;
    copy->OnCopyCancel = nullptr;
    copy->Execute();
    if (!copy->CopyCompleted() || !item->Copied)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 64 MiB, 67108864 bytes. The file has no HTTP header with it, so no content
    // type can be given.
    HtmlResult = DecodeHttpText(bytesUpToZero(file.read(64 * 1024 * 1024)), QByteArray());
    return !HtmlResult.isEmpty();
}

void TUltraWebScanData::FetchBrowser(Fetch Mode)
{
    // The lent page, else a page of this scraper's own, made once.
    const QString pageName = QStringLiteral("GetHtml");
    TfmWebContentGetter *getter = nullptr;
    if (const TWebContentGetterFactory factory = WebContentGetterFactory())
        getter = factory(pageName);
    if (!getter) {
        if (!FOwnPage)
            FOwnPage = GetWebContentGetter(pageName);
        getter = FOwnPage;
    }
    if (!getter) {
        PageArrived(false, true);
        return;
    }
    // Kept so that StopGetHtml can reach the page of the running visit.
    FGetter = getter;
    {
        std::lock_guard lock(FGuard->lock);
        FGuard->skipped = 0;
        FGuard->taken = FGuard->failed = false;
    }
    // The callbacks run in the page's thread. A waiting fetch only takes the
    // page there and scans it here, in the caller's thread, once the visit
    // is over; a fetch that does not wait scans it in the callback.
    const bool scanInCallback = Mode == Fetch::Async;
    // Weak, so that callbacks left on a shared page do not keep the guard alive after its scraper.
    std::weak_ptr<Guard> weakGuard = FGuard;
    const auto done = [weakGuard, scanInCallback](TfmWebContentGetter *page) {
        const std::shared_ptr<Guard> guard = weakGuard.lock();
        if (!guard)
            return;
        // Held until the callback returns, in Async mode through the whole scan. Handlers called
        // from there must not delete the scraper or start another browser fetch: both take this
        // lock, which cannot be taken twice in one thread.
        std::lock_guard lock(guard->lock);
        TUltraWebScanData *self = guard->scanner;
        if (!self || guard->taken)
            return;
        const QString html = page->HtmlText();
        if (html.isEmpty()) {
            // With a DocDoneCountDown of 2, the first two notices raise skipped to 1 and 2 and the
            // third is taken. An empty page is a failure at once, whatever the count.
            guard->failed = true;
        } else if (guard->skipped < self->DocDoneCountDown) {
            ++guard->skipped;
            return;
        } else {
            guard->taken = true;
            guard->html = html;
            guard->text = page->PageText();
        }
        if (scanInCallback) {
            self->HtmlResult = guard->taken ? guard->html : QString();
            self->TextResult = guard->taken ? guard->text : QString();
            self->PageArrived(guard->taken, true);
        }
    };
    const auto failed = [weakGuard, scanInCallback](TfmWebContentGetter *) {
        const std::shared_ptr<Guard> guard = weakGuard.lock();
        if (!guard)
            return;
        std::lock_guard lock(guard->lock);
        guard->failed = true;
        // A failure after the page was taken is not passed on, as that page has already been
        // reported.
        if (scanInCallback && guard->scanner && !guard->taken)
            guard->scanner->PageArrived(false, true);
    };
    if (Mode == Fetch::Async) {
        getter->SetCallbacks(done, failed);
        getter->VisitUrlAsync(FURL, AddressGuard);
        return;
    }
    bool taken = false;
    {
        // Keeps the page for this visit until the block ends; the scan that follows no longer
        // holds it.
        const auto reservation = getter->Reserve();
        getter->SetCallbacks(done, failed);
        QElapsedTimer visit;
        visit.start();
        getter->VisitUrl(FURL, AddressGuard);
        // Notices to skip: the page comes with a frame that loads later.
        if (DocDoneCountDown > 0) {
            // Waits only for what is left of the visit's time: of 20000 ms with 12000 spent, 8000
            // remain, and never less than 0.
            getter->WaitUntil(
                [this] {
                    std::lock_guard lock(FGuard->lock);
                    return FGuard->taken || FGuard->failed;
                },
                int(std::max<qint64>(0, getter->VisitTimeoutMs - visit.elapsed())));
        }
        getter->SetCallbacks({}, {});
        // The callbacks write these fields from the page's thread, so they are copied under the
        // lock. It is released before PageArrived runs the handlers.
        std::lock_guard lock(FGuard->lock);
        taken = FGuard->taken;
        HtmlResult = taken ? FGuard->html : QString();
        TextResult = taken ? FGuard->text : QString();
    }
    PageArrived(taken, true);
}

// Does nothing unless the browser method is set and a page was used before. The handler gets null
// here instead of the scraper, so it must tell a stopped visit from a finished one by that.
void TUltraWebScanData::StopGetHtml()
{
    TfmWebContentGetter *getter = FGetter;
    if (GetMethod != ugmWebBrowser || !getter)
        return;
    getter->StopVisit();
    HtmlResult.clear();
    TextResult.clear();
    if (OnGetHtmlDone)
        OnGetHtmlDone(nullptr);
}

// Where every fetch ends. With CompleteFirst, a scan stopped while the page was loading is
// reported complete before anything else. OnGetHtmlDone follows for both outcomes: on failure
// after the error, on success before the scan, when the handler can still see or change
// HtmlResult.
void TUltraWebScanData::PageArrived(bool Ok, bool CompleteFirst)
{
    if (CompleteFirst && !FScanning && OnScanComplete)
        OnScanComplete(this);
    if (!Ok) {
        HtmlResult.clear();
        TextResult.clear();
        ReportError(QStringLiteral("Cannot get html content of url!"));
        if (OnGetHtmlDone)
            OnGetHtmlDone(this);
        return;
    }
    if (OnGetHtmlDone)
        OnGetHtmlDone(this);
    ScanHtml();
}

#include "WebScanData.moc"
