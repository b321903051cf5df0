#pragma once

#include "foundation/MdrLanguageItem.h"
#include "foundation/UltraQtTranslation.h"
#include "foundation/UltraTranslation.h"
#include "platform/LangId.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

// The one hidden application resource object of a process: the global
// closing flag that long waits poll, the state of the internet connection,
// the single-instance test and the language operations. It owns no window;
// the translated dialogs live in foundation/ui.

// The message number of "ProgramReShowWindow", set when the form is created.
extern quint32 ReShowWindowMessage;
// Name of the single-instance lock; the program's start sets it ("kavo").
extern QString InstanceMutexName;
// The active entry of the language list; -1 until a language was chosen.
extern int ActiveLanguageIndex;

class TfmUltraGlobalRes : public QObject
{
public:
    using TNotifyEvent = std::function<void(TfmUltraGlobalRes *Sender)>;

    // Chooses, saves and activates the start-up language (UserLangId is the
    // user's language identifier) and loads the combined translation file.
    explicit TfmUltraGlobalRes(QObject *Owner = nullptr, int UserLangId = platform::userDefaultLangId());
    ~TfmUltraGlobalRes() override;

    // Translation: the dispatcher of all translators, and the program-wide
    // texts ("MsgDlgOk", "MsgDlgCancel", "LanguagePath", "SettingsIniFileName",
    // and the other captions of the message dialog, "MsgDlgYes" ...).
    TUltraLangDispatcher LangDispatcher;
    TUltraTranslator langGlobal { QStringLiteral("langGlobal"), &LangDispatcher };
    QString Translate(const QString &Key) const { return langGlobal.GetText(Key); }

    // The installed languages (read once) and the user's choice.
    TMdrLanguageItem Languages;
    // Start-up choice: the saved one, else the index file's preset, else the
    // entry of the user's language, else the index file's default; saved to
    // the settings file and activated when the dispatcher knows it.
    void InitLanguage(int UserLangId);
    void InitLanguage() { InitLanguage(platform::userDefaultLangId()); }
    // Makes entry Index active, saves it, and switches the translators when
    // the dispatcher knows that many languages.
    void SetActiveLanguage(int Index);
    void StoreActiveLanguage();
    // Writes Index to the settings file found with GetResourceFile; False
    // when there is no such file or the write failed.
    bool WriteActiveLanguage(int Index);
    // Loads GetResourceFile("AllLanguages.lang") into the dispatcher when it
    // exists.
    void LoadAllLanguages();
    // Qt's own texts follow the dispatcher's active language: that of its
    // entry in the language list (English without one).
    TUltraQtTranslation QtTexts;
    // The active language's data folder relative to the program folder
    // ("Languages/ChineseGB/"); empty when the translation names none or a
    // folder outside the program's.
    QString GetLanguageFolderName() const;
    // A file of the active language's data folder (Name relative to it,
    // "Engines/Engines.ini"), found file by file as GetResourceFile finds
    // it: a copy of that one file written by the user or the programs, else
    // the shipped one. A copy never hides a shipped file it does not replace.
    QString GetLanguageFile(const QString &Name) const;
    // Where the programs write files of the language's data folder (filter
    // lists, upgraded search engines): its folder under AppPath, made when
    // missing, never the shipped data. Empty when it cannot be made.
    QString GetWritableLanguagePath() const;
    // The language's Settings.ini, relative to AppPath.
    QString GetSettingsIniFileName() const;

    // Set once the program has begun to shut down; read from any thread.
    bool Exiting() const { return FExiting.load(std::memory_order_relaxed); }
    void SetExiting(bool Value);

    bool IsOffline() const { return FOffline.load(); }
    void SetOffline(bool Value);
    // Probes ProbeHosts (host, port) with a TCP connection each, the second
    // only when the first fails; Offline when none answers. Runs on a worker
    // thread too; blocks up to ProbeTimeoutMs per host.
    void CheckInternetConnection();
    std::vector<std::pair<QString, quint16>> ProbeHosts { { QStringLiteral("www.baidu.com"), 80 },
                                                          { QStringLiteral("www.qq.com"), 80 } };
    int ProbeTimeoutMs = 5000;
    TNotifyEvent OnOfflineChange;

    // Claims the single-instance lock InstanceMutexName in one atomic step.
    // True when another process holds it; False when this process now does
    // (it keeps the claim until it ends).
    bool IsPrevInstanceRunning();
    // False when this process is the first instance. Otherwise asks the
    // first instance's main window (the endpoint named MainFormClassName) to
    // show itself with ReShowWindowMessage and answers True, also when it did
    // not answer within ReShowTimeoutMs: the lock alone decides, and the
    // caller ends. While the other instance is still starting or already
    // ending it keeps trying, and claims the lock itself (False) when the
    // other instance ends.
    bool ActivatePrevInstance(const QString &MainFormClassName);
    int ReShowTimeoutMs = 10000;
    // Gives the claim up: a start from now on is a first instance. Setting
    // Exiting does not: programs call this where they mean to free the name.
    void ReleaseInstanceMutex();

private:
    void ApplyQtTexts();

    bool FLanguagesLoaded = false;
    std::atomic<bool> FExiting { false };
    std::atomic<bool> FOffline { false };
};

// What the single-instance test found.
enum class TPrevInstance {
    None,         // this process is the first instance and holds the lock
    Answered,     // another instance holds it and showed itself
    NotAnswering, // another live process holds it and did not answer in time
};

// The single-instance test of ActivatePrevInstance before the global form
// exists, so that a second start writes nothing; answer gets what the first
// instance answered to ReShowWindowMessage (kavo: the path of its program).
// Only None lets the caller run as the program: a process that holds the
// lock may be stopped or busy, and a second one would work on the same
// files.
TPrevInstance ActivatePreviousInstance(const QString &MainFormClassName, int TimeoutMs, QByteArray *Answer = nullptr);

// The global form, nullptr before CreateUltraGlobalRes.
TfmUltraGlobalRes *UltraGlobalRes();
// Creates the global form once (owned by the application object when there
// is one); later calls do nothing.
void CreateUltraGlobalRes();
// Frees the global form (for the end of a program or a test).
void FreeUltraGlobalRes();
// Exiting of the global form; False before it exists.
bool IsExiting();
// The dispatcher of the global form's languages; nullptr before it exists.
TUltraLangDispatcher *GlobalLangDispatcher();

// The name the program shows of itself (kavo's main window sets its
// translated caption): the caption of its question boxes and the title of
// its balloons. AppName until a program sets one. GUI thread only.
QString ProgramDisplayName();
void SetProgramDisplayName(const QString &Name);
