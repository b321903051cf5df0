// The song-link XML readers (a search reply's links, a group's text form)
// and the text form written back.
#include "FuzzSupport.h"

#include "media/SongLinkItems.h"
#include "media/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    if (input.choice & 1) {
        TMdrSongSearchSongLinksGroupItem group;
        group.SetDataAsString(input.rest);
        TMdrSongSearchSongLinksGroupItem again;
        again.SetDataAsString(group.DataAsString());
        return 0;
    }
    TUltraXmlDocument document;
    if (!document.Parse(input.rest))
        return 0;
    const TUltraXmlElement root = document.Root();
    TMdrOnlineSongMultiUrlItem urls;
    urls.LoadFromXmlNode(root);
    TMdrOnlineSongLinkDataItem link;
    link.LoadFromXmlNode(root);
    TMdrSongSearchSongLinksGroupItem group;
    group.LoadFromXmlNode(root);
    group.DataAsString();
    return 0;
}
