// The play centre's way in for web pages and artist-set files: an album or
// song-list address typed or pasted, a set file chosen, and the portal's
// home and help pages. The program binds the imports behind them.

#include "nowplaying/widgets/PlayCenterWnd.h"

#include "foundation/UltraShell.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "nowplaying/SimplePlaylistManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMenu>

// Builds four commands that take songs in from a web address or a set file and open the portal's
// pages, and carries each one out. They start disabled until EnableImportCommands runs, and
// CreateImportActions has to come before that call, TranslateImportCommands and ArrangeMenus,
// which use the action pointers. An address goes from clipboard and input box to OnImportWebUrl, a
// file path from the dialog to OnImportMelvaneFile. Only the file route refreshes and saves the
// list here.
void TfmPlayCenter::CreateImportActions()
{
    Translator.AddTexts({
        {"ImportZhangMenUrl", "Add Melvane Url", "添加掌门人专辑链接"},
        {"Hint_ImportZhangMenUrl", "Add Melvane URL", "添加掌门人专辑链接"},
        {"AddMelvane", "Add Melvane File", "添加掌门人专辑文件"},
        {"GotoZhangMen", "Goto Melvane", "访问掌门人"},
        {"ShowZhangMenHelp", "How to do", "如何使用"},
        {"Hint_ShowZhangMenHelp", "How to use? Click here", "如何使用？点击这里"},
        {"Caption_ImportZhangMenUrl", "Please input ZhangMen Album url",
         "请输入掌门人专辑地址链接，可以复制链接文本粘贴到编辑框中"},
        {"Melvane_FileFilters", "Melvane Files (*.melv);;All Files (*)", "Melvane文件 (*.melv);;所有文件 (*)"},
        // No portal is built in: the rules file may name one.
        {"Url_ZhangMenHome", "", ""},
        {"Url_ZhangMenHelp", "", ""},
    });
    const auto action = [this](const char *name, auto run) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        // Nothing to import into until the program binds its imports.
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    actImportZhangMenUrl = action("actImportZhangMenUrl", [this] { ImportZhangMenUrl(); });
    actAddMelvane = action("actAddMelvane", [this] { AddMelvane(); });
    actGotoZhangMen = action("actGotoZhangMen", [this] {
        if (const QString url = PortalHomeUrl(); !url.isEmpty())
            OpenWebPage(url);
    });
    actShowZhangMenHelp = action("actShowZhangMenHelp", [this] {
        if (const QString url = Text("Url_ZhangMenHelp"); !url.isEmpty())
            OpenWebPage(url);
    });
}

void TfmPlayCenter::EnableImportCommands()
{
    for (QAction *action : {actImportZhangMenUrl, actAddMelvane, actGotoZhangMen, actShowZhangMenHelp})
        action->setEnabled(true);
}

QString TfmPlayCenter::PortalHomeUrl() const
{
    // The configured text wins. OnGetPortalHomeUrl is asked only when that text is empty, and an
    // empty result makes the home command do nothing.
    const QString url = Text("Url_ZhangMenHome");
    if (!url.isEmpty() || !OnGetPortalHomeUrl)
        return url;
    return OnGetPortalHomeUrl();
}

void TfmPlayCenter::ImportZhangMenUrl()
{
    // The prefix test covers this prefill only. What the user types is trimmed and passed on
    // without it.
    QString url = QApplication::clipboard()->text().trimmed();
    // Only a web address is offered; anything else on the clipboard is not.
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        url.clear();
    if (!TUltraGlobalDialogs::InputQuery(QCoreApplication::applicationName(), Text("Caption_ImportZhangMenUrl"), url))
        return;
    url = url.trimmed();
    if (!url.isEmpty() && OnImportWebUrl)
        OnImportWebUrl(url);
}

void TfmPlayCenter::AddMelvane()
{
    QFileDialog dialog(this, QString(), QString(), Text("Melvane_FileFilters"));
    dialog.setObjectName(QStringLiteral("odMain"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A name typed without a suffix gets this one, so "set" is looked up as "set.melv".
    dialog.setDefaultSuffix(QStringLiteral("melv"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || !OnImportMelvaneFile)
        return;
    // The callback reports success. On false the list is neither redrawn nor saved.
    if (!OnImportMelvaneFile(dialog.selectedFiles().constFirst()))
        return;
    RefreshPlaylistTree();
    SavePlaylist();
    // Shows the end of the list after an import: with 12 entries that is index 11. The count test
    // keeps an empty list from asking for index -1.
    if (const int count = FPlaylist->EntryCount(); count > 0)
        ScrollToEntry(FPlaylist->GetPlayItem(count - 1));
}

void TfmPlayCenter::TranslateImportCommands()
{
    const struct
    {
        QAction *action;
        const char *caption;
        const char *hint;
    } actions[] = {
        {actImportZhangMenUrl, "ImportZhangMenUrl", "Hint_ImportZhangMenUrl"},
        {actAddMelvane, "AddMelvane", "AddMelvane"},
        {actGotoZhangMen, "GotoZhangMen", "GotoZhangMen"},
        {actShowZhangMenHelp, "ShowZhangMenHelp", "Hint_ShowZhangMenHelp"},
    };
    for (const auto &item : actions) {
        item.action->setText(Text(item.caption));
        item.action->setToolTip(Text(item.hint));
    }
    // CreateSongMenus makes this submenu, so the null check lets the captions be set before it
    // exists.
    if (QMenu *quick = pmWantToDo->findChild<QMenu *>(QStringLiteral("miQuickDownload")))
        quick->setTitle(Text("DownloadMenu"));
}
