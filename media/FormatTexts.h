#pragma once

#include <QString>

// The titles of the file dialogs' filters, in the current language:
// "FilterAll", "FilterMP3", "FilterPlaylist", "FilterMediaPlayer". The
// built-in texts are the Chinese ones; the language files give the others.
QString MdrFormatText(const QString &key);
