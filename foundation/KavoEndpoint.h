#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The endpoint through which other programs reach the running kavo: it is
// named after kavo's main window class, and its messages carry texts as ANSI
// bytes ended by a NUL. Kept below the shell so that a program that only
// hands keywords over does not link kavo's windows.
namespace CommandForwarding {

constexpr const char *EndpointClassName = "TfmZa3DerIrav";
constexpr quint32 ForwardArgumentCode = 1234567;    // one argument
constexpr quint32 ForwardCommandLineCode = 1234568; // a "@@@@"-joined command line
constexpr quint32 SaveAndQuitCode = 13028;          // save everything and end
constexpr int SendTimeoutMs = 10000;

// The endpoint's name: the main window's class name.
QString EndpointName();

// text as ANSI bytes with a closing NUL.
QByteArray EncodeText(const QString &text);
// The bytes up to the first NUL (or the end) read as ANSI text.
QString DecodeText(const QByteArray &data);

} // namespace CommandForwarding
