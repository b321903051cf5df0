#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <array>

// Icon kinds of balloon tips and their event sounds:
//   0, 1  no icon       2 application   3 error
//   4     information   5 question      6 warning
// Other numbers have neither icon nor sound.
enum : int {
    bikNone = 0,
    bikNoIcon = 1,
    bikApplication = 2,
    bikError = 3,
    bikInformation = 4,
    bikQuestion = 5,
    bikWarning = 6,
};

// The process-wide provider of the small system icons and of the event
// sounds, made on first use and freed when the program ends. The sounds are
// events of the desktop's sound theme and pass the platform's mute.
class TGlobalCtrl
{
public:
    static constexpr int IconKindCount = 7;
    static constexpr int IconSize = 16;

    static TGlobalCtrl &Instance();

    // The 16 x 16 icon of the kind; null for a kind without one.
    const QImage &Icon(int iconKind) const;
    // The background of hints when this object was made.
    QColor HintColor() const { return FHintColor; }
    // The sound theme's event of the kind; empty for a kind without a sound.
    QString SoundName(int iconKind) const;
    // Starts the kind's sound without stopping one already playing; true
    // when it started.
    bool PlaySound(int iconKind) const;

private:
    TGlobalCtrl();

    std::array<QImage, IconKindCount> FIcons;
    QColor FHintColor;
};
