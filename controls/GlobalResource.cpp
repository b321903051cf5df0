/*
 * Builds and serves the one program-wide form, which the free functions at the end reach through a
 * single self-clearing pointer. Until CreateGlobalResource has run, GlobalResource and
 * GlobalMainTray give nullptr, MinimizeAppToTray gives false and TellUser ends in a desktop
 * notice. The constructor loads the built-in texts into slMain; Translate reads them back for the
 * sort menus and media titles and turns page paths into server addresses. Balloons pass through
 * FNotices, and TellUser takes a refused balloon as the sign to use another way. The form ends by
 * FreeGlobalResource, by Close during exit, or with the application object that owns it.
 */
#include "controls/GlobalResource.h"

#include "platform/DesktopNotice.h"

#include <cstdio>

#include "controls/UltraRadioMenu.h"
#include "controls/UltraSkinManager.h"
#include "controls/UltraStringTree.h"
#include "controls/UltraTrayNotices.h"
#include "foundation/MakerServer.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/widgets/UltraTrayIcon.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include <algorithm>
#include <utility>

ULTRA_REGISTER_CLASS(TMdrUseWizardParams)

namespace {

// The QPointer turns null by itself when the form is deleted, also when the application object
// deletes it as a child, so callers get nullptr and not a dangling form. Being a local static, it
// is made on first use and does not depend on the start-up order of other globals.
QPointer<TfmGlobalResource> &globalForm()
{
    static QPointer<TfmGlobalResource> form;
    return form;
}

// Key, English, Chinese; a missing Chinese text falls back to the English.
struct Text {
    const char *key;
    const char *english;
    const char *chinese;
};
// Page entries are written without a leading slash, because Translate puts one in front before
// asking for the server address. A page key must also fit one of the patterns in isWebAddressKey,
// or its bare path is returned as an ordinary text.
const Text MainTexts[] = {
    {"DownloadHomePage", "download/", nullptr},
    {"HelpHomePage", "help/", nullptr},
    {"ImportFiles", "Import Songs from Local Driver", "从本地导入歌曲文件"},
    {"MediaType_Accompaniment", "Accompaniment", "伴奏"},
    {"MediaType_Audio", "Audio", "歌曲"},
    {"MediaType_Custom", "Custom", "自定义"},
    {"MediaType_MyCreatedSongs", "My Created Songs", "原创"},
    {"MediaType_Video", "Video", "视频"},
    {"OrderMenuFormatText", "Sort [%s] ", "按 [%s] 排序"},
    {"BillboardShowUrl", "billboard/billboard1.htm", nullptr},
    {"ProductHomePage", "", nullptr},
    {"Prompt_PatchSP2Tcp",
     "Checker find your system need run fix TCP/IP connection count limit.\nCanel TCP/IP connection count limit now.",
     "检测发现您的系统需要修补TCP/IP连接数限制，可更好使用本产品，\n现在已经成功取消TCP/IP连接数限制！"},
    {"Prompt_SiteNotConfigured", "No web site is configured for \"%s\".", "没有为“%s”配置网站。"},
    {"PromptFindUpgrade", "Found new version of the software, Do you want to download?\n",
     "发现有新版本可下载，您要查看新版本更新信息及下载新版本吗？"},
    {"SMSHomePage", "mobile/", nullptr},
    {"SupportHomePage", "support/", nullptr},
    {"Url_Advice", "advice/index.html", nullptr},
    {"Url_Forum", "forums/index.html", nullptr},
    {"WebCharset", "", "gb2312"},
    {"WebCharsetUsed", "0", "1"},
};

// The test is case-sensitive and looks only at the key: "HelpHomePage", "BillboardShowUrl" and
// "Url_Forum" are pages, "WebCharset" is not.
bool isWebAddressKey(const QString &key)
{
    return key.endsWith(QLatin1String("HomePage")) || key.endsWith(QLatin1String("Url"))
           || key.startsWith(QLatin1String("Url_"));
}

} // namespace

TMdrUseWizardParams::TMdrUseWizardParams(TUltraComponent *owner) : TUltraItemObject(owner)
{
    // The qualified name makes plain that this class's version runs: inside a constructor a
    // virtual call does not reach a derived override.
    TMdrUseWizardParams::ResetFields();
}

void TMdrUseWizardParams::ResetFields()
{
    // The same value as the member's initialiser in the header; change both together.
    DownloadTopCount = 25;
}

TfmGlobalResource::TfmGlobalResource(QObject *owner, TUltraLangDispatcher *dispatcher)
    : QObject(owner), slMain(QStringLiteral("slMain"), dispatcher ? dispatcher : GlobalLangDispatcher()),
      FSkinManager(new TUltraSkinManager(this)), FHintManager(std::make_unique<TUltraHintManager>()),
      FUseWizardParams(std::make_unique<TMdrUseWizardParams>())
{
    setObjectName(QStringLiteral("fmGlobalResource"));
    // The position in the list stands for the language: English first, Chinese second. An entry
    // with no Chinese gives a list of one, not a list with an empty second text, which is what
    // lets the fallback to English work.
    for (const Text &text : MainTexts) {
        const QString key = QString::fromLatin1(text.key);
        QStringList texts{QString::fromUtf8(text.english)};
        if (text.chinese)
            texts << QString::fromUtf8(text.chinese);
        slMain.AddText(key, texts);
    }
    FHintManager->ApplyPalette();
    // The tips' style sheet is handed over before the skin is switched on, so the activation below
    // already has it.
    FSkinManager->SetExtraStyleSheet(FHintManager->StyleSheet());
    FSkinManager->SetActive(true);
    FMainTray = new TUltraTrayIcon(this);
    FNotices = new TUltraTrayNotices(FMainTray, this);
}

// With the built-in English text, "HelpHomePage" gives "help/", which is passed on as "/help/". A
// text that holds "://" is a whole address and comes back unchanged, as does the text of a key
// that is no page.
QString TfmGlobalResource::Translate(const QString &key) const
{
    const QString text = slMain.GetText(key);
    if (!isWebAddressKey(key) || text.contains(QLatin1String("://")))
        return text;
    // A page of the product's site: none while the site is not configured.
    return GetMakerServerUrl(QLatin1Char('/') + text);
}

TfmGlobalResource::~TfmGlobalResource()
{
    // The adapters go first: they let go of their trees.
    qDeleteAll(std::exchange(FTreeAdapters, {}));
}

TUltraSkinTreeAdapter *TfmGlobalResource::AddTreeAdapter(TUltraStringTree *tree,
                                                         TUltraSkinTreeAdapter::TVetoSortEvent vetoSort,
                                                         TUltraSkinTreeAdapter::TCompareEvent compare,
                                                         TUltraSkinTreeAdapter::TNotifyEvent beforeSort,
                                                         TUltraSkinTreeAdapter::TNotifyEvent afterSort,
                                                         TUltraSkinTreeAdapter::TVisitNodeEvent visitNode)
{
    auto *adapter = new TUltraSkinTreeAdapter(this);
    FTreeAdapters.push_back(adapter);
    // Keeps the list and TreeAdapterCount right when an adapter is deleted elsewhere, and keeps
    // the destructor from deleting it twice. The handler only compares the address, since the
    // adapter is already being destroyed by then.
    connect(adapter, &QObject::destroyed, this, [this, adapter] { std::erase(FTreeAdapters, adapter); });
    adapter->Bind(tree);
    // The callbacks are set after Bind, so nothing that happens during the binding can reach them.
    adapter->OnVetoSort = std::move(vetoSort);
    adapter->OnCompare = std::move(compare);
    adapter->OnBeforeSort = std::move(beforeSort);
    adapter->OnAfterSort = std::move(afterSort);
    adapter->OnVisitSortedNode = std::move(visitNode);
    return adapter;
}

void TfmGlobalResource::SetTreeColumnTitles(TUltraStringTree *tree, const QStringList &titles) const
{
    // All or nothing: a list of the wrong length leaves the old titles in place, so titles never
    // end up partly replaced.
    if (!tree || titles.size() != tree->ColumnCount())
        return;
    for (int column = 0; column < titles.size(); ++column)
        tree->SetColumnTitle(column, titles[column]);
}

void TfmGlobalResource::BuildSortMenu(QMenu *menu, TUltraStringTree *tree, const TMenuClickEvent &onClick,
                                      int groupIndex, const QList<int> &columns) const
{
    // On a null argument the menu keeps its old entries, as it is cleared only in FillSortMenu.
    // The title function below holds a bare tree pointer, which is fine because it is called only
    // during that call and is not kept.
    if (!menu || !tree)
        return;
    FillSortMenu(
        menu, tree->ColumnCount(), [tree](int column) { return tree->ColumnTitle(column); }, onClick, groupIndex,
        columns);
}

void TfmGlobalResource::BuildSortMenu(QMenu *menu, const QTreeView *view, const TMenuClickEvent &onClick,
                                      int groupIndex, const QList<int> &columns) const
{
    // A view without a model counts as no view, and the menu stays as it was.
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!menu || !model)
        return;
    FillSortMenu(
        menu, model->columnCount(),
        [model](int column) { return model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(); }, onClick,
        groupIndex, columns);
}

// Shared by both BuildSortMenu forms, which differ only in where the titles come from. The loop
// runs over the columns and not over the list, so the list's order, repeats and numbers out of
// range have no effect: {2, 0, 2, 9} on three columns gives entries for 0 and 2. An empty list
// leaves the menu with no column entries.
void TfmGlobalResource::FillSortMenu(QMenu *menu, int columnCount, const std::function<QString(int)> &title,
                                     const TMenuClickEvent &onClick, int groupIndex, const QList<int> &columns) const
{
    QActionGroup *group = TUltraRadioMenu::Reset(menu, groupIndex);
    const QString format = Translate(QStringLiteral("OrderMenuFormatText"));
    for (int column = 0; column < columnCount; ++column)
        if (columns.contains(column))
            TUltraRadioMenu::AddItem(menu, group, TUltraTextFormat::Format(format, {title(column)}), column, onClick);
}

QString TfmGlobalResource::GetMediaTypeTitle(int mediaType) const
{
    switch (mediaType) {
    case 0: return Translate(QStringLiteral("MediaType_Custom"));
    case 1: return Translate(QStringLiteral("MediaType_Audio"));
    default: return {};
    }
}

void TfmGlobalResource::DisableSkin()
{
    FSkinManager->SetActive(false);
}

// When balloons are off, neither FNotices nor OnShowTrayBalloon hears of the message, and the
// false answer lets a caller such as TellUser choose another way.
bool TfmGlobalResource::ShowTrayBalloon(const QString &title, const QString &text, int timeoutSeconds,
                                        int iconType)
{
    if (!BalloonVisible)
        return false;
    FNotices->Show({title, text, timeoutSeconds, iconType});
    if (OnShowTrayBalloon)
        OnShowTrayBalloon(title, text, timeoutSeconds, iconType);
    return true;
}

int TfmGlobalResource::MessageDlg(const QString &text, TMsgDlgType dialogType, TMsgDlgButtons buttons) const
{
    return TUltraGlobalDialogs::MessageDlg(text, dialogType, buttons);
}

bool TfmGlobalResource::Close()
{
    if (!IsExiting())
        return false;
    // PrepareClose runs while GlobalResource still returns this form, so an override can use the
    // free functions.
    PrepareClose();
    // deleteLater frees the form only when control is back in the event loop, so the pointer is
    // cleared by hand; otherwise callers would be given a closing form until then. The check
    // leaves the pointer alone when another form is the global one.
    if (globalForm() == this)
        globalForm() = nullptr;
    deleteLater();
    return true;
}

TfmGlobalResource *GlobalResource()
{
    return globalForm();
}

void TellUser(const QString &programName, const QString &title, const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    const TUltraTrayIcon *tray = GlobalMainTray();
    TfmGlobalResource *resource = GlobalResource();
    // The tests run left to right, so a balloon is tried only with an enabled tray, for 10 seconds
    // with the error icon. If BalloonVisible is off, the call answers false and the desktop notice
    // appears instead, so that setting does not silence the message. The title is used only in
    // that notice.
    if (!tray || !tray->Enabled() || !resource || !resource->ShowTrayBalloon(programName, text, 10, 3))
        platform::ShowDesktopNotice(programName, title, text);
}

TUltraTrayIcon *GlobalMainTray()
{
    TfmGlobalResource *resource = GlobalResource();
    return resource ? resource->MainTray() : nullptr;
}

bool MinimizeAppToTray()
{
    TUltraTrayIcon *tray = GlobalMainTray();
    // Checked before hiding, so the windows do not vanish without a tray icon to bring them back.
    if (!tray || !tray->Enabled())
        return false;
    tray->MinimizeApp();
    return true;
}

TfmGlobalResource *CreateGlobalResource()
{
    if (!globalForm()) {
        // The pointer is set before AfterCreate, so an override can already call GlobalResource;
        // code running inside the constructor still gets nullptr.
        globalForm() = new TfmGlobalResource(QCoreApplication::instance());
        globalForm()->AfterCreate();
    }
    return globalForm();
}

void FreeGlobalResource()
{
    // Harmless without a form, as deleting nullptr does nothing; afterwards the pointer is null
    // and CreateGlobalResource can make a new form.
    delete globalForm().data();
}

