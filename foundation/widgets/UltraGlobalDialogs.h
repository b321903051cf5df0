#pragma once

#include <QString>

class QWidget;

// The translated dialogs of the global resource form: a message box for
// confirmations and a text input box, with captions in the active language.
// They are for questions to the user; no error path uses them.

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
};
using TMsgDlgButtons = unsigned;

// Modal results, with the values callers compare against.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class TUltraGlobalDialogs
{
public:
    // Shows Text with the buttons asked for; the button pressed, mrCancel
    // (or mrNo without a Cancel button) when the box was closed otherwise.
    static int MessageDlg(const QString &Text, TMsgDlgType DialogType, TMsgDlgButtons Buttons);

    // A modal input box: True and Value replaced by the edited text when the
    // user confirms, False and Value unchanged otherwise. At most 255
    // characters can be typed.
    static bool InputQuery(const QString &Caption, const QString &Prompt, QString &Value);

    static constexpr int MaxInputLength = 255;
};
