#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QBoxLayout;
class QWebEngineView;

// The scrolling recommendation strip of the main window's bottom bar: the
// page of the maker's server when online, the copy saved from it when
// offline. The copy is shown as a page of the server's address, never as a
// local file, and its scripts read no files. Windows the strip opens go to
// the user's browser, web addresses only. The view is made only when there
// is something to show.
class TMdrRecommendStrip : public QObject
{
    Q_OBJECT

public:
    static const QString PagePath;     // on the maker's server
    static const QString CopyFileName; // in the program folder

    // bar: the layout of the bottom bar, which the strip joins at the end.
    explicit TMdrRecommendStrip(QBoxLayout *bar, QObject *parent = nullptr);
    ~TMdrRecommendStrip() override;

    // The server's page, or offline its saved copy; nothing without the
    // server, or offline without a copy.
    void Load(bool offline);
    // The view, nullptr until something was loaded.
    QWebEngineView *View() const;
    // Address of the saved copy.
    static QString CopyFile();

    // Where the strip's windows go; the user's browser unless set.
    std::function<void(const QUrl &url)> OnOpenUrl;
    // A copy was saved / the strip was shown.
    std::function<void()> OnSaved;

private:
    void EnsureView();
    void Loaded(bool ok);
    void Caught(const QString &address);

    QBoxLayout *FBar;
    QPointer<QWebEngineView> FView;
    QUrl FRemote;
    bool FShowingCopy = false;
};
