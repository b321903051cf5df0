#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Hands song keywords to kavo, in the order they were added, from a worker
// of its own: each goes as the command line "-SearchKey@@@@<keyword>" to the
// running kavo. When none answers, kavo is started once from the programs'
// folder with the keyword as its argument, and the keywords that follow wait
// until it answers; those that still find no kavo are dropped. A kavo that
// runs but does not answer in time is never started a second time.
class TMdrKeywordHandOff
{
public:
    // ProgramsFolder: where kavo lies, the folder of this program unless
    // given.
    explicit TMdrKeywordHandOff(const QString &ProgramsFolder = QString());
    // Keywords not handed over yet are dropped, and so is a send under way:
    // nothing waits for a kavo that does not answer.
    ~TMdrKeywordHandOff();
    TMdrKeywordHandOff(const TMdrKeywordHandOff &) = delete;
    TMdrKeywordHandOff &operator=(const TMdrKeywordHandOff &) = delete;

    // Queues a keyword; one that normalises to nothing is skipped.
    void Add(const QString &Keyword);
    // Until every queued keyword was handed over or dropped; false when
    // TimeoutMs passed first.
    bool WaitUntilIdle(int TimeoutMs);

    // The keyword as kavo reads it back: kavo's item separator "@@@@" and
    // control characters made blanks, then normalised as kavo normalises
    // keywords, so that no word of it reads as a switch.
    static QString NormalizeKeyword(const QString &Keyword);
    // The text of the message that hands Keyword (normalised) over.
    static QString CommandText(const QString &Keyword);

    QString ProgramPath() const;

    // How long a running kavo may take to answer, and a started one to
    // begin answering.
    int AnswerTimeoutMs = 10000;
    int StartTimeoutMs = 15000;
    // Called on the worker with the process id of each kavo started.
    std::function<void(qint64 Pid)> OnStarted;

private:
    void Run();
    void HandOver(const QString &Keyword, bool &Started);
    bool Start(const QString &Keyword);
    bool WaitForAnswer();

    QString FProgramsFolder;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<QString> FQueue;
    bool FBusy = false;
    bool FStopping = false;
    std::atomic<bool> FCancel{false}; // ends a send or wait under way
    std::thread FWorker;
};
