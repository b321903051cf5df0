#pragma once

#include "media/SongData.h"

#include <utility>

// What every tag writer does with the fields of a write (TMdrTagField
// bits): it sets those and no other.

// Calls set(field, text) for each field of fields, in TMdrTagField order,
// with its text in detail.
template <typename Set> void ForEachTagField(const TMdrSongData &detail, int fields, Set set)
{
    const std::pair<TMdrTagField, const QString *> all[] = {{tfTitle, &detail.SongName},
                                                            {tfArtist, &detail.ArtistName},
                                                            {tfAlbum, &detail.AlbumName},
                                                            {tfYear, &detail.ReleaseDate},
                                                            {tfGenre, &detail.Genres}};
    for (const auto &[field, text] : all)
        if (fields & field)
            set(field, *text);
}

// The fields of fields from detail into a tag with the setters the tag
// classes share: SetTitle, SetArtist, SetAlbum, SetYear, SetGenre.
template <typename Tag> void SetTagFields(Tag &tag, const TMdrSongData &detail, int fields)
{
    ForEachTagField(detail, fields, [&tag](TMdrTagField field, const QString &text) {
        switch (field) {
        case tfTitle: tag.SetTitle(text); break;
        case tfArtist: tag.SetArtist(text); break;
        case tfAlbum: tag.SetAlbum(text); break;
        case tfYear: tag.SetYear(text); break;
        case tfGenre: tag.SetGenre(text); break;
        }
    });
}
