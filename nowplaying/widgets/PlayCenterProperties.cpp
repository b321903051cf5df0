// The play centre's "File Properties": the track-properties dialog over the
// focused entry's file, stepping through this list's entries.

#include "nowplaying/widgets/PlayCenterWnd.h"

#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "nowplaying/widgets/SongPropertiesWnd.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QTreeView>

void TfmPlayCenter::CreatePropertiesAction()
{
    // Each row holds the key, the English text and the Chinese text. The texts are added before
    // the constructor's first Translate, which needs them.
    Translator.AddTexts({
        {"ShowFileProperty", "File Properties", "文件属性"},
        {"Hint_ShowFileProperty", "Show File Property Dialog", "显示文件属性对话框"},
    });
    actShowFileProperty = new QAction(this);
    actShowFileProperty->setObjectName(QStringLiteral("actShowFileProperty"));
    connect(actShowFileProperty, &QAction::triggered, this, [this] { ShowFileProperty(); });
}

void TfmPlayCenter::TranslateProperties()
{
    actShowFileProperty->setText(Text("ShowFileProperty"));
    actShowFileProperty->setToolTip(Text("Hint_ShowFileProperty"));
}

// Makes the dialog on first use and returns the same one afterwards, so its callbacks are bound
// once.
TfmSongProperties *TfmPlayCenter::SongProperties()
{
    if (!FSongProperties) {
        FSongProperties = new TfmSongProperties(this);
        BindSongProperties(FSongProperties);
    }
    return FSongProperties;
}

void TfmPlayCenter::BindSongProperties(TfmSongProperties *dialog)
{
    // The dialog borrows the engine, which this window owns; the pointer is cleared below when the
    // window goes.
    dialog->Playlist = FPlaylist.get();
    dialog->OnEntryLoaded = [this](TMdrSimplePlaylistItem *entry) {
        // As the dialog steps to another entry, the list's selection follows it.
        treePlaylist->clearSelection();
        ShowEntryRow(entry, true);
    };
    dialog->OnTagsSaved = [this](TfmSongProperties *sender) {
        const int index = sender->EntryIndex();
        // The list may have changed while the dialog was open, so the index is checked against the
        // present count before it is used.
        if (index >= 0 && index < FPlaylist->EntryCount() && sender->CopyTagsToEntry(FPlaylist->GetPlayItem(index))) {
            ForgetNotPlayed(FPlaylist->GetPlayItem(index));
            RefreshPlaylistTree();
            // The list keeps the new texts as it keeps every other change.
            SavePlaylistSoon();
        }
    };
    // A dialog of another window outlives this list.
    connect(this, &QObject::destroyed, dialog, [dialog] {
        // The dialog is the connection's context, so if it is destroyed first the connection goes
        // with it.
        dialog->Playlist = nullptr;
        dialog->OnEntryLoaded = nullptr;
        dialog->OnTagsSaved = nullptr;
    });
}

void TfmPlayCenter::ShowFileProperty()
{
    TMdrSimplePlaylistItem *entry = FocusedEntry();
    // Entries without an existing file, such as songs not downloaded yet, open no dialog.
    if (!entry || entry->FileName.isEmpty() || !QFileInfo(entry->FileName).isFile())
        return;
    // The entry's index goes along as the place to step from.
    SongProperties()->ExecuteFile(entry->FileName, FPlaylist->Items()->IndexOf(entry));
}
