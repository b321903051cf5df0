#pragma once

#include "foundation/UltraRegIniFile.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// Remembers the normal (restored) rectangle of a top-level window between
// runs in one ini section: WindowState, Left, Top, Width, Height and Saved.
// With PosAuto the window's show restores the state and its close saves it.
// The window state written is the property's value, which the owner sets;
// the one read back is not applied to the window.
class TUltraFormState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TUltraRegIniFile *RegIniFile READ RegIniFile WRITE SetRegIniFile)
    Q_PROPERTY(QString Section READ Section WRITE SetSection)
    Q_PROPERTY(int WindowState READ WindowState WRITE SetWindowState)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool PosAuto READ PosAuto WRITE SetPosAuto)

public:
    // Window states as stored: 0 normal, 1 minimized, 2 maximized.
    enum { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

    // owner: the window whose placement is kept, or any other object.
    explicit TUltraFormState(QObject *owner = nullptr);
    ~TUltraFormState() override;

    TUltraRegIniFile *RegIniFile() const { return FRegIniFile; }
    void SetRegIniFile(TUltraRegIniFile *value) { FRegIniFile = value; }
    const QString &Section() const { return FSection; }
    void SetSection(const QString &value) { FSection = value; }
    int WindowState() const { return FWindowState; }
    void SetWindowState(int value) { FWindowState = value; }
    int Left() const { return FLeft; }
    void SetLeft(int value) { FLeft = value; }
    int Top() const { return FTop; }
    void SetTop(int value) { FTop = value; }
    int Width() const { return FWidth; }
    void SetWidth(int value) { FWidth = value; }
    int Height() const { return FHeight; }
    void SetHeight(int value) { FHeight = value; }
    bool PosAuto() const { return FPosAuto; }
    void SetPosAuto(bool value);

    std::function<void(TUltraFormState *)> OnSaveState;
    std::function<void(TUltraFormState *)> OnRestoreState;

    void HookFormEvents();
    void UnhookFormEvents();
    // False when the state could not be written; OnSaveState then does not fire.
    bool SaveState();
    void RestoreState();
    bool HasSavedState();

    // The section used: Section, else the window's name (or class name)
    // followed by "FormState", else "FormState".
    QString StateSection() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *Form() const;

    QPointer<TUltraRegIniFile> FRegIniFile;
    QString FSection;
    int FWindowState = wsNormal;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    bool FPosAuto = false;
    bool FHooked = false;
};
