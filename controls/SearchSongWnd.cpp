/*
 * Builds the search box and keeps its three options in plain bool fields, while the searching and
 * marking are left to whoever sets OnSearchNext and OnMarkAll. Two local helpers make the entry
 * boxes and the option boxes, so that the members of each kind behave alike. A handler gets the
 * dialog itself and can read the entries and options from it. ShowSearch brings the box to the
 * front and then moves the focus to the title.
 */
#include "controls/SearchSongWnd.h"

#include "foundation/UltraGlobalRes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QComboBox *newEntryBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setCompleter(nullptr); // no auto-complete
    // Without this, Enter in the box would add the typed text to its drop-down list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->clear();
    return box;
}

// Makes an unchecked option whose clicks are written to store. The lambda keeps a reference, so
// store must live as long as the connection; the callers pass fields of the dialog that is also
// the parent. Only clicked is connected, so a setChecked from code changes the box and leaves the
// field as it was.
QCheckBox *newOption(QWidget *parent, const char *name, bool &store)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(false);
    QObject::connect(box, &QCheckBox::clicked, parent, [&store](bool checked) { store = checked; });
    return box;
}

} // namespace

TfmSearchSong::TfmSearchSong(QWidget *parent, TUltraLangDispatcher *dispatcher)
    : TUltraKeptDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Translator(QStringLiteral("fmSearchSong"), dispatcher ? dispatcher : GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmSearchSong"));
    Translator.AddTexts({
        {"Caption", "Search Songs", "查找歌曲"},
        {"Title", "Title", "歌名"},
        {"Artist", "Artist:", "歌手："},
        {"Album", "Album:", "专辑："},
        {"CaseSensitive", "Case Sensitive", "区分大小写"},
        {"MatchWord", "Match Word", "全字匹配"},
        {"SearchInverse", "Search Inverse", "反向查找"},
        {"SearchNext", "Search Next", "查找下一个"},
        {"MarkAll", "Mark All", "全部标记"},
        {"Close", "Close", "关闭"},
    });
    cbTitle = newEntryBox(this, "cbTitle");
    cbArtist = newEntryBox(this, "cbArtist");
    cbAlbum = newEntryBox(this, "cbAlbum");
    cbCaseSensitive = newOption(this, "cbCaseSensitive", CaseSensitive);
    cbMatchWord = newOption(this, "cbMatchWord", MatchWord);
    cbSearchInverse = newOption(this, "cbSearchInverse", SearchInverse);
    btnSearchNext = new QPushButton(this);
    btnSearchNext->setObjectName(QStringLiteral("btnSearchNext"));
    // Enter in an entry box therefore searches, and the dialog stays open for the next hit.
    btnSearchNext->setDefault(true);
    btnMarkAll = new QPushButton(this);
    btnMarkAll->setObjectName(QStringLiteral("btnMarkAll"));
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnSearchNext, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without a handler the click does nothing.
        if (OnSearchNext)
            OnSearchNext(this);
    });
    connect(btnMarkAll, &QPushButton::clicked, this, [this] {
        if (OnMarkAll)
            OnMarkAll(this);
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    tmFirstFocus = new QTimer(this);
    tmFirstFocus->setSingleShot(true);
    tmFirstFocus->setInterval(1);
    connect(tmFirstFocus, &QTimer::timeout, this, [this] { cbTitle->setFocus(); });

    auto *fields = new QGridLayout;
    const std::pair<const char *, QComboBox *> rows[] = {{"lbTitle", cbTitle}, {"lbArtist", cbArtist},
                                                         {"lbAlbum", cbAlbum}};
    int row = 0;
    // Puts each label in column 0 and its entry in column 1 of the same row; row moves on only
    // after the second addWidget, so the artist pair lands in row 1. The labels have no member
    // pointers and are found again by these object names.
    for (const auto &[name, box] : rows) {
        auto *label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setBuddy(box);
        fields->addWidget(label, row, 0);
        fields->addWidget(box, row++, 1);
    }
    auto *options = new QHBoxLayout;
    options->addWidget(cbCaseSensitive);
    options->addWidget(cbMatchWord);
    options->addWidget(cbSearchInverse);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnSearchNext);
    buttons->addWidget(btnMarkAll);
    buttons->addWidget(btnClose);
    buttons->addStretch();
    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(options);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    // Has to follow the loop above, since Translate looks up the labels made there.
    Translate();
}

TfmSearchSong::~TfmSearchSong()
{
    // A language change must not reach Translate once the widgets it writes to are being
    // destroyed.
    Translator.OnChangeLanguage = nullptr;
}

void TfmSearchSong::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    // The result of findChild is used unchecked, so these three names must stay the same as those
    // in the constructor's rows table.
    findChild<QLabel *>(QStringLiteral("lbTitle"))->setText(Translator.GetText(QStringLiteral("Title")));
    findChild<QLabel *>(QStringLiteral("lbArtist"))->setText(Translator.GetText(QStringLiteral("Artist")));
    findChild<QLabel *>(QStringLiteral("lbAlbum"))->setText(Translator.GetText(QStringLiteral("Album")));
    cbCaseSensitive->setText(Translator.GetText(QStringLiteral("CaseSensitive")));
    cbMatchWord->setText(Translator.GetText(QStringLiteral("MatchWord")));
    cbSearchInverse->setText(Translator.GetText(QStringLiteral("SearchInverse")));
    btnSearchNext->setText(Translator.GetText(QStringLiteral("SearchNext")));
    btnMarkAll->setText(Translator.GetText(QStringLiteral("MarkAll")));
    btnClose->setText(Translator.GetText(QStringLiteral("Close")));
}

bool TfmSearchSong::ShowSearch()
{
    show();
    raise();
    activateWindow();
    // Only this method starts the timer, so a plain show() leaves the focus alone. Calling
    // ShowSearch on a box already open raises it and puts the focus back into the title.
    tmFirstFocus->start();
    return true;
}

TfmSearchSong *CreateSearchSong(QWidget *owner)
{
    return KeptDialogInstance<TfmSearchSong>(owner);
}
