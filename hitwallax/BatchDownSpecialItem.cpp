/*
 * Holds specials and the keywords that belong to each. The collection reads its entries from an
 * ini file; an entry then gets its keywords from its keyword file or from the links of its web
 * page, and the web load writes the file that the file load reads. Loads build a new keyword
 * collection aside and swap it in through a shared pointer, so whoever holds the earlier one keeps
 * it alive and unchanged.
 */
#include "hitwallax/BatchDownSpecialItem.h"

#include "foundation/HttpGet.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraText.h"
#include "foundation/UltraWebUtils.h"
#include "hitwallax/BatchDownEngineFiles.h"
#include "web/UltraHtmlParser.h"

#include <QFileInfo>

ULTRA_REGISTER_CLASS(TMdrBatchDownSpecialItem)

namespace {
const QString SpecialsSection = QStringLiteral("Specials");
// More entries than any specials file holds: the rest of a hostile one is
// not read.
constexpr int MaxSpecials = 10000;
} // namespace

TMdrBatchDownSpecialItem::TMdrBatchDownSpecialItem(TUltraComponent *Owner)
    : TMdrBatchDownEngineSongObject(Owner)
    , FKeywords(TMdrBatchDownEngineSongObject::NewCollection())
{}

TMdrBatchDownSpecialItem::~TMdrBatchDownSpecialItem() = default;

std::unique_ptr<TMdrBatchDownSpecialItem> TMdrBatchDownSpecialItem::NewCollection()
{
    auto collection = std::make_unique<TMdrBatchDownSpecialItem>();
    collection->MakeCollection();
    return collection;
}

TMdrBatchDownSpecialItem *TMdrBatchDownSpecialItem::NewItem()
{
    // The cast relies on CreateElement, which makes the elements of this class.
    return static_cast<TMdrBatchDownSpecialItem *>(TMdrBatchDownEngineSongObject::NewItem());
}

TMdrBatchDownSpecialItem *TMdrBatchDownSpecialItem::GetItem(int Index) const
{
    return Index >= 0 && Index < Count() ? ItemAs<TMdrBatchDownSpecialItem>(Index) : nullptr;
}

bool TMdrBatchDownSpecialItem::LoadSpecials()
{
    Clear();
    const QString file = BatchDownEngineFiles::SpecialsFileName();
    if (!QFileInfo(file).isFile())
        return false;
    TUltraRegIniFile ini;
    ini.SetPath(file);
    const int count = ini.ReadIntegerFrom(SpecialsSection, QStringLiteral("Count"), 0);
    // With Count=3 the keys Item0, Item1 and Item2 are read; a Count of zero or less reads none.
    for (int i = 0; i < std::min(count, MaxSpecials); ++i) {
        const QString section = ini.ReadStringFrom(SpecialsSection, QStringLiteral("Item%1").arg(i), QString());
        // The value of an ItemN key is the name of another section, which holds the entry. A gap
        // in the numbering or a name without a section is passed over, so the collection can end
        // up shorter than Count.
        if (section.isEmpty() || !ini.SectionExists(section))
            continue;
        TMdrBatchDownSpecialItem *special = NewItem();
        special->Title = ini.ReadStringFrom(section, QStringLiteral("Title"), QString());
        special->Url = ini.ReadStringFrom(section, QStringLiteral("Url"), QString());
        special->LinkPartUrl = ini.ReadStringFrom(section, QStringLiteral("LinkPartUrl"), QString());
    }
    return count > 0;
}

QString TMdrBatchDownSpecialItem::KeywordFileName() const
{
    // The name follows the title, so a special whose title changes looks for a different file.
    return TUltraText::NormalizeText(Title, QLatin1Char(' ')) + QStringLiteral(".txt");
}

// Replaces the keywords even when the file is missing, damaged or empty: the special is then left
// with an empty collection and KeywordUpdated as it was.
bool TMdrBatchDownSpecialItem::LoadKeywordsFromFile()
{
    auto keywords = std::shared_ptr<TMdrBatchDownEngineSongObject>(TMdrBatchDownEngineSongObject::NewCollection());
    const QString file = BatchDownEngineFiles::KeywordFileToRead(KeywordFileName());
    // A damaged file counts as missing: no keyword of it is taken.
    if (!file.isEmpty() && keywords->LoadFromFileChecked(file) != ulrLoaded)
        keywords->Clear();
    FKeywords = std::move(keywords);
    if (FKeywords->Count() == 0)
        return false;
    KeywordUpdated = true;
    return true;
}

bool TMdrBatchDownSpecialItem::LoadKeywordsFromWeb(int TimeoutMs)
{
    // Both are needed: without Url there is nothing to fetch, and an empty LinkPartUrl would be a
    // prefix of every link.
    if (Url.isEmpty() || LinkPartUrl.isEmpty())
        return false;
    const QString page = HttpGetText(Url, TimeoutMs);
    if (page.isEmpty())
        return false;
    // Reached only once a page has arrived, so a failed fetch leaves the present keywords in
    // place.
    FKeywords = KeywordsOfPage(page, LinkPartUrl);
    // The result is not looked at, since the keywords are already in memory. An empty collection
    // is not written, so an earlier keyword file stays.
    SaveKeywordsToFile();
    return true;
}

std::shared_ptr<TMdrBatchDownEngineSongObject> TMdrBatchDownSpecialItem::KeywordsOfPage(const QString &Page,
                                                                                         const QString &LinkPartUrl)
{
    auto keywords = std::shared_ptr<TMdrBatchDownEngineSongObject>(TMdrBatchDownEngineSongObject::NewCollection());
    TUltraHtmlParser parser;
    parser.SetHtmlText(Page);
    parser.LinkParser()->ParseLinks();
    // Both sides are put in upper case, so the prefix matches whatever its case. The word itself
    // is cut from the unchanged link.
    const QString prefix = LinkPartUrl.toUpper();
    for (const QString &link : std::as_const(parser.LinkParser()->Links)) {
        if (!link.toUpper().startsWith(prefix))
            continue;
        QString base;
        QStringList params;
        if (!SplitUrlParams(link, base, params))
            continue;
        QString word;
        for (const QString &param : std::as_const(params)) {
            // For "word=rock=roll" the name is "word" and the value "rock=roll", because the
            // second call takes everything after the first "=". The first "word" parameter wins,
            // even if its value is empty.
            if (param.section(QLatin1Char('='), 0, 0) == QLatin1String("word")) {
                word = param.section(QLatin1Char('='), 1);
                break;
            }
        }
        word = TUltraText::NormalizeText(word, QLatin1Char(' '));
        // The word is normalised before this test, so spellings that normalise to the same text
        // count as one keyword.
        if (word.isEmpty() || keywords->IndexOfKeyword(word) >= 0)
            continue;
        TMdrBatchDownEngineSongObject *keyword = keywords->NewItem();
        keyword->Keyword = word;
        keyword->Title = word;
    }
    return keywords;
}

// Shares the collection instead of copying it: both specials point to the same keywords until one
// of them loads or is reset.
void TMdrBatchDownSpecialItem::AdoptKeywords(const TMdrBatchDownSpecialItem &Other)
{
    FKeywords = Other.FKeywords;
    KeywordUpdated = Other.KeywordUpdated;
}

bool TMdrBatchDownSpecialItem::SaveKeywordsToFile() const
{
    if (FKeywords->Count() == 0)
        return false;
    const QString file = BatchDownEngineFiles::KeywordFileToWrite(KeywordFileName());
    return !file.isEmpty() && FKeywords->SaveToFile(file);
}

bool TMdrBatchDownSpecialItem::SplitUrlParams(const QString &Url, QString &BaseUrl, QStringList &Params)
{
    // Parsed into locals first, so that a failed parse leaves the caller's variables untouched.
    QString base;
    QStringList names, values;
    if (!TUltraWebUtils::ParseUrlQuery(Url, base, names, values))
        return false;
    BaseUrl = base;
    for (int i = 0; i < names.size(); ++i)
        Params.append(QStringLiteral("%1=%2").arg(names.at(i), values.value(i)));
    return true;
}

// The keywords are not copied here; AdoptKeywords carries those over. From a source of another
// class only the base's part is taken.
void TMdrBatchDownSpecialItem::Assign(const TUltraComponent &Source)
{
    TMdrBatchDownEngineSongObject::Assign(Source);
    if (const auto *special = dynamic_cast<const TMdrBatchDownSpecialItem *>(&Source)) {
        Url = special->Url;
        LinkPartUrl = special->LinkPartUrl;
    }
}

void TMdrBatchDownSpecialItem::ResetFields()
{
    TMdrBatchDownEngineSongObject::ResetFields();
    Url.clear();
    LinkPartUrl.clear();
    // A new collection instead of a Clear, because a search or another special may still share the
    // old one.
    FKeywords = TMdrBatchDownEngineSongObject::NewCollection();
}

TMdrBatchDownEngineObject *TMdrBatchDownSpecialItem::CreateElement()
{
    return new TMdrBatchDownSpecialItem(this);
}
