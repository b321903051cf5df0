/*
 * Runs an editable combo box whose edit text is either the user's keyword or a grey prompt. No
 * flag tells the two apart: the text is compared with FPrompt each time. Gaining focus takes the
 * prompt out; losing it puts the prompt back into an empty box and adds a typed keyword to the
 * items, which LoadHistory and SaveHistory exchange with an ini file.
 */
#include "nowplaying/widgets/SearchBox.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraText.h"

#include <QFileInfo>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

TMdrSearchBox::TMdrSearchBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Comes after setEditable, which creates the line edit together with a default completer.
    setCompleter(nullptr);
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPixelSize(12);
    setFont(verdana);
}

void TMdrSearchBox::SetPromptText(const QString &text)
{
    // Tested against the old prompt, so it must run before FPrompt is replaced.
    const bool shown = !FPrompt.isEmpty() && currentText() == FPrompt;
    FPrompt = text;
    if (shown) {
        setEditText(QString());
        SetSearchPromptVisible(true);
    }
}

bool TMdrSearchBox::IsPrompt(const QString &text) const
{
    // An empty prompt matches nothing; otherwise an empty box would count as showing it.
    return !FPrompt.isEmpty() && text.compare(FPrompt, Qt::CaseInsensitive) == 0;
}

void TMdrSearchBox::SetTextColor(const QColor &color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Text, color);
    setPalette(colours);
    if (QLineEdit *edit = lineEdit())
        edit->setPalette(colours);
}

void TMdrSearchBox::LoadHistory(const QString &settingsFile, const QString &presetsFile)
{
    clear();
    setEditText(QString());
    auto readList = [this](const QString &file, const QString &section, const QString &prefix) {
        if (file.isEmpty() || !QFileInfo::exists(file))
            return;
        TUltraRegIniFile ini;
        ini.SetPath(file);
        const int count = ini.ReadIntegerFrom(section, QStringLiteral("Count"), 0);
        for (int i = 0; i < count; ++i) {
            const QString item = ini.ReadStringFrom(section, prefix + QString::number(i), QString());
            if (!item.isEmpty())
                addItem(item);
        }
    };
    readList(settingsFile, QLatin1String(HistorySection), QStringLiteral("Item"));
    // Presets become ordinary items, so a later SaveHistory writes them as history.
    if (count() == 0)
        readList(presetsFile, QLatin1String(PresetsSection), QStringLiteral("Keyword"));
    // The first item added to an empty combo box becomes current and fills the edit; left there,
    // it would keep the prompt away.
    setEditText(QString());
    SetSearchPromptVisible(true);
}

bool TMdrSearchBox::SaveHistory(const QString &settingsFile) const
{
    TUltraRegIniFile ini;
    ini.SetPath(settingsFile);
    const QString section = QLatin1String(HistorySection);
    // Old entries beyond the new count would otherwise stay in the section.
    ini.EraseSection(section);
    const int written = qMin(count(), int(MaxHistoryCount));
    bool ok = ini.WriteIntegerTo(section, QStringLiteral("Count"), written);
    // The write stands before ok, so one failure does not skip the items after it.
    for (int i = 0; i < written; ++i)
        ok = ini.WriteStringTo(section, QStringLiteral("Item") + QString::number(i), itemText(i)) && ok;
    return ok;
}

void TMdrSearchBox::SetSearchPromptVisible(bool visible)
{
    if (visible) {
        if (currentText().isEmpty() && !FPrompt.isEmpty()) {
            SetTextColor(Qt::gray);
            setEditText(FPrompt);
        }
    } else if (IsPrompt(currentText())) {
        setEditText(QString());
        SetTextColor(Qt::black);
    } else {
        SetTextColor(Qt::black);
    }
}

void TMdrSearchBox::AddSearchTextToHistory()
{
    const QString text = currentText();
    if (IsPrompt(text))
        return;
    const QString keyword = TUltraText::NormalizeText(text, QLatin1Char(' '));
    // Case counts here: "Jazz" and "jazz" are two entries. A keyword already listed keeps its
    // place.
    if (keyword.isEmpty() || findText(keyword, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0)
        return;
    // Inserting into an empty list makes the new item current and overwrites the edit, so the text
    // is put back as typed.
    const QString edited = currentText();
    insertItem(0, keyword);
    setEditText(edited);
}

QString TMdrSearchBox::GetSearchText() const
{
    const QString text = currentText();
    // Exact match, unlike IsPrompt: with the prompt "Search", a typed "search" is returned here
    // but refused by IsSearchText.
    return !FPrompt.isEmpty() && text == FPrompt ? QString() : text;
}

bool TMdrSearchBox::IsSearchText(const QString &text) const
{
    return !text.isEmpty() && !IsPrompt(text);
}

void TMdrSearchBox::keyPressEvent(QKeyEvent *event)
{
    // With the list open, Enter goes to the base class, which picks the highlighted item.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(view() && view()->isVisible())) {
        event->accept();
        if (OnEnterKey)
            OnEnterKey();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TMdrSearchBox::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    SetSearchPromptVisible(false);
    if (OnEnterBox)
        OnEnterBox();
}

void TMdrSearchBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Opening its own list is no leaving.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // The prompt goes in first; AddSearchTextToHistory then recognises it and adds nothing for an
    // empty box.
    SetSearchPromptVisible(true);
    AddSearchTextToHistory();
    if (OnLeaveBox)
        OnLeaveBox();
}
