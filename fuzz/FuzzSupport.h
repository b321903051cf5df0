#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: the input as bytes and as a file, and a way to
// split one input into a choice and the data it drives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace fuzz {

// The process's own temporary folder, removed at exit.
QString privateFolder();

// Writes bytes to fileName inside the private folder and returns its path.
QString writeInput(const QByteArray &bytes, const QString &fileName);
QString writeInput(const uint8_t *data, size_t size, const QString &fileName);

// A file shipped with the programs, from the source tree's data folder
// ("Languages/English/Engines/SongHall.ini"); aborts when it is not there.
QString shippedFile(const QString &relativePath);

// Takes a value the target computed from what a reader gave, so that the
// reading of its results is not optimised away.
void keep(qint64 value);

// An input read as a choice (its first byte) and the rest.
struct Input
{
    Input(const uint8_t *data, size_t size);
    quint8 choice = 0;
    QByteArray rest;
};

} // namespace fuzz
