#include "nowplaying/ItemSearch.h"

#include "foundation/UltraThread.h"
#include "platform/MessageWindow.h"
#include "web/SearchClient.h"

#include <utility>

TMdrItemSearch::TMdrItemSearch(TMultiSearchClientList *Slots)
    : FClient(std::make_unique<TMdrSearchClient>(Slots))
{
}

TMdrItemSearch::~TMdrItemSearch()
{
    Stop();
}

void TMdrItemSearch::Start(const QString &Keyword, TMdrUserSearchSongMimeType MimeType, const TEndNotice &Notice)
{
    Stop();
    FNotice = Notice;
    FThread = new TUltraThread;
    FThread->SetPriority(QThread::IdlePriority);
    FThread->OnExecute = [client = FClient.get(), Keyword, MimeType, Notice](TUltraThread *Thread) {
        if (!Thread->Terminated()) {
            client->BeforeSearch();
            client->SearchMimeType = MimeType;
            client->SetKeyword(Keyword);
            client->Search();
            client->WaitForSearch();
            // The client's worker goes with the thread that made it.
            client->EndSearch();
        }
        platform::MessageWindow::post(Notice.Window, {Notice.Message, qintptr(Notice.EntryUid),
                                                      qintptr(Notice.Number), {}});
    };
    FThread->Resume();
}

void TMdrItemSearch::Stop()
{
    if (!FThread)
        return;
    FClient->Abort();
    FThread->Terminate();
    Finish();
}

void TMdrItemSearch::Finish()
{
    if (!FThread)
        return;
    // Past the cut nothing on the thread waits for long, and nothing waits
    // for this thread: a plain wait runs none of this thread's events. The
    // thread's own end serves this thread's events once more, where a
    // handler may stop or start this search again: it finds no thread here.
    TUltraThread *thread = std::exchange(FThread, nullptr);
    thread->wait();
    delete thread;
}
