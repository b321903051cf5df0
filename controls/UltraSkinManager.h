#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

// The look of tips: a light yellow rounded balloon with a black border.
// The values are the form's; Qt draws the fill, border, radius, margin and
// transparency (as the tip's opacity).
class TUltraHintManager
{
public:
    QColor FillColor{252, 252, 194};
    QColor BorderColor{0, 0, 0};
    QColor TextColor{0, 0, 0};
    int CornerRadius = 13;
    int Bevel = 1;
    // Percent.
    int Transparency = 10;
    bool Shadow = true;
    int ShadowBlur = 4;
    int ShadowOffset = 7;
    int ShadowTransparency = 45;
    int MarginV = 8;
    int MaxWidth = 180;

    // The rule for QToolTip in the application's style sheet.
    QString StyleSheet() const;
    // The tip palette, for tips drawn without a style sheet.
    void ApplyPalette() const;
};

// The application's skin: the Fusion style with the skin's palette and one
// application style sheet whose pictures lie in SkinDirectory. Switching it
// off gives the application back the style, palette and sheet it had; the
// extra sheet (the tips' look) stays in both states.
class TUltraSkinManager : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *InternalSkinName = "MacMetal (internal)";
    static constexpr const char *SkinPathMarker = "%SKINPATH%";

    explicit TUltraSkinManager(QObject *owner = nullptr);
    // Switches the skin off.
    ~TUltraSkinManager() override;

    QString SkinName = QString::fromLatin1(InternalSkinName);
    // Holds Skin.qss and its pictures; empty for the shipped
    // "Skins/MacMetal/".
    QString SkinDirectory;

    bool Active() const { return FActive; }
    void SetActive(bool value);

    const QString &ExtraStyleSheet() const { return FExtraStyleSheet; }
    void SetExtraStyleSheet(const QString &value);

    // Skin.qss of the skin folder with the folder put in for the marker;
    // empty when there is none.
    QString SkinStyleSheet() const;
    static QPalette SkinPalette();

private:
    void Apply();

    bool FActive = false;
    bool FSaved = false;
    QString FSavedStyle;
    QPalette FSavedPalette;
    QString FSavedStyleSheet;
    QString FExtraStyleSheet;
};
