#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <variant>

// Translated texts carry printf directives ("Click play: %s", "%.0fK/s",
// "Shut down the computer after [ %d ] seconds."), and a language file may
// be edited by anyone: its directives are never handed to printf. They are
// filled here, each checked against its argument.

// One argument of a translated text: a text, a whole number or a real number.
class TUltraFormatArg
{
public:
    TUltraFormatArg(const QString &value) : FValue(value) {}
    TUltraFormatArg(const char *value) : FValue(QString::fromUtf8(value)) {}
    TUltraFormatArg(int value) : FValue(qint64(value)) {}
    TUltraFormatArg(unsigned value) : FValue(qint64(value)) {}
    TUltraFormatArg(long value) : FValue(qint64(value)) {}
    TUltraFormatArg(unsigned long value) : FValue(qint64(value)) {}
    TUltraFormatArg(qint64 value) : FValue(value) {}
    TUltraFormatArg(quint64 value) : FValue(qint64(value)) {}
    TUltraFormatArg(double value) : FValue(value) {}

    bool IsText() const { return std::holds_alternative<QString>(FValue); }
    bool IsInteger() const { return std::holds_alternative<qint64>(FValue); }
    bool IsReal() const { return std::holds_alternative<double>(FValue); }
    const QString &Text() const { return std::get<QString>(FValue); }
    qint64 Integer() const { return std::get<qint64>(FValue); }
    // A whole number read as a real one too.
    double Real() const { return IsReal() ? std::get<double>(FValue) : double(Integer()); }

private:
    std::variant<QString, qint64, double> FValue;
};

class TUltraTextFormat
{
public:
    TUltraTextFormat() = delete;

    // Fills the directives of format in order: "%s" takes a text, "%d",
    // "%i" and "%u" a whole number, "%f" a number (with "-" to align left,
    // "0" to pad with zeros, a width and a precision as printf reads them);
    // "%%" is a "%".
    // True when every directive found its argument (arguments left over do
    // no harm). A directive without an argument of its kind stays as
    // written, and so does a "%" that starts no directive ("%20" in an
    // address, "100% sure"): the text does not fit then.
    static bool TryFormat(QStringView format, std::initializer_list<TUltraFormatArg> args, QString &result);

    // TryFormat's result; a text that does not fit its arguments is logged.
    static QString Format(QStringView format, std::initializer_list<TUltraFormatArg> args);
};
