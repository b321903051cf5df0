/*
 * Keeps a list of texts in memory and mirrors it to a JSON file after each change. Load has to run
 * before the first Keep, because Write replaces the whole file with what FTexts holds. Serials
 * exist only in memory and rise with arrival, which lets Release drop everything up to a given
 * one.
 */
#include "shell/HandOverStore.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {

const QLatin1String TextsKey("texts");
const QLatin1String TextKey("text");
const QLatin1String WholeKey("whole");

} // namespace

TMdrHandOverStore::TMdrHandOverStore(QString fileName)
    : FFileName(std::move(fileName))
{}

std::vector<TMdrHandOverStore::TText> TMdrHandOverStore::Load()
{
    FTexts.clear();
    QFile file(FFileName);
    if (!file.exists())
        return {};
    QJsonParseError error{};
    const QJsonDocument document =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
    file.close();
    const QJsonValue texts = document.object().value(TextsKey);
    // A file that could not be opened gives no parse error but a null document, so the array test
    // catches that case.
    if (error.error != QJsonParseError::NoError || !texts.isArray()) {
        // Never read again nor written over: what it held may still be
        // looked at.
        const QString aside = FFileName + QStringLiteral(".damaged");
        // QFile::rename does not replace an existing file, so an older one set aside has to go
        // first.
        QFile::remove(aside);
        const bool moved = QFile::rename(FFileName, aside);
        spdlog::error("Handed-over texts file {} is damaged; {}", FFileName.toStdString(),
                      moved ? "moved aside to " + aside.toStdString() : std::string("it could not be moved aside"));
        return {};
    }
    for (const QJsonValue &value : texts.toArray()) {
        const QJsonObject record = value.toObject();
        const QString text = record.value(TextKey).toString();
        // Loaded texts get new serials from the running counter, in file order, and are marked as
        // Earlier.
        if (!text.isEmpty())
            FTexts.push_back({++FLastSerial, text, record.value(WholeKey).toBool(), true});
    }
    if (!FTexts.empty())
        spdlog::info("{} handed-over texts were kept by the last run", FTexts.size());
    return FTexts;
}

TMdrHandOverStore::TText TMdrHandOverStore::Keep(const QString &text, bool whole, bool *written)
{
    FTexts.push_back({++FLastSerial, text, whole});
    const bool ok = Write();
    if (!ok)
        spdlog::error("Cannot keep a handed-over text in {}: it is run all the same", FFileName.toStdString());
    if (written)
        *written = ok;
    return FTexts.back();
}

bool TMdrHandOverStore::Release(quint64 serial)
{
    // Serials rise along the list, so the first greater one marks the cut: of 1, 2, 3, Release(2)
    // keeps only 3.
    const auto firstKept =
        std::find_if(FTexts.begin(), FTexts.end(), [serial](const TText &t) { return t.Serial > serial; });
    if (firstKept == FTexts.begin())
        return true;
    FTexts.erase(FTexts.begin(), firstKept);
    if (!FTexts.empty())
        return Write();
    // With nothing left the file is removed rather than written empty; one that is already gone
    // counts as success.
    return !QFile::exists(FFileName) || QFile::remove(FFileName);
}

bool TMdrHandOverStore::Write() const
{
    QJsonArray texts;
    for (const TText &text : FTexts)
        texts.append(QJsonObject{{TextKey, text.Text}, {WholeKey, text.Whole}});
    return platform::writeFileAtomically(FFileName, QJsonDocument(QJsonObject{{TextsKey, texts}}).toJson());
}
