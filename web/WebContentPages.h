#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <mutex>
#include <vector>

class TfmWebContentGetter;

// The hidden browser pages that a program's main window owns and lends out
// by name through the page factory (names compared without regard to case):
// kavo's four by default, "NewPage", "GetHtml", "GetLyric" and
// "GetSongList". A page is made when it is first lent, in this object's
// thread whoever asks, and never while the program is exiting: the browser
// engine and its processes start with the first page. The pages live as
// long as this object.
class TWebContentPages : public QObject
{
public:
    explicit TWebContentPages(QObject *Owner = nullptr);
    TWebContentPages(const QStringList &Names, QObject *Owner);
    // Takes the factory back when it is still this object's.
    ~TWebContentPages() override;

    // Makes this object the process's page factory.
    void Install();
    // The page of Name, made now when it is the first time; nullptr for any
    // other name, and for a page not made yet while the program is exiting.
    TfmWebContentGetter *Page(const QString &Name);
    // How many of the pages exist.
    int MadeCount() const;

    static constexpr std::array<const char *, 4> PageNames{"NewPage", "GetHtml", "GetLyric", "GetSongList"};

private:
    QStringList FNames;
    std::vector<TfmWebContentGetter *> FPages;
    mutable std::mutex FLock;
    bool FInstalled = false;
};
