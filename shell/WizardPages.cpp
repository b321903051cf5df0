/*
 * Builds the four pages of the first-use wizard. The constructors follow one pattern: register the
 * texts, make the widgets, add the buttons with the result each one stands for, then call
 * Translate to fill in the captions. Two pages have an Execute that presets the choice and returns
 * what ShowModal gives. The choice itself stays in a pair of toggle buttons, which VaneDownloaded
 * and SearchMode read after the page has closed.
 */
#include "shell/WizardPages.h"

#include "artistsets/widgets/MelvaneWnd.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The label starts without text; Translate fills it. The object name matters, as the mode page
// finds its notes by it.
QLabel *pageText(QWidget *page, const char *name)
{
    auto *label = new QLabel(page);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

// Two toggle buttons of which one is always down.
QButtonGroup *exclusivePair(QWidget *page, QToolButton *&first, const char *firstName, QToolButton *&second,
                            const char *secondName)
{
    // The group belongs to the page, so it lives as long as the buttons and callers may ignore the
    // returned pointer.
    auto *group = new QButtonGroup(page);
    group->setExclusive(true);
    // The pairs hold the addresses of the two reference parameters, so the loop sets the caller's
    // own button members.
    for (auto [button, name] : {std::pair{&first, firstName}, std::pair{&second, secondName}}) {
        *button = new QToolButton(page);
        (*button)->setObjectName(QLatin1String(name));
        (*button)->setCheckable(true);
        (*button)->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group->addButton(*button);
    }
    // An exclusive group presses nothing by itself; without this line both buttons would start up.
    first->setChecked(true);
    return group;
}

} // namespace

// ---------------------------------------------------------------- welcome

TfmFirstWizard::TfmFirstWizard(QWidget *parent)
    : TfmWizardPage(QStringLiteral("fmFirstWizard"), wniiFirst, parent)
{
    Translator.AddTexts({
        {"Caption", "First Use Wizard", "首次使用向导"},
        {"HeaderCaption", "Welcome to use Rendo Player", "欢迎使用 Rendo Player"},
        {"HeaderComment", "Provide Search, Download, Play all-in-one music station services.",
         "提供搜索、下载、播放一体化的音乐服务。"},
        {"Welcome", "Welcome to use Rendo Player", "欢迎使用 Rendo Player"},
        {"Guide",
         "Step by step to use Rendo Player, choose where downloads go and how they are found.\n\n"
         "You can click <Next> button only.\n\n"
         "You can press <No> button to go straight to the end of the wizard.",
         "一步一步设置 Rendo "
         "Player：选择下载位置和下载方式。\n\n只需点击<下一步>。\n\n按<否>可直接跳到向导的最后一步。"},
        {"No", "No", "否"},
    });
    lbWelcome = pageText(this, "lbWelcome");
    // Works on a copy, since font() gives read-only access; the label changes at setFont.
    QFont font = lbWelcome->font();
    font.setBold(true);
    lbWelcome->setFont(font);
    lbGuide = pageText(this, "lbGuide");
    Body->addWidget(lbWelcome);
    Body->addWidget(lbGuide, 1);
    btnNext = AddPageButton("btnNext", PageNext);
    // "No" closes the page with the finish result, for which NextWizardStep goes from the first
    // step straight to the end page.
    btnNo = AddPageButton("btnNo", PageFinish);
    btnNext->setDefault(true);
    // Comes last because it writes to the labels made above. Called from this constructor it
    // reaches this class's own override, which a call from the base constructor could not do.
    Translate();
}

void TfmFirstWizard::Translate()
{
    TfmWizardPage::Translate();
    lbWelcome->setText(Translator.GetText(QStringLiteral("Welcome")));
    lbGuide->setText(Translator.GetText(QStringLiteral("Guide")));
}

// ---------------------------------------------------------------- artist set

TfmMelvaneWizard::TfmMelvaneWizard(QWidget *parent)
    : TfmWizardPage(QStringLiteral("fmMelvaneWizard"), wniiDownloadMelvane, parent)
{
    Translator.AddTexts({
        {"Caption", "Melvane Wizard", "Melvane 向导"},
        {"HeaderCaption", "Download Melvane include all classics of artist.", "下载收录歌手全部经典的 Melvane。"},
        {"HeaderComment", "Melvane file is all download set of artist.", "Melvane 文件是歌手的全部下载集合。"},
        {"Download", "Download", "下载"},
        {"No", "No", "否"},
    });
    fpMelvane = new QWidget(this);
    fpMelvane->setObjectName(QStringLiteral("fpMelvane"));
    Melvane = new TfmMelvane(fpMelvane);
    // Turns the set window into a plain child that can lie in the layout. Changing window flags
    // hides a widget, hence the show() further down.
    Melvane->setWindowFlags(Qt::Widget);
    auto *host = new QVBoxLayout(fpMelvane);
    host->setContentsMargins(0, 0, 0, 0);
    host->addWidget(Melvane);
    Melvane->show();
    Body->addWidget(fpMelvane, 1);
    // "Download" is first and therefore starts pressed.
    exclusivePair(this, btnDownload, "btnDownload", btnNo, "btnNo");
    // The toggles sit at the front of the button row but do not close the page; they just hold the
    // answer until Prev, Next or Finish is pressed.
    Buttons->insertWidget(0, btnDownload);
    Buttons->insertWidget(1, btnNo);
    btnPrev = AddPageButton("btnPrev", PagePrev);
    btnNext = AddPageButton("btnNext", PageNext);
    btnFinish = AddPageButton("btnFinish", PageFinish);
    btnNext->setDefault(true);
    Translate();
}

void TfmMelvaneWizard::Translate()
{
    TfmWizardPage::Translate();
    btnDownload->setText(Translator.GetText(QStringLiteral("Download")));
    btnNo->setText(Translator.GetText(QStringLiteral("No")));
}

int TfmMelvaneWizard::Execute(const QString &setFile, bool &Shown)
{
    // Set before the file is tried, so the early return reports false whatever the caller passed
    // in.
    Shown = false;
    // An unreadable set file acts like a press on "Next", so the wizard moves on without this
    // page.
    if (!Melvane->LoadFile(setFile))
        return PageNext;
    // Done at each visit: someone who chose "No" and comes back finds "Download" pressed again.
    btnDownload->setChecked(true);
    Shown = true;
    return ShowModal();
}

bool TfmMelvaneWizard::VaneDownloaded() const
{
    // Also true if the page was not shown, because "Download" starts pressed. The caller needs
    // Shown from Execute to tell an answer from the preset.
    return btnDownload->isChecked();
}

// ---------------------------------------------------------------- mode

TfmDownloadModeWizard::TfmDownloadModeWizard(QWidget *parent)
    : TfmWizardPage(QStringLiteral("fmDownloadModeWizard"), wniiDownloadMode, parent)
{
    Translator.AddTexts({
        {"Caption", "Download Mode Wizard", "下载方式向导"},
        {"HeaderCaption", "Select high quality or speed for you", "选择高音质或高速度"},
        {"HeaderComment", "Download select high quality, listen select high speed.", "下载选高音质，试听选高速度。"},
        {"MP3", "MP3\nHigh Quality", "MP3\n高音质"},
        {"WMA", "WMA\nHigh Speed", "WMA\n高速度"},
        {"MP3Notes", "Recommend!\nMP3, file size >= 4M, bitrate >= 128Kbps\nHigh quality, for mp3/mp4 device.",
         "推荐！\nMP3，文件 >= 4M，码率 >= 128Kbps\n高音质，适合 mp3/mp4 播放器。"},
        {"WMANotes", "WMA, file size < 4M, bitrate < 128Kbps\nSmall file size, listen now after download",
         "WMA，文件 < 4M，码率 < 128Kbps\n文件小，下载后即可收听"},
    });
    // "MP3" is first and starts pressed; Execute presses it again at each visit.
    exclusivePair(this, btnMP3, "btnMP3", btnWMA, "btnWMA");
    auto *choices = new QGridLayout;
    int row = 0;
    // One row for each choice, button left and note right: MP3 in row 0, WMA in row 1. The note
    // labels have no member, so their names here must match those in Translate.
    for (auto [button, notes] : {std::pair{btnMP3, "lbMP3Notes"}, std::pair{btnWMA, "lbWMANotes"}}) {
        // The captions have two lines, a format and its merit, and both buttons get the same
        // minimum size.
        button->setMinimumSize(120, 56);
        choices->addWidget(button, row, 0);
        choices->addWidget(pageText(this, notes), row, 1);
        ++row;
    }
    Body->addLayout(choices);
    Body->addStretch(1);
    btnPrev = AddPageButton("btnPrev", PagePrev);
    btnNext = AddPageButton("btnNext", PageNext);
    btnFinish = AddPageButton("btnFinish", PageFinish);
    btnNext->setDefault(true);
    Translate();
}

void TfmDownloadModeWizard::Translate()
{
    TfmWizardPage::Translate();
    btnMP3->setText(Translator.GetText(QStringLiteral("MP3")));
    btnWMA->setText(Translator.GetText(QStringLiteral("WMA")));
    // findChild gives null for an unknown name, so this works only after the constructor has made
    // both notes.
    findChild<QLabel *>(QStringLiteral("lbMP3Notes"))->setText(Translator.GetText(QStringLiteral("MP3Notes")));
    findChild<QLabel *>(QStringLiteral("lbWMANotes"))->setText(Translator.GetText(QStringLiteral("WMANotes")));
}

int TfmDownloadModeWizard::Execute()
{
    // The exclusive group releases WMA by itself, so a choice from an earlier visit is not carried
    // over.
    btnMP3->setChecked(true);
    return ShowModal();
}

TMdrUserSearchSongMimeType TfmDownloadModeWizard::SearchMode() const
{
    // High quality is every kind of music, not MP3 alone.
    return btnWMA->isChecked() ? usmtWMA : usmtAllMusic;
}

// ---------------------------------------------------------------- end

TfmEndWizard::TfmEndWizard(QWidget *parent)
    : TfmWizardPage(QStringLiteral("fmEndWizard"), wniiEnd, parent)
{
    Translator.AddTexts({
        {"Caption", "End Wizard", "结束向导"},
        {"HeaderCaption", "Thank you for use Wizard.", "感谢使用向导。"},
        {"HeaderComment", "One-Click to download billboards and albums.", "一键下载排行榜和专辑。"},
        {"End", "Wizard finish.\n\nPlease click <Finish> to start the program.",
         "向导完成。\n\n请点击<完成>开始使用。"},
    });
    lbEnd = pageText(this, "lbEnd");
    Body->addWidget(lbEnd, 1);
    // There is no "Next" here. From the end step, "Prev" leads back to the mode page and any other
    // result ends the wizard.
    btnPrev = AddPageButton("btnPrev", PagePrev);
    btnFinish = AddPageButton("btnFinish", PageFinish);
    btnFinish->setDefault(true);
    Translate();
}

void TfmEndWizard::Translate()
{
    TfmWizardPage::Translate();
    lbEnd->setText(Translator.GetText(QStringLiteral("End")));
}
