/*
 * Carries out one run of a copier: its active items one after another, over libcurl or, for plain
 * paths, with Qt files. The run method picks a copy or upload method by protocol and turns its
 * Outcome into the item's flags and the copier's events. Data moves in blocks between beforeBlock,
 * which stops on a cancel, and afterBlock, which reports progress to the dialog and the program.
 * Download targets are opened late, once the source has answered and passed the date check, and
 * files are committed only at the end. Dialog state, proxy settings and address guards live in the
 * run object and are shared by its methods.
 */
#include "web/UltraWebCopyRun.h"

#include "foundation/UltraSysUtils.h"
#include "foundation/UltraWebProxy.h"
#include "platform/HttpFetch.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <vector>

namespace {

// Each block brings one cancel check and one progress report, so these sizes set how often both
// happen. A download of 10000 bytes is written as 4096, 4096 and 1808.
constexpr qint64 NetBlock = 4096;
constexpr qint64 FileBlock = 16384;

struct CurlDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;

// Separates failures to reach or log in to a server, reported as connection errors, from those
// that concern a single file. CURLE_OK gives false, which uploadFtp relies on when it asks before
// testing for success.
bool isConnectFailure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------- one run

// The cancel link between a shown dialog and its copier: the dialog may
// outlive both the run and the copier.
struct WebCopyCancelLink
{
    // Held during a whole cancel call, so the run cannot clear the pointer while the dialog is
    // still using the copier.
    std::mutex lock;
    // Null once the run has ended; a cancel that comes later then does nothing.
    TUltraWebCopy *copy = nullptr;
};

class TUltraWebCopyRun
{
public:
    explicit TUltraWebCopyRun(TUltraWebCopy &copy) : m_copy(copy) {}

    void run();

private:
    // Cancelled ends the whole run, while Failed and NotNewer let the next item start.
    enum class Outcome { Copied, Failed, NotNewer, Cancelled };

    // Before each block: false when the copy is to stop.
    bool beforeBlock();
    void afterBlock(qint64 size, qint64 position);
    void updateDialog(qint64 size, qint64 position);
    bool stopped() const;

    void error(int code, const QString &text);
    void urlNotFound(const QString &url);
    // The date check of a source with date source; true when it is to be copied.
    bool acceptDate(int index, TUltraWebCopyItem &item, const QDateTime &source, const QString &name);
    // Opens the target of a download; nullptr when it is refused or fails.
    std::unique_ptr<QSaveFile> openTarget(const QString &path, int failCode, const QString &failText);

    Outcome copyHttp(int index, TUltraWebCopyItem &item);
    Outcome copyFtp(int index, TUltraWebCopyItem &item);
    Outcome copyFile(int index, TUltraWebCopyItem &item);
    Outcome uploadFtp(int index, TUltraWebCopyItem &item);
    Outcome uploadHttp(TUltraWebCopyItem &item);

    CurlHandle newHandle(const QString &url, bool viaProxy) const;
    // A handle for path on the item's FTP server, logged in as the item says.
    CurlHandle ftpHandle(const TUltraWebCopyItem &item, const QString &path) const;

    TUltraWebCopy &m_copy;
    // The address guards of the run's transfers; they outlive the handles.
    mutable std::vector<std::unique_ptr<platform::CurlAddressGuard>> m_guards;
    std::unique_ptr<TUltraWebCopyDialogView> m_dialog;
    std::shared_ptr<WebCopyCancelLink> m_cancelLink;
    QByteArray m_proxyHost, m_proxyUser, m_proxyPassword;
    // Counts the active items from 1, whereas the index given to OnFileStart and OnFileDone counts
    // all items from 0. When the first of three items is inactive, the second has index 1 and file
    // number 1.
    int m_fileNumber = 0;
    int m_activeCount = 0;
    QString m_action;
    QString m_fileLine;
    // Restarted for each item, so speed and remaining time leave out the items before it.
    QElapsedTimer m_clock;
    TUltraWebCopyDialogState m_state;
};

namespace {

// Moves the body of one libcurl transfer into a file or stream, block by
// block, with the copier's checks before and after each block.
struct Download
{
    std::function<bool()> beforeBlock;
    std::function<void(qint64 size, qint64 position)> afterBlock;
    // Called at the first byte of the body, or after a body-less reply;
    // returns the device to write to, nullptr to stop.
    std::function<QIODevice *()> begin;
    // Not owned: it points to the QSaveFile of the copy method or to the item's TargetStream.
    QIODevice *out = nullptr;
    bool begun = false;
    bool refused = false;   // begin gave no device
    bool cancelled = false;
    bool writeFailed = false;
    // 0 when the length is not known; the dialog then shows no total.
    qint64 total = 0;
    qint64 done = 0;
    QByteArray pending; // bytes held back until a whole block is there
    time_t lastModified = -1;

    // Writes whole blocks and keeps the remainder, because libcurl delivers pieces of varying
    // size. With 5000 bytes pending, flush(false) writes 4096 and keeps 904; flush(true) writes
    // those too and is called once the transfer has succeeded. A false result leaves its reason in
    // cancelled or writeFailed.
    bool flush(bool all)
    {
        while (pending.size() >= NetBlock || (all && !pending.isEmpty())) {
            if (!beforeBlock()) {
                cancelled = true;
                return false;
            }
            const qint64 n = std::min<qint64>(NetBlock, pending.size());
            if (out->write(pending.constData(), n) != n) {
                writeFailed = true;
                return false;
            }
            pending.remove(0, n);
            done += n;
            afterBlock(total, done);
        }
        return true;
    }
};

// Any return value other than the number of bytes received makes libcurl abort the transfer with a
// write error. That code does not tell why, so the caller has to look at refused, cancelled and
// writeFailed.
size_t downloadWrite(char *data, size_t size, size_t count, void *user)
{
    auto *download = static_cast<Download *>(user);
    const size_t bytes = size * count;
    if (!download->begun) {
        download->begun = true;
        download->out = download->begin();
        if (!download->out) {
            download->refused = true;
            return 0;
        }
    }
    download->pending.append(data, qsizetype(bytes));
    return download->flush(false) ? bytes : 0;
}

// Last-Modified of the final reply; each new status line starts over.
size_t downloadHeader(char *data, size_t size, size_t count, void *user)
{
    auto *download = static_cast<Download *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // The 14 below is the length of "last-modified:". curl_getdate gives -1 for a date it cannot
    // read, the same value as for no date, and fromTimeT turns it into an invalid QDateTime.
    if (line.startsWith("HTTP/"))
        download->lastModified = -1;
    else if (line.toLower().startsWith("last-modified:"))
        download->lastModified = curl_getdate(line.mid(14).trimmed().constData(), nullptr);
    return size * count;
}

struct Upload
{
    std::function<bool()> beforeBlock;
    std::function<void(qint64 size, qint64 position)> afterBlock;
    QFile *in = nullptr;
    qint64 total = 0;
    qint64 done = 0;
    bool cancelled = false;
    bool readFailed = false;
};

size_t uploadRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    // The abort code makes libcurl give up the transfer; the flag lets the caller tell a cancel
    // from a failed read, which aborts in the same way.
    if (!upload->beforeBlock()) {
        upload->cancelled = true;
        return CURL_READFUNC_ABORT;
    }
    // At the end of the file read() gives 0, and returning 0 tells libcurl that no more data
    // follows. Progress is then reported once more with an unchanged position.
    const qint64 n = upload->in->read(buffer, std::min<qint64>(NetBlock, qint64(size * count)));
    if (n < 0) {
        upload->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    upload->done += n;
    upload->afterBlock(upload->total, upload->done);
    return size_t(n);
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

QDateTime fromTimeT(time_t value)
{
    return value < 0 ? QDateTime() : QDateTime::fromSecsSinceEpoch(qint64(value));
}

} // namespace

CurlHandle TUltraWebCopyRun::newHandle(const QString &url, bool viaProxy) const
{
    // The global set-up of libcurl must be done before the first handle is made. Copiers can run
    // on several worker threads, so call_once makes the others wait until it is finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle handle(curl_easy_init());
    if (!handle)
        return handle;
    CURL *curl = handle.get();
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData()); // the library copies it
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // Redirects have a protocol list of their own; without it a reply could lead to a scheme that
    // the list above does not name.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    // Keeps libcurl from using signals for its timeouts, which do not work well in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "WebCopy");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // cookies kept along the redirect chain
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    // A server that sends nothing for a minute has gone away.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    // Replies nobody asked to keep go nowhere (the library would print them).
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, discard);
    if (viaProxy && !m_proxyHost.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, m_proxyHost.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        // Credentials are set only when both parts are there; a user name without a password is
        // left out.
        if (!m_proxyUser.isEmpty() && !m_proxyPassword.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, m_proxyUser.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, m_proxyPassword.constData());
        }
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    // The guard stays in m_guards because the handle goes on using it after this method returns.
    // It is held by pointer, so its address does not change when the vector grows for a later
    // item.
    if (m_copy.AddressGuard.isActive()) {
        m_guards.push_back(
            std::make_unique<platform::CurlAddressGuard>(m_copy.AddressGuard, viaProxy && !m_proxyHost.isEmpty()));
        m_guards.back()->install(curl);
    }
    return handle;
}

CurlHandle TUltraWebCopyRun::ftpHandle(const TUltraWebCopyItem &item, const QString &path) const
{
    // The parts are encoded one by one so that the slashes between them stay separators. The path
    // "\pub\a b.txt" becomes "pub/a%20b.txt"; leading and doubled slashes disappear.
    QStringList parts;
    for (const QString &part : QString(path).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts))
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(part)));
    CurlHandle handle = newHandle(
        QStringLiteral("ftp://%1:%2/%3").arg(item.FTPHost).arg(item.FTPPort).arg(parts.join(u'/')), false);
    if (!handle)
        return handle;
    // The library copies the credentials; they never go into the address.
    const QByteArray user = item.FTPUserID.toUtf8(), password = item.FTPPassword.toUtf8();
    if (!user.isEmpty() && !password.isEmpty()) {
        curl_easy_setopt(handle.get(), CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle.get(), CURLOPT_PASSWORD, password.constData());
    }
    // Setting this option selects active mode, in which the server opens the data connection back
    // to this machine, and "-" stands for the machine's default address. Without the option
    // libcurl uses passive mode.
    if (!m_copy.FTPPassive)
        curl_easy_setopt(handle.get(), CURLOPT_FTPPORT, "-");
    return handle;
}

bool TUltraWebCopyRun::stopped() const
{
    return m_copy.FCancelled; // also set when a worker is told to end
}

bool TUltraWebCopyRun::beforeBlock()
{
    if (stopped())
        return false;
    // Copying in the GUI thread keeps the program's window alive.
    if (QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
    // Asked a second time because processEvents can run a click on the cancel button or program
    // code that calls Cancel.
    return !stopped();
}

// The dialog is brought up to date before the program's handler runs. The position counts bytes
// already written or read, not those still held back in pending.
void TUltraWebCopyRun::afterBlock(qint64 size, qint64 position)
{
    updateDialog(size, position);
    if (m_copy.OnCopyProgress)
        m_copy.OnCopyProgress(&m_copy, m_fileNumber, size, position);
}

void TUltraWebCopyRun::updateDialog(qint64 size, qint64 position)
{
    if (!m_dialog)
        return;
    const TUltraWebCopyTexts &t = m_copy.Texts;
    const qint64 elapsed = m_clock.elapsed();
    m_state.FileLine = m_fileLine;
    m_state.ProgressLine = t.DlgProgressLabel + u' ' + TUltraWebCopy::FormatSize(position);
    if (size > 0)
        m_state.ProgressLine += u' ' + t.DlgFileOfLabel + u' ' + TUltraWebCopy::FormatSize(size);
    m_state.RateLine = t.DlgRateLabel + u' ' + TUltraWebCopy::FormatRate(position, elapsed);
    m_state.TimeLine = t.DlgTimeLabel + u' ' + TUltraWebCopy::FormatRemainingTime(elapsed, size, position);
    // 50 of 200 bytes give 25. The limit of 100 covers a body longer than the announced length.
    // Without a known size the value is 0 as soon as bytes arrive, while 0 of 0 counts as 100.
    m_state.Percent = size > 0 ? int(std::min<qint64>(100, position * 100 / size)) : (size == 0 && position == 0 ? 100 : 0);
    if (m_copy.ShowCompletion)
        m_state.Caption = QStringLiteral("%1 : %2% %3").arg(m_action).arg(m_state.Percent).arg(t.DlgCompleted);
    m_dialog->Update(m_state);
}

void TUltraWebCopyRun::error(int code, const QString &text)
{
    // The text goes to the log as well as to the handler, so callers must keep credentials out of
    // it.
    spdlog::info("Web copy: {}", text.toStdString());
    if (m_copy.OnError)
        m_copy.OnError(&m_copy, code);
    if (m_copy.OnErrorInfo)
        m_copy.OnErrorInfo(&m_copy, code, text);
}

void TUltraWebCopyRun::urlNotFound(const QString &url)
{
    if (m_copy.OnURLNotFound)
        m_copy.OnURLNotFound(&m_copy, url);
}

bool TUltraWebCopyRun::acceptDate(int index, TUltraWebCopyItem &item, const QDateTime &source, const QString &name)
{
    item.SourceDate = source;
    if (!item.CopyNewerOnly && !m_copy.OnFileDateCheck)
        return true;
    bool accept = true;
    // A handler decides alone: neither CopyNewerOnly nor FileDate is applied, and leaving accept
    // untouched means yes. Without a handler the source needs a valid date that is later than
    // FileDate; an equal date is refused, and an invalid FileDate accepts any valid one.
    if (m_copy.OnFileDateCheck)
        m_copy.OnFileDateCheck(&m_copy, index, accept, source);
    else
        accept = source.isValid() && (!item.FileDate.isValid() || source > item.FileDate);
    if (!accept) {
        // Set here because copyHttp gets the same null device for each kind of refusal and needs
        // this flag to tell an old source from an error.
        item.NotNewer = true;
        if (m_copy.OnNoNewFileFound)
            m_copy.OnNoNewFileFound(&m_copy, name, source, item.FileDate);
    }
    return accept;
}

std::unique_ptr<QSaveFile> TUltraWebCopyRun::openTarget(const QString &path, int failCode, const QString &failText)
{
    if (QFileInfo::exists(path) && m_copy.OnCopyOverWrite) {
        bool allow = true;
        m_copy.OnCopyOverWrite(&m_copy, path, allow);
        // A refusal by the handler raises no error event; the item simply counts as failed.
        if (!allow)
            return nullptr;
    }
    const QString folder = QFileInfo(path).path();
    if (!folder.isEmpty())
        TUltraSysUtils::ForceFolderPath(folder);
    // Written beside the target and renamed over it at the end, so a failed
    // or cancelled copy leaves no partial file and keeps an older one whole.
    auto file = std::make_unique<QSaveFile>(path);
    if (QFileInfo(path).isDir() || !file->open(QIODevice::WriteOnly)) {
        error(failCode, failText + path);
        return nullptr;
    }
    // The caller has to call commit(). A QSaveFile destroyed without it throws away what was
    // written, and the early returns of the copy methods depend on that.
    return file;
}

TUltraWebCopyRun::Outcome TUltraWebCopyRun::copyHttp(int index, TUltraWebCopyItem &item)
{
    const QString path = item.TargetPath();
    CurlHandle handle = newHandle(item.URL, true);
    if (!handle) {
        urlNotFound(item.URL);
        return Outcome::Failed;
    }
    CURL *curl = handle.get();
    // libcurl keeps only a pointer to this list, so it has to stay alive until curl_easy_perform
    // has returned.
    CurlList headers(curl_slist_append(curl_slist_append(nullptr, "Cache-Control: no-cache"), "Pragma: no-cache"));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

    std::unique_ptr<QSaveFile> file;
    Download download;
    download.beforeBlock = [this] { return beforeBlock(); };
    download.afterBlock = [this](qint64 size, qint64 position) { afterBlock(size, position); };
    // Runs inside curl_easy_perform when the first body byte arrives, as status, date and length
    // are known only then. No target is touched before the reply has passed these checks, so an
    // error page never replaces an existing file.
    download.begin = [&]() -> QIODevice * {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // libcurl has already followed the redirects it could, so a 3xx status seen here is the
        // final answer.
        if (status >= 300) {
            error(int(status), QStringLiteral("Returned http error code %1").arg(status));
            return nullptr;
        }
        if (!acceptDate(index, item, fromTimeT(download.lastModified), item.TargetName()))
            return nullptr;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        download.total = length > 0 ? qint64(length) : 0;
        // A QBuffer or a file is emptied first, so a shorter body leaves no old tail behind; other
        // devices are only set back to the start. Unlike a QSaveFile, the stream keeps what it
        // received when the copy fails later.
        if (QIODevice *stream = item.TargetStream) {
            if (auto *buffer = qobject_cast<QBuffer *>(stream))
                buffer->buffer().clear();
            else if (auto *fileStream = qobject_cast<QFileDevice *>(stream))
                fileStream->resize(0);
            stream->seek(0);
            return stream;
        }
        file = openTarget(path, 3, QStringLiteral("Uncreate file"));
        return file.get();
    };
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, downloadWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, downloadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &download);
    const CURLcode code = curl_easy_perform(curl);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // No status and no body means that no HTTP reply came at all, for instance because the host
    // name is unknown. Once there is a status, begin reports on it instead.
    if (code != CURLE_OK && !download.begun && status == 0) {
        urlNotFound(item.URL);
        return Outcome::Failed;
    }
    // libcurl does not call the write function when there is no body. Calling begin here still
    // reports a status such as 404 and still makes the date check.
    if (!download.begun) { // a reply without a body
        download.begun = true;
        download.out = download.begin();
        download.refused = !download.out;
    }
    if (download.refused)
        return item.NotNewer ? Outcome::NotNewer : Outcome::Failed;
    // Writes the last piece, shorter than a block, that is still pending. It can itself be
    // cancelled or fail, so the flags are tested after it.
    if (!download.cancelled && !download.writeFailed && code == CURLE_OK)
        download.flush(true);
    // The flags are tested before the libcurl code, because stopping in the write function also
    // makes the transfer fail and would otherwise be reported as a read error.
    if (download.cancelled)
        return Outcome::Cancelled;
    if (download.writeFailed) {
        error(5, QStringLiteral("Error writing to destination file ") + path);
        return Outcome::Failed;
    }
    if (code != CURLE_OK) {
        // A body cut short is no copy.
        error(4, QStringLiteral("Error reading source file ") + platform::redactUrl(item.URL));
        return Outcome::Failed;
    }
    // An empty body counts as a failure here, without an event, and the target file is dropped
    // uncommitted.
    if (download.done == 0)
        return Outcome::Failed;
    // There is no file when the data went to TargetStream, and then nothing needs a commit.
    if (file && !file->commit()) {
        error(5, QStringLiteral("Error writing to destination file ") + path);
        return Outcome::Failed;
    }
    return Outcome::Copied;
}

TUltraWebCopyRun::Outcome TUltraWebCopyRun::copyFtp(int index, TUltraWebCopyItem &item)
{
    const QString path = item.TargetPath();
    CurlHandle handle = ftpHandle(item, item.URL);
    if (!handle) {
        error(6, QStringLiteral("Unconnect ftp server") + item.FTPHost);
        return Outcome::Failed;
    }
    // The same handle makes two transfers: the first asks for size and date only, the second
    // fetches the data. Options set for the first stay in force until they are changed, so NOBODY
    // is switched off in between.
    CURL *curl = handle.get();
    // Size and date first, as the date check needs them before any data.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        // The server answers an existing file with success, so a failure that is not one of
        // connection or login is reported as a missing file.
        if (isConnectFailure(code))
            error(6, QStringLiteral("Unconnect ftp server") + item.FTPHost);
        else
            urlNotFound(item.URL);
        return Outcome::Failed;
    }
    curl_off_t fileTime = -1, length = -1;
    curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &fileTime);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!acceptDate(index, item, fromTimeT(time_t(fileTime)), item.TargetName()))
        return Outcome::NotNewer;

    std::unique_ptr<QSaveFile> file;
    Download download;
    download.total = length > 0 ? qint64(length) : 0;
    download.beforeBlock = [this] { return beforeBlock(); };
    download.afterBlock = [this](qint64 size, qint64 position) { afterBlock(size, position); };
    download.begin = [&]() -> QIODevice * {
        file = openTarget(path, 3, QStringLiteral("Uncreate target file"));
        return file.get();
    };
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, downloadWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    code = curl_easy_perform(curl);
    // An empty file brings no call of the write function, so its target is opened here and later
    // committed with no content.
    if (!download.begun && code == CURLE_OK) {
        download.begun = true;
        download.out = download.begin();
        download.refused = !download.out;
    }
    // Comes before the test of the libcurl code, since a refused target aborts the transfer too;
    // openTarget has already reported an error if there was one.
    if (download.refused)
        return Outcome::Failed;
    if (code != CURLE_OK && !download.begun) {
        urlNotFound(item.URL);
        return Outcome::Failed;
    }
    if (!download.cancelled && !download.writeFailed && code == CURLE_OK)
        download.flush(true);
    if (download.cancelled)
        return Outcome::Cancelled;
    if (download.writeFailed || code != CURLE_OK) {
        if (download.writeFailed)
            error(5, QStringLiteral("Error writing to destination file ") + path);
        else
            error(4, QStringLiteral("Error reading source file ") + item.URL);
        return Outcome::Failed;
    }
    // Nothing received although the first request gave a length is a failure. When that length was
    // 0 or unknown, the empty file is kept.
    if (download.done == 0 && download.total > 0)
        return Outcome::Failed;
    if (file && !file->commit()) {
        error(5, QStringLiteral("Error writing to destination file ") + path);
        return Outcome::Failed;
    }
    return Outcome::Copied;
}

TUltraWebCopyRun::Outcome TUltraWebCopyRun::copyFile(int index, TUltraWebCopyItem &item)
{
    QString source = QString(item.URL).replace(u'\\', u'/');
    if (!item.FTPHost.isEmpty()) {
        // The share of the original is a mounted folder here.
        if (!QFileInfo(item.FTPHost).isDir()) {
            if (m_copy.OnConnectError)
                m_copy.OnConnectError(&m_copy);
            return Outcome::Failed;
        }
        source = TUltraWebCopyItem::JoinPath(item.FTPHost, source);
    }
    const QString target = item.TargetPath();
    // Both paths are made absolute first, so a relative and a full path to the same place count as
    // equal. The test comes before the target is opened for writing.
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) {
        error(1, QStringLiteral("Cannot copy identical files ") + source);
        return Outcome::Failed;
    }
    QFile in(source);
    if (QFileInfo(source).isDir() || !in.open(QIODevice::ReadOnly)) {
        error(1, QStringLiteral("Unopen source file"));
        return Outcome::Failed;
    }
    if (!acceptDate(index, item, QFileInfo(source).lastModified(), item.TargetName()))
        return Outcome::NotNewer;
    const qint64 size = in.size();
    if (size < 0) {
        error(2, QStringLiteral("Zero length source file"));
        return Outcome::Failed;
    }
    std::unique_ptr<QSaveFile> out = openTarget(target, 3, QStringLiteral("Uncreate target file"));
    if (!out)
        return Outcome::Failed;
    QByteArray block(FileBlock, Qt::Uninitialized);
    qint64 done = 0;
    // The loop below is not entered for an ordinary empty file, so its progress is reported once
    // here.
    if (size == 0)
        afterBlock(0, 0);
    // A sequential source such as a pipe has no usable size and is read until read() gives 0. A
    // file of 40000 bytes goes in blocks of 16384, 16384 and 7232.
    while (done < size || in.isSequential()) {
        if (!beforeBlock())
            return Outcome::Cancelled;
        const qint64 n = in.read(block.data(), FileBlock);
        if (n < 0) {
            error(4, QStringLiteral("Error reading source file ") + source);
            return Outcome::Failed;
        }
        // Also ends the loop when the file has become shorter than the size taken at the start.
        if (n == 0)
            break;
        if (out->write(block.constData(), n) != n) {
            error(5, QStringLiteral("Error writing to destination file ") + target);
            return Outcome::Failed;
        }
        done += n;
        afterBlock(size, done);
    }
    if (!out->commit()) {
        error(5, QStringLiteral("Error writing to destination file ") + target);
        return Outcome::Failed;
    }
    return Outcome::Copied;
}

TUltraWebCopyRun::Outcome TUltraWebCopyRun::uploadFtp(int index, TUltraWebCopyItem &item)
{
    const QString local = QString(item.URL).replace(u'\\', u'/');
    const QString remoteName = item.TargetName();
    QFile in(local);
    if (!in.open(QIODevice::ReadOnly)) {
        error(1, QStringLiteral("Uncreate target file") + local);
        return Outcome::Failed;
    }
    // For this protocol TargetDir and the target name describe the place on the server. With no
    // TargetFilename the name is the last part of the local path.
    CurlHandle handle = ftpHandle(item, TUltraWebCopyItem::JoinPath(item.TargetDir, remoteName));
    if (!handle) {
        error(6, QStringLiteral("Unconnect ftp server") + item.FTPHost);
        return Outcome::Failed;
    }
    CURL *curl = handle.get();
    // The extra request is made only when a date is needed. The date tested is that of the file on
    // the server; if the server gives none, fileTime stays -1 and acceptDate gets an invalid date.
    if (item.CopyNewerOnly || m_copy.OnFileDateCheck) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
        const CURLcode code = curl_easy_perform(curl);
        if (isConnectFailure(code)) {
            error(6, QStringLiteral("Unconnect ftp server") + item.FTPHost);
            return Outcome::Failed;
        }
        curl_off_t fileTime = -1;
        if (code == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &fileTime);
        if (!acceptDate(index, item, fromTimeT(time_t(fileTime)), remoteName))
            return Outcome::NotNewer;
        // The handle is used again for the upload, so the options of the date request have to be
        // taken back first.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(curl, CURLOPT_FILETIME, 0L);
    }
    Upload upload;
    upload.in = &in;
    upload.total = in.size();
    upload.beforeBlock = [this] { return beforeBlock(); };
    upload.afterBlock = [this](qint64 size, qint64 position) { afterBlock(size, position); };
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.total));
    // Lets libcurl create folders of the path that the server does not have yet.
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, uploadRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    const CURLcode code = curl_easy_perform(curl);
    // Tested first, because a cancel aborts the transfer and so gives an error code as well.
    if (upload.cancelled)
        return Outcome::Cancelled;
    if (code == CURLE_OK)
        return Outcome::Copied;
    if (isConnectFailure(code))
        error(6, QStringLiteral("Unconnect ftp server") + item.FTPHost);
    else if (code == CURLE_UPLOAD_FAILED)
        urlNotFound(item.URL);
    else if (upload.readFailed)
        error(4, QStringLiteral("Error reading source file ") + local);
    // A remote folder that cannot be made ends the item without an event.
    return Outcome::Failed;
}

TUltraWebCopyRun::Outcome TUltraWebCopyRun::uploadHttp(TUltraWebCopyItem &item)
{
    // The roles are the reverse of the FTP upload: the target path names the local file to read,
    // and URL is the address it is sent to. A missing or unreadable local file fails without an
    // event.
    const QString local = item.TargetPath();
    QFile in(local);
    if (!QFileInfo(local).isFile() || !in.open(QIODevice::ReadOnly))
        return Outcome::Failed;
    const QString host = QUrl(item.URL).host();
    CurlHandle handle = newHandle(item.URL, true);
    if (!handle) {
        error(6, QStringLiteral("Unconnect to server") + host);
        return Outcome::Failed;
    }
    CURL *curl = handle.get();
    Upload upload;
    upload.in = &in;
    upload.total = in.size();
    upload.beforeBlock = [this] { return beforeBlock(); };
    upload.afterBlock = [this](qint64 size, qint64 position) { afterBlock(size, position); };
    // "Expect:" without a value removes the header that libcurl may add by itself, so the body is
    // sent without waiting for an interim reply. The list must outlive the transfer, as in
    // copyHttp.
    CurlList headers(curl_slist_append(curl_slist_append(curl_slist_append(nullptr, "Cache-Control: no-cache"),
                                                         "Expect:"),
                                       "Content-Type: application/octet-stream"));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // A redirect is not followed, so a 3xx reply ends as an error in the status test below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // PUT and POST take their length from different options. No POST data is set, so libcurl gets
    // the body from uploadRead in both cases.
    if (item.HTTPCommand == hcPut) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.total));
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(upload.total));
    }
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, uploadRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (upload.cancelled)
        return Outcome::Cancelled;
    if (code != CURLE_OK) {
        // Status 0 means that no reply came. After a reply, or for any other code, the program
        // gets libcurl's own code and text.
        if (status == 0 && isConnectFailure(code))
            error(6, QStringLiteral("Unconnect to server") + host);
        else
            error(int(code), QString::fromUtf8(curl_easy_strerror(code)));
        return Outcome::Failed;
    }
    // libcurl reports success for any complete HTTP reply, so an error status has to be tested for
    // separately.
    if (status >= 300) {
        error(int(status), QStringLiteral("Returned http error code %1").arg(status));
        return Outcome::Failed;
    }
    return Outcome::Copied;
}

void TUltraWebCopyRun::run()
{
    TUltraWebCopy &copy = m_copy;
    const TUltraWebCopyTexts &t = copy.Texts;
    m_clock.start();
    if (const TUltraWebCopyDialogFactory factory = WebCopyDialogFactory(); copy.ShowDialog && factory) {
        m_cancelLink = std::make_shared<WebCopyCancelLink>();
        m_cancelLink->copy = &copy;
        TUltraWebCopyDialogSetup setup;
        setup.Texts = t;
        setup.AlwaysOnTop = copy.AlwaysOnTop;
        setup.ShowTime = copy.ShowTime;
        setup.ShowOpenFile = copy.ShowOpenFile;
        setup.ShowOpenFolder = copy.ShowOpenFolder;
        setup.Left = copy.DownFormLeft;
        setup.Top = copy.DownFormTop;
        // Holds the shared link and not the run, since the dialog may call it after both run and
        // copier are gone. OnCopyCancel runs in the dialog's thread with the lock held, so the run
        // cannot finish until the handler has returned.
        setup.OnCancel = [link = m_cancelLink] {
            std::lock_guard linkLock(link->lock);
            if (!link->copy)
                return;
            if (link->copy->OnCopyCancel)
                link->copy->OnCopyCancel(link->copy);
            link->copy->Cancel();
        };
        m_dialog = factory(setup);
    }
    m_state.Caption = t.DlgCaption + QStringLiteral(" ...");

    const TUltraWebProxySnapshot proxy = WebProxy().Snapshot();
    if (proxy.ProxyUsed && !proxy.ProxyAddress.isEmpty()) {
        copy.Proxy = QStringLiteral("%1:%2").arg(proxy.ProxyAddress).arg(proxy.ProxyPort);
        copy.ProxyUserID = proxy.ProxyUserName;
        copy.ProxyPassword = proxy.ProxyPassword;
    } else {
        // Cleared so that a proxy from an earlier run is not used after the program's setting has
        // been switched off.
        copy.Proxy.clear();
        copy.ProxyUserID.clear();
        copy.ProxyPassword.clear();
    }
    m_proxyHost = copy.Proxy.toUtf8();
    m_proxyUser = copy.ProxyUserID.toUtf8();
    m_proxyPassword = copy.ProxyPassword.toUtf8();
    // Called for its event handling, which lets a dialog in the GUI thread appear before the first
    // transfer. The result can be ignored, as the loop tests the cancel flag itself.
    beforeBlock();

    m_activeCount = copy.FItems.ActiveCount();
    bool cancelled = false;
    QString lastTarget;
    for (int index = 0; index < copy.FItems.Count() && !cancelled; ++index) {
        if (copy.FCancelled)
            break;
        TUltraWebCopyItem *item = copy.FItems.GetItem(index);
        if (!item || !item->Active)
            continue;
        // Results are reset only when an item is about to run. Inactive items, and those after a
        // cancel, keep the results of an earlier run.
        item->Copied = false;
        item->NotNewer = false;
        item->SourceDate = QDateTime();
        ++m_fileNumber;
        if (copy.OnFileStart)
            copy.OnFileStart(&copy, index);
        const bool upload = item->Protocol == wpFtpUpload || item->Protocol == wpHttpUpload;
        m_action = item->Protocol == wpFile ? t.DlgCopying : upload ? t.DlgUpload : t.DlgDwnload;
        m_state.Caption = m_action + QStringLiteral(" ...");
        m_fileLine.clear();
        // With several active items the line starts with a count, for example "2 Of 3 : " with the
        // English texts.
        if (m_activeCount > 1)
            m_fileLine = QStringLiteral("%1 %2 %3 : ").arg(m_fileNumber).arg(t.DlgFileOfLabel).arg(m_activeCount);
        m_fileLine += t.DlgFileLabel + u' ' + item->TargetName();
        if (upload)
            m_fileLine += u' ' + t.DlgToServerLabel + u' '
                          + (item->Protocol == wpFtpUpload ? item->FTPHost : QUrl(item->URL).host());
        m_clock.restart();
        updateDialog(0, 0);

        Outcome outcome = Outcome::Failed;
        switch (item->Protocol) {
        case wpHttp:
            outcome = copyHttp(index, *item);
            break;
        case wpFtp:
            outcome = copyFtp(index, *item);
            break;
        case wpFile:
            outcome = copyFile(index, *item);
            break;
        case wpFtpUpload:
            outcome = uploadFtp(index, *item);
            break;
        case wpHttpUpload:
            outcome = uploadHttp(*item);
            break;
        }
        item->Copied = outcome == Outcome::Copied;
        item->NotNewer = outcome == Outcome::NotNewer || item->NotNewer;
        // A cancel that arrives during the last block may find the item fully copied: Copied then
        // stays true, but OnFileDone is left out and the loop ends.
        cancelled = outcome == Outcome::Cancelled || copy.FCancelled;
        if (item->Copied)
            lastTarget = item->TargetPath();
        if (!cancelled && copy.OnFileDone)
            copy.OnFileDone(&copy, index);
    }
    // Fires after a cancelled run too, so a handler that needs to know must look at the Copied
    // flags of the items.
    if (copy.OnCopyDone)
        copy.OnCopyDone(&copy);

    // Waits for a cancel in progress and then cuts the link. This comes before the last dialog
    // call because the dialog may stay open, and its button must no longer reach the copier.
    if (m_cancelLink) {
        std::lock_guard lock(m_cancelLink->lock);
        m_cancelLink->copy = nullptr;
    }
    if (m_dialog) {
        // With an open button the dialog stays and gets the path of the last item that was copied.
        // After a cancel, or when nothing was copied, the buttons stay disabled.
        if (copy.ShowOpenFile || copy.ShowOpenFolder) {
            m_state.Finished = true;
            m_state.OpenEnabled = !cancelled && !lastTarget.isEmpty();
            m_state.TargetPath = lastTarget;
            m_dialog->Update(m_state);
        } else {
            m_dialog->Close();
        }
    }
}
void RunWebCopy(TUltraWebCopy &Copy)
{
    // The run object lives only for this call, so counters, guards and dialog state start afresh
    // each time.
    TUltraWebCopyRun(Copy).run();
}
