/*
 * Loads tips from an ini file, chooses the current one and paints it. LoadTips fills FTips, a
 * TUltraTipItem that serves purely as the list, with one child per section. CurrentIndex ties
 * choosing to drawing: NextTip changes it, and PaintLayer reads it through CurrentTip. NextTip
 * asks for no repaint, so its caller must update the control. PaintLayer draws into the rectangles
 * left by the last RecalcLayout, and the control keeps a plain pointer to the data, which must
 * stay alive while it is set.
 */
#include "controls/UltraTips.h"

#include "controls/UltraFont.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraMargin.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraRegIniFile.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>

ULTRA_REGISTER_CLASS(TUltraTipItem)
ULTRA_REGISTER_CLASS(TUltraTipsData)

namespace {

// name beside the tips file in folder, when such a file exists; empty else.
QString besideTipsFile(const QString &folder, const QString &name)
{
    if (name.isEmpty())
        return {};
    const QString path = platform::resolveInside(folder, name);
    // isFile also turns down a name that resolves to a folder, so a non-empty result can be handed
    // to the picture loader.
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

} // namespace

// ---------------------------------------------------------------- tips

TUltraTipItem::TUltraTipItem(TUltraComponent *owner) : TUltraItemObject(owner)
{
    SetSorted(false);
}

TUltraTipItem *TUltraTipItem::AddTip()
{
    // The list is passed as the new tip's owner, and its TipsData is copied so that the tip points
    // to the same data as its siblings.
    auto *tip = new TUltraTipItem(this);
    tip->TipsData = TipsData;
    Add(tip);
    return tip;
}

TUltraTipsData::TUltraTipsData(TUltraComponent *owner)
    : TUltraItemObject(owner), FTips(std::make_unique<TUltraTipItem>())
{
    // Set before any tip is added, since AddTip copies this pointer into each new tip.
    FTips->TipsData = this;
}

TUltraTipsData::~TUltraTipsData() = default;

int TUltraTipsData::TipCount() const
{
    return FTips->Count();
}

TUltraTipItem *TUltraTipsData::CurrentTip() const
{
    return FTips->GetItem(CurrentIndex);
}

bool TUltraTipsData::LoadTips()
{
    QString fileName = platform::fromStoredPath(IniFileName);
    // A missing file is treated like an unset name: both fall back to the tips in the resources.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        fileName = GetResourceFile(QStringLiteral("Tips/Tips.ini"));
    if (!QFileInfo(fileName).isFile())
        return false;
    // Cleared only after a file was found, so a failed load leaves the old tips and CurrentIndex
    // as they were.
    FTips->Clear();
    TUltraRegIniFile ini;
    ini.SetPath(fileName);
    const QString general = QStringLiteral("General");
    // The upper bound limits how much a wrong count can make the loop read. Zero or a negative
    // count skips the block below, and the load still succeeds with no tips.
    const int count = qMin(ini.ReadIntegerFrom(general, QStringLiteral("TipCount"), 0), MaxTipCount);
    if (count > 0) {
        const QString folder = QFileInfo(fileName).absolutePath();
        DefaultImageFile = platform::resolveInside(
            folder, ini.ReadStringFrom(general, QStringLiteral("DefaultTipImage"), QString()));
        // Emptied first, so that a default picture from an earlier load does not remain when the
        // new file names none or one that does not exist.
        DefaultImage = QImage();
        if (!DefaultImageFile.isEmpty() && QFileInfo(DefaultImageFile).isFile())
            TUltraGraphicUtils::LoadPictureFromFile(DefaultImageFile, DefaultImage);
        for (int n = 0; n < count; ++n) {
            const QString section = QStringLiteral("TipItem") + QString::number(n);
            // With TipCount=5 and no TipItem2 section, tips 0 and 1 are loaded and a later
            // TipItem3 is not reached.
            if (!ini.SectionExists(section))
                break;
            TUltraTipItem *tip = FTips->AddTip();
            tip->Title = ini.ReadStringFrom(section, QStringLiteral("Title"), QString());
            tip->Content = ini.ReadStringFrom(section, QStringLiteral("Content"), QString());
            tip->Image = ini.ReadStringFrom(section, QStringLiteral("Image"), QString());
            // When nothing is found, Image keeps the text as written and ImageFound stays false,
            // which makes PictureOf use the default picture.
            if (const QString found = besideTipsFile(folder, tip->Image); !found.isEmpty()) {
                tip->Image = found;
                tip->ImageFound = true;
            }
        }
    }
    // The old index may lie past the end of a shorter new list.
    CurrentIndex = 0;
    return true;
}

void TUltraTipsData::NextTip()
{
    const int count = TipCount();
    if (count < 2) {
        CurrentIndex = 0;
        return;
    }
    // One draw among the others: never the tip on show.
    int next = QRandomGenerator::global()->bounded(count - 1);
    // Skipping over the current index keeps the others equally likely. With 4 tips and
    // CurrentIndex 1 the draw is 0, 1 or 2, which becomes 0, 2 or 3.
    if (next >= CurrentIndex)
        ++next;
    CurrentIndex = next;
}

// ---------------------------------------------------------------- control

TUltraTipsShow::TUltraTipsShow(QWidget *parent)
    : TUltraControl(parent), FTitleFont(std::make_unique<TUltraFont>()), FContentFont(std::make_unique<TUltraFont>())
{
    FTitleFont->FontName = QStringLiteral("新宋体");
    FTitleFont->FontSize = 12;
    FTitleFont->FontStyles = fsBold;
    FTitleFont->FontColor = 0xFF7F7F7F;
    FContentFont->FontName = QStringLiteral("新宋体");
    FContentFont->FontSize = 9;
    FContentFont->FontColor = 0xFF3F3F3F;
    BkColor = 0xFFFFFFFF;
}

// Defined here because the header only declares TUltraFont, and unique_ptr needs the complete type
// to delete it.
TUltraTipsShow::~TUltraTipsShow() = default;

void TUltraTipsShow::SetTipsData(TUltraTipsData *data)
{
    FTipsData = data;
    update();
}

void TUltraTipsShow::RecalcLayout()
{
    TUltraControl::RecalcLayout();
    const TUltraRect client = Client()->GetRect();
    // Both edges are inclusive, hence the +1 and -1: with client.Right 599 and ImageWidth 240 the
    // picture covers columns 360 to 599.
    FImageRect = {client.Right - ImageWidth + 1, client.Top, client.Right, client.Top + ImageHeight - 1};
    const int titleHeight = TUltraGraphicUtils::GetTextHeight(FTitleFont->ToQFont());
    // The title gets 16 pixels more than its text height, which its vertical centring splits above
    // and below the text.
    FTitleRect = {client.Left + 16, client.Top, FImageRect.Left - 16, client.Top + titleHeight + 16 - 1};
    FTextRect = {client.Left + 24, FTitleRect.Bottom + 24, FImageRect.Left - 24, client.Bottom - 24};
}

// Returns a reference to a member of the control or of the tips data, so the picture must be used
// before either changes. FTipsData must not be null; PaintLayer makes sure of that.
const QImage &TUltraTipsShow::PictureOf(const TUltraTipItem &tip)
{
    if (tip.ImageFound && QFileInfo(tip.Image).isFile()) {
        // The file name is remembered even when loading fails, so a broken picture is not read
        // again at each repaint; the null check below then gives the default picture.
        if (tip.Image != FTipBitmapFile) {
            FTipBitmapFile = tip.Image;
            FTipBitmap = QImage();
            TUltraGraphicUtils::LoadPictureFromFile(tip.Image, FTipBitmap);
        }
        if (!FTipBitmap.isNull())
            return FTipBitmap;
    }
    return FTipsData->DefaultImage;
}

void TUltraTipsShow::PaintLayer(QImage &buffer)
{
    TUltraControl::PaintLayer(buffer);
    const TUltraTipItem *tip = FTipsData ? FTipsData->CurrentTip() : nullptr;
    // Without a tip only the base class's painting remains; the background below is not filled
    // either.
    if (!tip)
        return;
    QPainter painter(&buffer);
    painter.fillRect(Client()->GetRect().ToQRectInclusive(), Color32ToQColor(BkColor));

    const QImage &picture = PictureOf(*tip);
    if (!picture.isNull()) {
        TUltraGraphicUtils::PreparePictureDrawing(painter);
        painter.drawImage(FImageRect.ToQRectInclusive(), picture);
    }

    if (!tip->Title.isEmpty()) {
        FTitleFont->ApplyTo(painter);
        painter.drawText(FTitleRect.ToQRectInclusive(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         tip->Title);
    }

    // The rule lies in the 24 pixel gap between title and text, 8 pixels above the text. The white
    // line one pixel higher gives the etched look.
    const int ruleY = FTextRect.Top - 8;
    painter.setPen(Color32ToQColor(0xFF7F7F7F));
    painter.drawLine(FTextRect.Left + 4, ruleY, FTextRect.Right - 4, ruleY);
    painter.setPen(Qt::white);
    painter.drawLine(FTextRect.Left + 4, ruleY - 1, FTextRect.Right - 4, ruleY - 1);

    if (!tip->Content.isEmpty()) {
        FContentFont->ApplyTo(painter);
        painter.drawText(FTextRect.ToQRectInclusive(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         tip->Content);
    }
}
