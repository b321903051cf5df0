#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The dialogs that pick music files or folders to add (to the library, the
// now-playing list or a playlist). They open in the folder the user chose
// in any of them last during this run, else in the user's music folder
// (XDG), else in the home folder; never in the working folder.
class TMdrMusicDialogs
{
public:
    TMdrMusicDialogs() = delete;

    static QString StartFolder();

    // An existing folder; empty when cancelled.
    static QString GetFolder(QWidget *parent, const QString &caption);
    // Media files the formats core reads; empty when cancelled.
    static QStringList GetFiles(QWidget *parent, const QString &caption);
    static QString GetFile(QWidget *parent, const QString &caption);
};
