#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// The texts other starts handed over (keywords, links, command lines), kept
// in a file of the program's folder from the moment they arrive until what
// they did is saved: a kill in between loses none, the next start runs them.
class TMdrHandOverStore
{
public:
    struct TText
    {
        quint64 Serial = 0; // rising in the order the texts arrived
        QString Text;
        bool Whole = false; // a joined command line, else one argument
        // Kept by a run before this one: it may have run there already.
        bool Earlier = false;
    };

    static constexpr const char *DefaultFileName = "HandedOver.json";

    explicit TMdrHandOverStore(QString fileName);

    // The texts a run before this one kept and did not let go of, in their
    // order; they stay kept. A file that cannot be read is moved aside.
    std::vector<TText> Load();
    // Keeps text after the others. The text is kept in memory also when the
    // file could not be written (written is then false).
    TText Keep(const QString &text, bool whole, bool *written = nullptr);
    // Lets go of the texts up to serial: what they did is saved. False when
    // the file could not be brought up to date (they then run again at the
    // next start).
    bool Release(quint64 serial);
    const std::vector<TText> &Texts() const { return FTexts; }
    QString FileName() const { return FFileName; }

private:
    bool Write() const;

    QString FFileName;
    std::vector<TText> FTexts;
    quint64 FLastSerial = 0;
};
