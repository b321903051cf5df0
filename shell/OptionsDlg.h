#pragma once

#include "foundation/RunAtStartupChoice.h"
#include "foundation/UltraTranslation.h"

#include <QDialog>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class TfmBkgndDIY;
class TMdrMediaSettings;
class TMdrTargetFolderHistoryItem;
class TUltraProxyBox;

// A titled box of radio buttons read and set by the index of the checked one.
class TOptionsRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    TOptionsRadioGroup(const QString &name, const QStringList &items, QWidget *parent = nullptr);
    // -1 when none is checked.
    int ItemIndex() const;
    void SetItemIndex(int index);
    QAbstractButton *Button(int index) const;

signals:
    void Clicked(int index);

private:
    QButtonGroup *FButtons;
};

// A button showing a window colour (0x00BBGGRR) that a colour dialog picks.
class TOptionsColorSelector : public QPushButton
{
    Q_OBJECT

public:
    TOptionsColorSelector(const QString &name, QWidget *parent = nullptr);
    quint32 WinColor() const { return FColor; }
    // Shows color; Changed follows when it differs.
    void SetWinColor(quint32 color);

signals:
    void Changed();

private:
    void Pick();
    void Paint();

    quint32 FColor = 0;
};

// The options of kavo on nine pages in five groups (General, Download,
// Play, Lyric, Background). Every page is filled from the settings
// catalogue when the dialog runs; a change marks its group and the caption
// (" - *"); OK and Apply save the changed groups alone, then the settings
// file, and the program applies them. Cancel does not undo an Apply.
class TfmOptions : public QDialog
{
    Q_OBJECT

public:
    enum TGroup : unsigned { ogGeneral = 1, ogDownload = 2, ogPlay = 4, ogLyric = 8, ogBackground = 16, ogAll = 31 };
    static constexpr int MinLyricFontSize = 9;
    static constexpr int MaxLyricFontSize = 30;
    static constexpr const char *RunAtStartupName = "KAVO";

    // history: the download centre's folder history; settings: the
    // program's catalogue when none is given.
    explicit TfmOptions(TMdrTargetFolderHistoryItem *history, QWidget *parent = nullptr,
                        TMdrMediaSettings *settings = nullptr);
    ~TfmOptions() override;

    TUltraTranslator Translator;

    // Refills every page, runs the dialog; true when it was closed with OK.
    bool Execute();
    void SelectGeneralPage();

    // Marks group changed (nothing while the pages are being filled).
    void MarkChanged(TGroup group);
    bool Changed() const { return FChanged; }
    unsigned ChangedGroups() const { return FChangedGroups; }
    // Saves the changed groups, writes the settings file and applies them.
    void SaveChanges();

    // The MP3 size boxes: item 0 is 1 MiB, item i is i x 2 MiB.
    static int SizeItemOfBytes(qint64 bytes);
    static int BytesOfSizeItem(int item);
    // The two filter files are read here and written to the writable copy.
    static QString UrlFiltersFile(bool forWriting);
    static QString TitleFiltersFile(bool forWriting);

    // Picks a folder for "Select": the folder-browse dialog, unless set.
    std::function<QString(const QString &title, const QString &start)> OnSelectFolder;
    // What the program does once the settings were saved.
    std::function<void()> OnApplySettings;

    QTabWidget *pcOptions;
    QLabel *lbNote;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *btnApply;
    // General and Advance.
    QCheckBox *cbAutoStartWhenSystemStartup;
    QCheckBox *cbProxyUsed;
    TUltraProxyBox *gbProxy;
    QLineEdit *edProxyAddress;
    QSpinBox *edProxyPort;
    QLineEdit *edProxyUserName;
    QLineEdit *edProxyPassword;
    QCheckBox *cbUpgradeAutomatically;
    QCheckBox *cbAutoUpgradeNoAsk;
    QCheckBox *cbTrayPopShow;
    QCheckBox *cbDeleteMediaFileDisabled;
    QCheckBox *cbCopyLinkNotifyVisible;
    QCheckBox *cbMsgPrompt_ExitProgram;
    QCheckBox *cbMsgPrompt_DeletePlaylist;
    // Download, Target Rename and Download Filter.
    QComboBox *cbDownloadTargetFolder;
    QPushButton *btnSelectDownloadPath;
    QCheckBox *cbMoveSongsToNewFolder;
    QCheckBox *cbDeleteItemWhenReDownload;
    QCheckBox *cbDownloadCacheAfterStartup;
    QCheckBox *cbInputKeywordWhenReSearchCache;
    TOptionsRadioGroup *rgUserSearchMimeType;
    QSpinBox *edSearchJobCount;
    QSpinBox *edDownloadJobCount;
    QSpinBox *edDownloadThreadCount;
    QCheckBox *cbAutoUsePlayPlayPanelBkgndOfMelvane;
    TOptionsRadioGroup *rgTargetFileNameMode;
    TOptionsRadioGroup *rgTargetFolderMode;
    QPlainTextEdit *mmSearchUrlFilters;
    QPlainTextEdit *mmSearchTitleFilters;
    QCheckBox *cbSearchLinkWhenValidDownloadUsed;
    QComboBox *cbMP3LimitMinSize;
    QComboBox *cbMP3LimitMaxSize;
    QCheckBox *cbAfterStartupDownloadCachesCleared;
    // Play.
    QCheckBox *cbPlayWhenStartup;
    QCheckBox *cbShowSongInfoInMSN;
    // Lyric and Lyric Search.
    QCheckBox *cbLyricShowVisible;
    QCheckBox *cbLyricInMiniBarVisible;
    TOptionsColorSelector *csLyricNormalFontColor;
    TOptionsColorSelector *csLyricFocusFontColor;
    TOptionsColorSelector *csLyricBkgndColor;
    QPushButton *btnLyricFont;
    QPushButton *btnRestoreLyricShow;
    QCheckBox *cbLyricAutoSearch;
    QCheckBox *cbDefaultLyricAutoSelect;
    // Bkgnd DIY: the background form, made when the page is first filled.
    QWidget *pnlBkgndDIY;
    TfmBkgndDIY *BkgndDIY() const;

    // The lyric font the dialog holds; its size kept within 9 to 30.
    QFont LyricFont() const { return FLyricFont; }
    void SetLyricFont(const QFont &font);
    // "Select" of the folder.
    void SelectDownloadFolder();
    // "Set to Default" of the lyric page.
    void RestoreLyricShow();

private:
    void CreatePages();
    QWidget *CreateGeneralPage();
    QWidget *CreateDownloadPage();
    QWidget *CreateTargetRenamePage();
    QWidget *CreatePlayPage();
    QWidget *CreateLyricPage();
    QWidget *CreateLyricSearchPage();
    QWidget *CreateBkgndPage();
    QWidget *CreateFilterPage();
    QWidget *CreateAdvancePage();
    void Translate();
    void ConnectChanges();
    void ClearChanged();
    void RefreshCaption();
    void LoadGroup(TGroup group);
    void SaveGroup(TGroup group);
    void LoadGeneral();
    void SaveGeneral();
    void LoadDownload();
    void SaveDownload();
    void LoadPlay();
    void SavePlay();
    void LoadLyric();
    void SaveLyric();
    void LoadBackground();
    void SaveBackground();
    void PickLyricFont();

    TMdrTargetFolderHistoryItem *FHistory;
    TMdrMediaSettings *FSettings;
    TRunAtStartupChoice FRunAtStartup{QLatin1String(RunAtStartupName), {QStringLiteral("-s")}};
    QPointer<TfmBkgndDIY> FBkgndDIY;
    QFont FLyricFont;
    QString FCaption;
    bool FReady = false;
    bool FChanged = false;
    unsigned FLoadedGroups = 0;
    unsigned FChangedGroups = 0;
};
