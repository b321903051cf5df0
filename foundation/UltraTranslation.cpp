/*
 * Looks up a program's texts by key in the active language and tells forms when that language or
 * the loaded texts change. Translators link themselves to a dispatcher when they are made and
 * unlink when freed; neither side owns the other, so either may go first. A lookup asks the
 * dispatcher's file texts before the translator's built-in ones, with keys case-folded both when
 * stored and when sought. Changes also raise one process-wide counter, by which results worked out
 * from texts can be recognised as stale.
 */
#include "foundation/UltraTranslation.h"

#include "platform/BoundedRead.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// Works in one pass from the left, so an escaped backslash followed by "n" gives a backslash and
// an "n", not a line end. An unknown pair stays as written, and so does a lone backslash at the
// end of the text.
QString unescape(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            result.append(c);
            continue;
        }
        const QChar next = text[++i];
        if (next == QLatin1Char('n'))
            result.append(QLatin1Char('\n'));
        else if (next == QLatin1Char('t'))
            result.append(QLatin1Char('\t'));
        else if (next == QLatin1Char('\\'))
            result.append(QLatin1Char('\\'));
        else
            result.append(c).append(next);
    }
    return result;
}

// A function-local static exists from its first use on, so translators with static storage in
// other units can raise it while they are being constructed.
std::atomic<quint64> &textsRevision()
{
    static std::atomic<quint64> revision{1};
    return revision;
}

void textsChanged()
{
    textsRevision().fetch_add(1, std::memory_order_release);
}

} // namespace

TUltraLangDispatcher::TUltraLangDispatcher()
    : FLanguageNames { QStringLiteral("English"), QStringLiteral("Chinese") }
{
    textsChanged();
}

TUltraLangDispatcher::~TUltraLangDispatcher()
{
    // Translators may outlive the dispatcher. With the pointer cleared, their destructors skip
    // Unlink and GetText falls back to their first language.
    textsChanged();
    for (TUltraTranslator *translator : FTranslators)
        translator->FDispatcher = nullptr;
}

void TUltraLangDispatcher::SetActiveLanguage(int Number)
{
    if (Number < 1 || Number > LanguageCount() || Number == FActiveLanguage)
        return;
    FActiveLanguage = Number;
    textsChanged();
    NotifyTranslators();
}

bool TUltraLangDispatcher::LoadFromFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return false;
    // The file may have grown since its size was asked. Reading one byte past the limit tells a
    // file that is too large from one of exactly MaxFileSize.
    const QByteArray bytes = platform::readAtMost(file, MaxFileSize + 1);
    if (bytes.size() > MaxFileSize)
        return false;
    return LoadFromText(QString::fromUtf8(bytes));
}

bool TUltraLangDispatcher::LoadFromText(const QString &Text)
{
    // The text is parsed into locals and the members are replaced only at the end, so a text that
    // names no language changes nothing.
    QStringList names;
    QHash<QString, QHash<QString, QString>> texts;
    QHash<QString, QString> *current = nullptr;
    const QStringList lines = Text.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        // Trimming also removes the carriage return that CR LF line ends leave after the split.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (name.isEmpty()) {
                current = nullptr;
                continue;
            }
            const bool known = std::any_of(names.cbegin(), names.cend(),
                                           [&](const QString &n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
            if (known) {
                current = nullptr; // the first section of a name wins
                continue;
            }
            names.append(name);
            // An insertion into the hash may move its values, so the pointer is taken anew after
            // each one and no older pointer is used again.
            current = &texts[name.toCaseFolded()];
            continue;
        }
        // The first "=" ends the key, so "Key=a=b" gives the text "a=b". Lines before the first
        // section, or in a skipped one, have no current table.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!current || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toCaseFolded();
        if (!key.isEmpty() && !current->contains(key))
            current->insert(key, unescape(QStringView(rawLine).mid(rawLine.indexOf(QLatin1Char('=')) + 1).trimmed()));
    }
    if (names.isEmpty())
        return false;
    FLanguageNames = names;
    FFileTexts = std::move(texts);
    // The number is kept, not the name: with language 3 active, a file of two languages makes 2
    // active. The check for an empty list above ensures that the upper bound is at least 1.
    FActiveLanguage = std::clamp(FActiveLanguage, 1, LanguageCount());
    textsChanged();
    NotifyTranslators();
    return true;
}

QString TUltraLangDispatcher::FileText(const QString &Language, const QString &Translator, const QString &Key) const
{
    const auto language = FFileTexts.constFind(Language.toCaseFolded());
    if (language == FFileTexts.cend())
        return QString();
    const QString key = Key.toCaseFolded();
    const auto scoped = language->constFind(Translator.toCaseFolded() + QLatin1Char('.') + key);
    if (scoped != language->cend())
        return *scoped;
    const auto plain = language->constFind(key);
    return plain != language->cend() ? *plain : QString();
}

void TUltraLangDispatcher::Link(TUltraTranslator *Translator)
{
    FTranslators.push_back(Translator);
}

void TUltraLangDispatcher::Unlink(TUltraTranslator *Translator)
{
    std::erase(FTranslators, Translator);
}

void TUltraLangDispatcher::NotifyTranslators()
{
    // A handler may create or free translators: walk a copy, skip the freed.
    const std::vector<TUltraTranslator *> translators = FTranslators;
    // Translators created by a handler are not in the copy, so this round does not call them.
    for (TUltraTranslator *translator : translators) {
        if (std::find(FTranslators.cbegin(), FTranslators.cend(), translator) == FTranslators.cend())
            continue;
        if (translator->OnChangeLanguage)
            translator->OnChangeLanguage(translator);
    }
    if (OnChangeLanguage)
        OnChangeLanguage(this);
}

TUltraTranslator::TUltraTranslator(QString Name, TUltraLangDispatcher *Dispatcher, QStringList Languages)
    : FName(std::move(Name))
    , FDispatcher(Dispatcher)
    , FLanguages(std::move(Languages))
{
    if (FDispatcher)
        FDispatcher->Link(this);
    textsChanged();
}

TUltraTranslator::~TUltraTranslator()
{
    textsChanged();
    if (FDispatcher)
        FDispatcher->Unlink(this);
}

void TUltraTranslator::AddText(const QString &Key, const QStringList &Texts)
{
    // Adding a key again replaces its whole list of texts, also when the two spellings differ in
    // case only.
    FTexts.insert(Key.toCaseFolded(), Texts);
    textsChanged();
}

quint64 TUltraTranslator::Revision()
{
    return textsRevision().load(std::memory_order_acquire);
}

void TUltraTranslator::AddTexts(std::initializer_list<TUltraFormText> Texts)
{
    for (const TUltraFormText &text : Texts) {
        // Columns go by position, English first, which matches the default Languages of the
        // constructor. A missing Chinese text leaves a list of one.
        QStringList texts{QString::fromUtf8(text.English)};
        if (text.Chinese)
            texts << QString::fromUtf8(text.Chinese);
        AddText(QString::fromLatin1(text.Key), texts);
    }
}

QString TUltraTranslator::GetText(const QString &Key) const
{
    return GetText(Key, FDispatcher);
}

QString TUltraTranslator::GetText(const QString &Key, const TUltraLangDispatcher *Dispatcher) const
{
    const QString language = Dispatcher ? Dispatcher->ActiveLanguageName() : FLanguages.value(0);
    if (Dispatcher) {
        const QString fromFile = Dispatcher->FileText(language, FName, Key);
        if (!fromFile.isNull())
            return fromFile;
    }
    const auto texts = FTexts.constFind(Key.toCaseFolded());
    if (texts == FTexts.cend())
        return QString();
    // A column counts only if the key has a text there. With English and Chinese columns, Chinese
    // active and one text, index 1 is past the end and the English text at 0 is returned; so it is
    // for a file language that has no column.
    for (qsizetype i = 0; i < FLanguages.size(); ++i)
        if (FLanguages[i].compare(language, Qt::CaseInsensitive) == 0 && i < texts->size())
            return texts->at(i);
    return texts->value(0);
}
