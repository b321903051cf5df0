// The main of test programs that build widgets: one QApplication for the
// whole run, on the offscreen platform unless QT_QPA_PLATFORM says otherwise,
// with the Fusion style and its palette so that pictures do not depend on the
// desktop the tests run on.

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
    return RUN_ALL_TESTS();
}
