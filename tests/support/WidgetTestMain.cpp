// The main of test programs that build widgets: one QApplication for the
// whole run, on the offscreen platform unless QT_QPA_PLATFORM names another,
// with the Fusion style and its palette so that pictures do not depend on the
// desktop the tests run on. The offscreen screen is a desktop's: 1600 x 1000
// pixels, its windows framed (tests/fixtures/offscreen-screen.json).

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KAVO_OFFSCREEN_SCREEN);
    QApplication app(argc, argv);
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
    return RUN_ALL_TESTS();
}
