#pragma once

#include "foundation/UltraTranslation.h"
#include "library/ComputerScan.h"
#include "media/SongData.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QTreeWidget;
class TUltraScanFrame;
class TUltraThread;

// The found files, appended by the scan thread and read by the table on
// the GUI thread: every access holds the lock.
class TMdrScanResults
{
public:
    // False when the file is listed already.
    bool Append(const TMdrScanSongItem &item);
    int Count() const;
    // An empty item outside the list.
    TMdrScanSongItem At(int index) const;
    QList<TMdrScanSongItem> All() const;

private:
    mutable std::mutex FLock;
    QList<TMdrScanSongItem> FItems;
};

// The result table: as many rows as the last refresh showed, read from the
// shared results.
class TMdrScanResultsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TMdrScanResultsModel(const TMdrScanResults &results, QObject *parent = nullptr);

    QStringList Titles;
    // Binds the rows to the results again.
    void SetShownRows(int rows);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const TMdrScanResults &FResults;
    int FRows = 0;
};

// kavo's "Scan Musics in Computer": walks the likely music folders and then
// every drive on a thread of its own with a scan frame of its own, keeps
// the MP3 and WMA files that pass the type and length tests, and hands them
// (all, or the selected rows) to the now-playing list and the finished
// downloads through the hooks the program binds. Results and the resume
// point outlive a stop, so a new start goes on where the last one stopped.
class TfmScanComputer : public QDialog
{
    Q_OBJECT

public:
    enum TMediaTypeBit : unsigned { mtMP3 = 1, mtWMA = 2 };

    // programFolder holds the scan list files (the program's folder when
    // empty).
    explicit TfmScanComputer(QWidget *parent = nullptr, const QString &programFolder = QString());
    ~TfmScanComputer() override;

    TUltraScanFrame *ScanFrame() const { return FScanFrame.get(); }
    // The files found so far: what Done hands over.
    const TMdrScanResults &Results() const { return FResults; }
    TMdrScanResults &Results() { return FResults; }
    TMdrScanResultsModel *ResultsModel() const { return FModel; }
    TMdrScanLists ScanLists;

    std::atomic<bool> Scanning{false};
    std::atomic<bool> QuickSearched{false};
    std::atomic<bool> MyComputerScanned{false};
    std::atomic<bool> MyComputerScanning{false};
    // TMediaTypeBit bits of the checked rows.
    unsigned MediaTypes() const { return FMediaTypes.load(); }
    void SetMediaTypes(unsigned types);
    // "*.MP3;" and "*.WMA;" of the checked types.
    static QString MediaTypesPattern(unsigned types);
    bool ScanThreadRunning() const;

    // Milliseconds of a steady clock; the table refresh reads it.
    std::function<qint64()> Clock;
    static constexpr qint64 RefreshInterval = 300;

    // The program's hand-over of a result: to the now-playing list (its
    // index, -1 when refused) and to the finished downloads. A hand-over
    // runs in slices of about HandOverSliceMs between turns of the event
    // loop. Before its first result OnHandOverPrepare is called once a
    // turn, with that many milliseconds to work, until it answers true (the
    // receivers look up what they hold); OnHandOverEnd comes after its last
    // result. Results handed over meanwhile join it.
    std::function<int(const TMdrScanSongItem &item)> OnAddToNowPlaying;
    std::function<void(const TMdrScanSongItem &item)> OnAddToDownloaded;
    std::function<bool(int ms)> OnHandOverPrepare;
    std::function<void()> OnHandOverEnd;
    static constexpr int HandOverSliceMs = 20;
    bool HandingOver() const { return FHandingOver; }
    // After a hand-over: the now-playing list (forced: rebuilt) and the
    // finished list refresh.
    std::function<void(bool forced)> OnRefreshNowPlaying;
    std::function<void()> OnRefreshDownloaded;
    // Fired on the scan thread after the likely-folders step and at the end
    // of every run.
    std::function<void(TfmScanComputer *sender)> OnQuickScanDone;
    std::function<void(TfmScanComputer *sender)> OnScanDone;

    // Shows the window modally, Start Scan offered.
    void Execute();
    void ResetView();
    void StartScanThread();
    // Stops the walk and waits for the thread, serving its calls to the
    // window meanwhile.
    void StopScanThread();
    // Whether a found file is taken: its type checked, and while "Except
    // Less" is checked at least the typed seconds long (30 for a text that
    // is no number).
    bool AcceptFile(const QString &fileName) const;
    void AddAllResults();
    void AddSelectedResults();

    QTreeWidget *treeMediaTypes = nullptr;
    QPushButton *btnStartScan = nullptr;
    QPushButton *btnStopScan = nullptr;
    QPushButton *btnDone = nullptr;
    QPushButton *btnAddSelected = nullptr;
    QCheckBox *cbExceptLessTime = nullptr;
    QLineEdit *edExceptLessTime = nullptr;
    QPushButton *btnSelectAll = nullptr;
    QPushButton *btnSelectNone = nullptr;
    QLabel *lbSongCount = nullptr;
    QLabel *lbPrompt = nullptr;
    QTreeView *treeSearchResult = nullptr;

private:
    void CreateControls();
    void Translate();
    void FillMediaTypes();
    void ThresholdChanged();
    void ScanThreadBody(TUltraThread *thread);
    void FolderEntered(const QString &folder);
    void FileFound(const QString &fileName);
    void EntryChecked();
    // On the GUI thread, while the scan thread waits.
    void ShowPrompt();
    void RefreshResults();
    void Synchronized(const std::function<void()> &method);
    // Queues items for the hand-over; forced: the now-playing list is
    // rebuilt at its end.
    void HandOver(const QList<TMdrScanSongItem> &items, bool forced);
    void HandOverSlice();
    int AddResultToNowPlaying(const TMdrScanSongItem &item);
    void AddResultToDownloaded(const TMdrScanSongItem &item);

    TUltraTranslator Translator;
    QString FProgramFolder;
    std::unique_ptr<TUltraScanFrame> FScanFrame;
    TUltraThread *FScanThread = nullptr;
    // The thread whose body runs: the frame's callbacks reach it here.
    std::atomic<TUltraThread *> FBodyThread{nullptr};
    TMdrScanResults FResults;
    TMdrScanResultsModel *FModel = nullptr;
    std::atomic<unsigned> FMediaTypes{mtMP3 | mtWMA};
    std::atomic<bool> FExceptLess{true};
    std::atomic<int> FThresholdSeconds{45};
    QString FPromptText; // written by the scan thread, read while it waits
    qint64 FLastRefreshTick = 0;
    bool FFilling = false;
    QList<TMdrScanSongItem> FHandOverQueue;
    qsizetype FHandedOver = 0; // of the queue's head
    bool FForcedRefresh = false;
    bool FHandingOver = false;
    bool FPrepared = false;
    QTimer *FHandOverTimer = nullptr;
};
