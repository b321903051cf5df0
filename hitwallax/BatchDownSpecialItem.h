#pragma once

#include "hitwallax/BatchDownEngineObjects.h"

#include <QStringList>

#include <memory>

// A special: a keyword list gathered from the links of a web page. The
// collection of specials is an object of this class too (LoadSpecials).
class TMdrBatchDownSpecialItem : public TMdrBatchDownEngineSongObject
{
    ULTRA_CLASS(TMdrBatchDownSpecialItem)

public:
    explicit TMdrBatchDownSpecialItem(TUltraComponent *Owner = nullptr);
    ~TMdrBatchDownSpecialItem() override;
    static std::unique_ptr<TMdrBatchDownSpecialItem> NewCollection();

    QString Url, LinkPartUrl;
    bool KeywordUpdated = false;
    // The keywords. A load replaces the whole collection, so a search that
    // holds the one before reads it undisturbed.
    TMdrBatchDownEngineSongObject *Keywords() const { return FKeywords.get(); }
    std::shared_ptr<const TMdrBatchDownEngineSongObject> SharedKeywords() const { return FKeywords; }

    TMdrBatchDownSpecialItem *NewItem();
    TMdrBatchDownSpecialItem *GetItem(int Index) const;

    // On the collection: reads Specials.ini of the engines folder; true when
    // it lists at least one entry.
    bool LoadSpecials();
    // The keywords from the keyword file; true when it held at least one.
    bool LoadKeywordsFromFile();
    // The keywords from the "word" parameter of the page's links that begin
    // with LinkPartUrl, saved to the keyword file; false (keywords kept) when
    // the page gave nothing. Blocks for up to TimeoutMs.
    bool LoadKeywordsFromWeb(int TimeoutMs = 30000);
    // The keywords of a page: the "word" parameter of its links that begin
    // with LinkPartUrl, in page order, each once.
    static std::shared_ptr<TMdrBatchDownEngineSongObject> KeywordsOfPage(const QString &Page,
                                                                         const QString &LinkPartUrl);
    // Takes the keywords that Other, a copy of this special, loaded apart.
    void AdoptKeywords(const TMdrBatchDownSpecialItem &Other);
    // False when there is no keyword or the file could not be written.
    bool SaveKeywordsToFile() const;
    // The keyword file's name: the normalised title and ".txt".
    QString KeywordFileName() const;

    // With a "?" in Url: BaseUrl the part before it and "name=value" lines
    // appended to Params; false otherwise, and both stay as they were.
    static bool SplitUrlParams(const QString &Url, QString &BaseUrl, QStringList &Params);

    void Assign(const TUltraComponent &Source) override;
    void ResetFields() override;

protected:
    TMdrBatchDownEngineObject *CreateElement() override;

private:
    std::shared_ptr<TMdrBatchDownEngineSongObject> FKeywords;
};
