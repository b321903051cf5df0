#pragma once

#include "server/FilterModules.h"

#include <QString>

// The values of a checked link that the search filters test, and their text
// form: Title, Artist, Album, ConnectSpeed and FileSize joined by "@@@@".
class TMdrSongSearchFilterParamData : public TUltraComponent
{
public:
    explicit TMdrSongSearchFilterParamData(TUltraComponent *owner = nullptr) : TUltraComponent(owner) {}
    const char *ClassName() const override { return "TMdrSongSearchFilterParamData"; }

    QString Title;
    QString Artist;
    QString Album;
    qint64 ConnectSpeed = 0;
    qint64 FileSize = 0;

    QString ToText() const;
    // False for an empty text; otherwise the five values in order, a
    // missing or non-numeric number read as 0.
    bool FromText(const QString &Text);
    void Clear() override;
};

// Refuses links smaller than 1 MiB: it matches every readable text and sets
// its stop mark for the small ones.
class TMdrSongSearchFilterLimiFileSize : public TUltraFilterItemObject
{
    ULTRA_CLASS(TMdrSongSearchFilterLimiFileSize)

public:
    static constexpr qint64 DefaultSizeLimit = 1048576;

    explicit TMdrSongSearchFilterLimiFileSize(TUltraComponent *owner = nullptr);

    TMdrSongSearchFilterParamData *Data() const { return FData; }
    qint64 SizeLimit = DefaultSizeLimit;

    bool Test() override;
    TUltraFilterItemObject *NewFilter() override;

private:
    TMdrSongSearchFilterParamData *FData; // owned through the component tree
};

// The filter chain that the search cache runs over every checked link.
class TMdrSongSearchFilters : public TUltraFiltersObject
{
    ULTRA_CLASS(TMdrSongSearchFilters)

public:
    explicit TMdrSongSearchFilters(TUltraComponent *owner = nullptr);

    bool PreCheck(const QString &) override { return false; }
    // One size filter.
    void InitFilters() override;
};
