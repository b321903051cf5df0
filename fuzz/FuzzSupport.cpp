#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzz {
namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

QString privateFolder()
{
    return folder().path();
}

QString writeInput(const QByteArray &bytes, const QString &fileName)
{
    const QString path = folder().filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort(); // the fuzzer cannot do its job without the file
    return path;
}

QString writeInput(const uint8_t *data, size_t size, const QString &fileName)
{
    return writeInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), fileName);
}

QString shippedFile(const QString &relativePath)
{
    const QString path = QStringLiteral(KAVO_DATA_DIR "/") + relativePath;
    if (!QFileInfo::exists(path))
        std::abort(); // a target without its file would test nothing
    return path;
}

void keep(qint64 value)
{
    static volatile qint64 sink = 0;
    sink = value;
}

Input::Input(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    choice = data[0];
    rest = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
}

} // namespace fuzz

// A core application for the readers that ask for one, and settings and logs
// kept in the private folder rather than beside the program.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Never destroyed: it would go after the Qt globals it needs at exit.
    static QCoreApplication *app = nullptr;
    if (!QCoreApplication::instance())
        app = new QCoreApplication(*argc, *argv);
    qputenv("KAVO_HOME", fuzz::privateFolder().toLocal8Bit());
    return 0;
}
