#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <mutex>

class TfmWebContentGetter;

// The four hidden browser pages that kavo's main window owns and lends out
// by name through the page factory: "NewPage", "GetHtml", "GetLyric" and
// "GetSongList" (any case). A page is made when it is first lent, in this
// object's thread whoever asks; the pages live as long as this object.
class TWebContentPages : public QObject
{
public:
    explicit TWebContentPages(QObject *Owner = nullptr);
    // Takes the factory back when it is still this object's.
    ~TWebContentPages() override;

    // Makes this object the process's page factory.
    void Install();
    // The page of Name, made now when it is the first time; nullptr for any
    // other name.
    TfmWebContentGetter *Page(const QString &Name);
    // How many of the four pages exist.
    int MadeCount() const;

    static constexpr std::array<const char *, 4> PageNames{"NewPage", "GetHtml", "GetLyric", "GetSongList"};

private:
    std::array<TfmWebContentGetter *, 4> FPages{};
    mutable std::mutex FLock;
    bool FInstalled = false;
};
