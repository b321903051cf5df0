/*
 * Holds the copier's job list, its dialog texts and number formats, and the start and stop of a
 * run. Execute works in the calling thread and ExecuteThreaded on a worker; both clear the two
 * atomic flags and then go through Run, which hands the work to RunWebCopy. The flags are what the
 * threads share: the cancel flag asks a run to stop, and the completed flag says it has returned.
 */
#include "web/UltraWebCopy.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraThread.h"
#include "web/UltraWebCopyRun.h"

#include <cmath>
#include <mutex>

ULTRA_REGISTER_CLASS(TUltraWebCopyItem)
ULTRA_REGISTER_CLASS(TUltraWebCopyItems)

namespace {

// Guards the one factory of the program. WebCopyDialogFactory returns a copy made under the lock,
// so the caller can invoke it without holding the lock.
std::mutex factoryLock;
TUltraWebCopyDialogFactory &dialogFactory()
{
    static TUltraWebCopyDialogFactory factory;
    return factory;
}

QString lastPart(const QString &text)
{
    // lastIndexOf() gives -1 when there is no separator, so mid(0) returns the whole text. A text
    // that ends in a separator gives an empty name.
    const qsizetype slash = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
    return text.mid(slash + 1);
}

} // namespace

QString TUltraWebCopyItem::JoinPath(const QString &Folder, const QString &Name)
{
    QString path = QString(Folder).replace(u'\\', u'/');
    if (path.isEmpty())
        return Name;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + Name;
}

// ---------------------------------------------------------------- items

TUltraWebCopyItem::TUltraWebCopyItem(TUltraComponent *owner) : TUltraItemObject(owner) {}

QString TUltraWebCopyItem::TargetName() const
{
    return TargetFilename.isEmpty() ? lastPart(URL) : TargetFilename;
}

QString TUltraWebCopyItem::TargetPath() const
{
    return JoinPath(TargetDir, TargetName());
}

TUltraWebCopyItem *TUltraWebCopyItems::AddItem()
{
    auto *item = new TUltraWebCopyItem(this);
    Add(item);
    return item;
}

TUltraWebCopyItem *TUltraWebCopyItems::GetItem(int Index) const
{
    return Index >= 0 && Index < Count() ? ItemAs<TUltraWebCopyItem>(Index) : nullptr;
}

int TUltraWebCopyItems::ActiveCount() const
{
    int active = 0;
    for (int i = 0; i < Count(); ++i)
        active += GetItem(i) && GetItem(i)->Active ? 1 : 0;
    return active;
}

// ---------------------------------------------------------------- texts

TUltraWebCopyTexts TUltraWebCopyTexts::FromLanguage()
{
    struct Text
    {
        QString TUltraWebCopyTexts::*field;
        const char *key;
        const char *english;
        const char16_t *chinese;
    };
    // Each row ties a field, through a pointer to member, to its key in the translation file and
    // its two built-in texts. A new dialog text needs a row here, or its field stays empty.
    static const Text table[] = {
        {&TUltraWebCopyTexts::DlgCaption, "DlgCaption", "Downloading", u"正在下载"},
        {&TUltraWebCopyTexts::DlgDwnload, "DlgDwnload", "Downloading", u"正在下载"},
        {&TUltraWebCopyTexts::DlgUpload, "DlgUpload", "Uploading", u"正在上传"},
        {&TUltraWebCopyTexts::DlgCopying, "DlgCopying", "Copying", u"正在复制"},
        {&TUltraWebCopyTexts::DlgCompleted, "DlgCompleted", "Done", u"完成"},
        {&TUltraWebCopyTexts::DlgFileLabel, "DlgFileLabel", "FileName:", u"文件名:"},
        {&TUltraWebCopyTexts::DlgProgressLabel, "DlgProgressLabel", "Progress:", u"进度:"},
        {&TUltraWebCopyTexts::DlgRateLabel, "DlgRateLabel", "Speed:", u"速度:"},
        {&TUltraWebCopyTexts::DlgTimeLabel, "DlgTimeLabel", "Time:", u"剩余时间:"},
        {&TUltraWebCopyTexts::DlgFromServerLabel, "DlgFromServerLabel", "From", u"来自"},
        {&TUltraWebCopyTexts::DlgToServerLabel, "DlgToServerLabel", "To", u"到"},
        {&TUltraWebCopyTexts::DlgFileOfLabel, "DlgFileOfLabel", "Of", u"/"},
        {&TUltraWebCopyTexts::DlgCancel, "DlgCancel", "Cancel", u"取消"},
        {&TUltraWebCopyTexts::DlgOpenFile, "DlgOpenFile", "Open File", u"打开文件"},
        {&TUltraWebCopyTexts::DlgOpenFolder, "DlgOpenFolder", "Open Folder", u"打开文件夹"},
        {&TUltraWebCopyTexts::DlgClose, "DlgClose", "Close", u"关闭"},
    };
    TUltraWebCopyTexts texts;
    const TfmUltraGlobalRes *global = UltraGlobalRes();
    const QString language = global ? global->LangDispatcher.ActiveLanguageName() : QString();
    const bool chinese = language.startsWith(QLatin1StringView("Chinese"), Qt::CaseInsensitive);
    for (const Text &text : table) {
        QString value;
        if (global)
            value = global->LangDispatcher.FileText(language, QStringLiteral("langWebCopy"), QLatin1StringView(text.key));
        // Only a null value falls back to the built-in text; a value that is empty but not null is
        // kept.
        if (value.isNull())
            value = chinese ? QString::fromUtf16(text.chinese) : QString::fromLatin1(text.english);
        texts.*text.field = value;
    }
    return texts;
}

QString TUltraWebCopy::FormatSize(qint64 Bytes)
{
    // Units are decimal: 999 gives "999Byte" and 1500 gives "1.50 Kb".
    if (Bytes < 1000)
        return QString::number(Bytes) + QStringLiteral("Byte");
    if (Bytes < 1000000)
        return QString::asprintf("%.2f Kb", double(Bytes) / 1000);
    return QString::asprintf("%.2f Mb", double(Bytes) / 1000000);
}

QString TUltraWebCopy::FormatRate(qint64 Bytes, qint64 ElapsedMs)
{
    // The added millisecond prevents a division by zero right after the start. 5000 bytes in 999
    // ms give 5000 / 1000 * 1000, shown as "5.00K/s".
    const double rate = double(Bytes) / double(ElapsedMs + 1) * 1000;
    if (rate < 1000)
        return QString::number(qint64(std::nearbyint(rate))) + QStringLiteral("Byte/s");
    if (rate < 1000000)
        return QString::asprintf("%.2fK/s", rate / 1000);
    return QString::asprintf("%.2fM/s", rate / 1000000);
}

QString TUltraWebCopy::FormatRemainingTime(qint64 ElapsedMs, qint64 Size, qint64 Done)
{
    if (Size <= 0 || Done <= 0 || Done > Size)
        return {};
    // Assumes the rest goes at the average speed so far. With 100 of 400 bytes done in 10000 ms,
    // 30000 ms remain; minutes is 0.5 rounded to the even 0, so the text is "30Sec.".
    const double remaining = std::nearbyint(double(ElapsedMs) * double(Size - Done) / double(Done));
    // Each unit rounded on its own, halves to even.
    const qint64 seconds = qint64(std::nearbyint(remaining / 1000));
    const qint64 minutes = qint64(std::nearbyint(remaining / 60000));
    const qint64 hours = qint64(std::nearbyint(remaining / 3600000));
    if (minutes == 0 && hours == 0)
        return QString::number(seconds) + QStringLiteral("Sec.");
    if (hours < 1)
        return QString::number(minutes) + QStringLiteral("Min.");
    // The rounded hours only choose this format; the figures come from minutes. 90 minutes give
    // "1h 30".
    return QStringLiteral("%1h %2").arg(minutes / 60).arg(minutes % 60);
}

void SetWebCopyDialogFactory(TUltraWebCopyDialogFactory Factory)
{
    std::lock_guard lock(factoryLock);
    dialogFactory() = std::move(Factory);
}
TUltraWebCopyDialogFactory WebCopyDialogFactory()
{
    std::lock_guard lock(factoryLock);
    return dialogFactory();
}

// ---------------------------------------------------------------- the copier

TUltraWebCopy::TUltraWebCopy(TUltraComponent *owner)
    : TUltraComponent(owner), Texts(TUltraWebCopyTexts::FromLanguage())
{
}

TUltraWebCopy::~TUltraWebCopy()
{
    // The worker's function uses this object, so the thread must have ended before the members are
    // destroyed.
    StopCopyThread();
}

void TUltraWebCopy::Run()
{
    RunWebCopy(*this);
    FCopyCompleted = true;
}

void TUltraWebCopy::Execute()
{
    FCopyCompleted = false;
    FCancelled = false;
    Run();
}

void TUltraWebCopy::ExecuteThreaded()
{
    // Must come before the flags are cleared: stopping an unfinished worker sets FCancelled, which
    // would otherwise cancel the new run at once.
    StopCopyThread();
    FCopyCompleted = false;
    FCancelled = false;
    FThread = new TUltraThread;
    FThread->OnExecute = [this](TUltraThread *) { Run(); };
    FThread->Resume();
}

void TUltraWebCopy::StopCopyThread()
{
    if (!FThread)
        return;
    // A run that has already completed is not marked as cancelled afterwards.
    if (!FCopyCompleted)
        FCancelled = true;
    TerminateAndFreeThread(FThread);
}
