#pragma once

#include <QComboBox>
#include <QString>

#include <functional>

// The keyword box of the play centre: a grey prompt while it is empty and
// unfocused, the keywords typed so far as its drop-down items (newest
// first), kept in the program's settings file, and the keyword presets of
// the language's Settings.ini when there is no history yet.
class TMdrSearchBox : public QComboBox
{
    Q_OBJECT

public:
    static constexpr int MaxHistoryCount = 20;
    static constexpr const char *HistorySection = "ZhangMenSearchHistory";
    static constexpr const char *PresetsSection = "SearchPresets";

    explicit TMdrSearchBox(QWidget *parent = nullptr);

    // The grey text shown in an empty box.
    QString PromptText() const { return FPrompt; }
    void SetPromptText(const QString &text);

    // Empties the box, reads the history from settingsFile or, when it gave
    // nothing, the presets from presetsFile, then shows the prompt.
    void LoadHistory(const QString &settingsFile, const QString &presetsFile);
    // The first MaxHistoryCount items; false when the file was not written.
    bool SaveHistory(const QString &settingsFile) const;

    // True: an empty box shows the prompt in grey. False: the prompt text
    // (in any case) is taken out and the font turns black.
    void SetSearchPromptVisible(bool visible);
    // The box text, normalised, in front of the items unless it is the
    // prompt, empty or listed already.
    void AddSearchTextToHistory();
    // The box text; empty while it is the prompt exactly.
    QString GetSearchText() const;
    // Not empty and not the prompt (in any case).
    bool IsSearchText(const QString &text) const;

    // Enter in the box.
    std::function<void()> OnEnterKey;
    // Focus came in or went out.
    std::function<void()> OnEnterBox;
    std::function<void()> OnLeaveBox;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void SetTextColor(const QColor &color);
    bool IsPrompt(const QString &text) const;

    QString FPrompt;
};
