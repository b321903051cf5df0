/*
 * Exercises object trees that save themselves to a stream and load back: record bytes, child
 * order, key indexes, shared event handlers and ownership. The song and album classes below supply
 * the virtual functions that the base classes call for streaming, comparing and index keys. Most
 * load tests take the bytes from saved(), sometimes damage them, and read them with loaded() into
 * a fresh object, so whatever the new object holds came from the bytes or its defaults. Children
 * are created by class name during a load, so their classes must be registered before a test runs.
 */
#include "foundation/UltraObjects.h"
#include "foundation/UltraStream.h"
#include "support/StreamRecords.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using testing_support::readFile;

namespace {

// A persistent class of two record versions: version 2 added Rating.
class TTestSong : public TUltraItemObject
{
    ULTRA_CLASS(TTestSong)

public:
    explicit TTestSong(TUltraComponent *owner = nullptr) : TUltraItemObject(owner)
    {
        // These values replace the member initialisers, so a new song has Length -1 and Rating 2.5
        // rather than zeros. The qualified call states what holds in a constructor anyway: a
        // further derived override is not reached.
        TTestSong::ResetFields();
    }

    static constexpr qint32 RecordVersion = 2;
    qint32 WrittenVersion = RecordVersion; // lets a test write older records
    QString Title;
    qint32 Length = 0;
    double Rating = 0;

    // Reads in exactly the order SaveToStream writes. Resetting first means that a field the
    // record lacks ends at its default, not at its previous value. For a version outside 1 to 2
    // nothing of this class is read, and the inherited part is expected straight after the version
    // number.
    void LoadFromStream(TUltraStream &s) override
    {
        Clear();
        ResetFields();
        const qint32 version = s.ReadInteger();
        if (version >= 1 && version <= RecordVersion) {
            Title = s.ReadString();
            Length = s.ReadInteger();
            // A version 1 record goes straight from Length to the inherited part, so reading a
            // rating there would consume inherited bytes and put the rest out of step.
            if (version >= 2)
                Rating = s.ReadDouble();
        }
        TUltraItemObject::LoadFromStream(s);
    }
    // The version goes first because the reader decides by it which fields follow. With
    // WrittenVersion 1 the rating is left out entirely, not written as zero.
    void SaveToStream(TUltraStream &s) const override
    {
        s.WriteInteger(WrittenVersion);
        s.WriteString(Title);
        s.WriteInteger(Length);
        if (WrittenVersion >= 2)
            s.WriteDouble(Rating);
        TUltraItemObject::SaveToStream(s);
    }
    // The inherited state is copied for any source, the three song fields only when the source is
    // a song; otherwise they stay as they are. WrittenVersion is not copied.
    void Assign(const TUltraComponent &source) override
    {
        TUltraItemObject::Assign(source);
        if (const auto *other = dynamic_cast<const TTestSong *>(&source)) {
            Title = other->Title;
            Length = other->Length;
            Rating = other->Rating;
        }
    }

protected:
    // Shared by the constructor and LoadFromStream. None of the values is zero or empty, so a test
    // can tell a default from a zero that was read.
    void ResetFields() override
    {
        Title = QStringLiteral("untitled");
        Length = -1;
        Rating = 2.5;
    }
};

// Ordered by Length; a sorted container of these refuses equal lengths.
class TTestSortedSong : public TUltraLinkObject
{
    ULTRA_CLASS(TTestSortedSong)

public:
    using TUltraLinkObject::TUltraLinkObject;
    // Passes no owner. Objects made through the inherited constructors instead keep Length 0.
    explicit TTestSortedSong(qint32 length) : TUltraLinkObject(nullptr), Length(length) {}
    qint32 Length = 0;
    // Gives -1, 0 or 1, for example -1 for 10 against 20. Comparing instead of subtracting keeps
    // far apart lengths from overflowing. A null item or one of another class fails the cast and
    // is not comparable.
    int Compare(const TUltraLinkObject *item) const override
    {
        const auto *other = dynamic_cast<const TTestSortedSong *>(item);
        if (!other)
            return NotComparable;
        return Length < other->Length ? -1 : (Length > other->Length ? 1 : 0);
    }
};

// A module that indexes its children by title.
class TTestAlbum : public TUltraItemObject
{
    ULTRA_CLASS(TTestAlbum)

public:
    explicit TTestAlbum(TUltraComponent *owner = nullptr) : TUltraItemObject(owner) {}

protected:
    // The id is the child's address, which is what a lookup hands back, so tests compare results
    // with qintptr(child). The unchecked cast requires that the children indexed here are songs.
    void GetIndexKey(const TUltraLinkObject *child, quintptr &id, QString &text) const override
    {
        id = reinterpret_cast<quintptr>(child);
        text = static_cast<const TTestSong *>(child)->Title;
    }
};

// A module that indexes its children by length, shown as four digits.
class TTestNumberedAlbum : public TUltraItemObject
{
    ULTRA_CLASS(TTestNumberedAlbum)

public:
    explicit TTestNumberedAlbum(TUltraComponent *owner = nullptr) : TUltraItemObject(owner)
    {
        // The tests with TTestAlbum switch the index on themselves; here it is on from the start.
        // In the constructor body the overrides below are already in effect.
        SetIndexDisabled(false);
    }

protected:
    bool NumberedIndex() const override { return true; }
    // Returning false keeps the child out of the index while it stays in the list.
    bool GetIndexNumber(const TUltraLinkObject *child, quintptr &id, qint64 &number) const override
    {
        id = reinterpret_cast<quintptr>(child);
        number = static_cast<const TTestSong *>(child)->Length;
        return number != 0; // a song of no length has no key
    }
    // The digits are padded before the sign is added, so -5 becomes "0005" and then "-0005".
    // Padding does not shorten, so 12345 stays as it is. The numbers GetIndexNumber supplies come
    // from a 32-bit length, so negating them cannot overflow.
    QByteArray IndexNumberText(qint64 number) const override
    {
        const QByteArray digits = QByteArray::number(number < 0 ? -number : number).rightJustified(4, '0');
        return number < 0 ? "-" + digits : digits;
    }
};

// Never registered: stands for a class that another program version wrote.
class TTestUnknown : public TUltraItemObject
{
    // The class name goes into the parent's record, and a load then finds no class for it. The
    // Registry test registers the class briefly and removes it again.
    ULTRA_CLASS(TTestUnknown)

public:
    using TUltraItemObject::TUltraItemObject;
};

// Lets loads create these classes by name. TTestSortedSong is left out because no test here loads
// one.
ULTRA_REGISTER_CLASS(TTestSong)
ULTRA_REGISTER_CLASS(TTestAlbum)
ULTRA_REGISTER_CLASS(TTestNumberedAlbum)

TTestSong *song(TUltraComponent *owner, const char *title, qint32 length, double rating = 1)
{
    // The owner frees the song if nobody deletes it earlier. With a null owner the caller must
    // take it over.
    auto *s = new TTestSong(owner);
    s->Title = QString::fromUtf8(title);
    s->Length = length;
    s->Rating = rating;
    return s;
}

using testing_support::loaded;
using testing_support::saved;

// A library of two albums with songs, some at the top level.
std::unique_ptr<TUltraItemObject> makeTree()
{
    // The root gets three direct children: an album of two songs, an empty album, and a song at
    // index 2. Tests rely on that count and that position.
    auto root = std::make_unique<TUltraItemObject>();
    auto *a = new TTestAlbum(root.get());
    root->Add(a);
    a->Add(song(a, "晴天", 269000, 4.5));
    a->Add(song(a, "Yesterday", 125000));
    auto *b = new TTestAlbum(root.get());
    root->Add(b);
    root->Add(song(root.get(), "Single", 200000));
    return root;
}

// Compares two trees recursively, child by child. An ASSERT returns only from the current call, so
// a mismatch ends its own branch while the siblings are still compared. The counts must be checked
// first, since the loop uses one count to index both lists.
void expectSameTree(const TUltraLinkObject &a, const TUltraLinkObject &b)
{
    ASSERT_EQ(a.Count(), b.Count());
    EXPECT_STREQ(a.ClassName(), b.ClassName());
    EXPECT_EQ(a.ID, b.ID);
    EXPECT_EQ(a.LastID, b.LastID);
    if (const auto *sa = dynamic_cast<const TTestSong *>(&a)) {
        const auto *sb = dynamic_cast<const TTestSong *>(&b);
        ASSERT_TRUE(sb);
        EXPECT_EQ(sa->Title, sb->Title);
        EXPECT_EQ(sa->Length, sb->Length);
        EXPECT_EQ(sa->Rating, sb->Rating);
    }
    for (int i = 0; i < a.Count(); ++i)
        expectSameTree(*a.Items(i), *b.Items(i));
}

} // namespace

// The record is six little-endian 32-bit values: ID 5 comes second, LastID 7 third and the child
// count 0 fourth. The last one is 1 here, with the index disabled, and 0 for the parent below,
// whose index is enabled.
TEST(UltraObjects, BareItemRecordIsTwentyFourBytes)
{
    TUltraItemObject item;
    item.ID = 5;
    item.LastID = 7;
    EXPECT_EQ(saved(item).toHex(), "01000000" "05000000" "07000000" "00000000" "01000000" "01000000");
    // With the index enabled the flag is 1; the record of a child carries its class name.
    TUltraItemObject parent;
    parent.SetIndexDisabled(false);
    parent.Add(new TUltraItemObject(&parent));
    // The child sits between the parent's count and the parent's last two values. Its name is
    // preceded by the length 0x10, the 16 letters of TUltraItemObject, and its ID 1 equals the
    // parent's LastID.
    EXPECT_EQ(saved(parent).toHex(),
              QByteArray("01000000" "00000000" "01000000" "01000000"
                         "10000000") + QByteArray("TUltraItemObject").toHex() +
                  "01000000" "01000000" "00000000" "00000000" "01000000" "01000000"
                  "01000000" "00000000");
}

TEST(UltraObjects, TreeRoundTripThroughAFile)
{
    QTemporaryDir dir;
    // The folder "lib" does not exist yet, so the save has to create it.
    const QString path = dir.filePath("lib/tree.dat");
    const auto tree = makeTree();
    ASSERT_TRUE(tree->SaveToFile(path));

    TUltraItemObject back;
    ASSERT_TRUE(back.LoadFromFile(path));
    expectSameTree(*tree, back);
    // Loaded children must point to the object that loaded them, not to the tree they were saved
    // from.
    EXPECT_EQ(back.ItemAs<TTestSong>(2)->Parent(), &back);

    // Saving again gives the same bytes.
    EXPECT_EQ(saved(back), readFile(path));
    // A load that finds no file leaves the object alone: its three children are still there.
    EXPECT_FALSE(back.LoadFromFile(dir.filePath("missing.dat")));
    EXPECT_EQ(back.Count(), 3);
}

TEST(UltraObjects, OlderAndNewerRecordVersions)
{
    auto old = std::unique_ptr<TTestSong>(song(nullptr, "Old", 1000, 5));
    // The rating 5 is therefore never written, and the reader must show its own default 2.5
    // instead.
    old->WrittenVersion = 1;
    TTestSong back;
    loaded(back, saved(*old));
    EXPECT_EQ(back.Title, QStringLiteral("Old"));
    EXPECT_EQ(back.Length, 1000);
    EXPECT_EQ(back.Rating, 2.5); // default: version 1 has no rating

    // A version this reader does not know reads none of the class's fields.
    TUltraItemObject plain;
    plain.ID = 9;
    TTestSong future;
    future.Title = QStringLiteral("kept?");
    // The bytes 07000000 are version 7, followed directly by a plain item's record. Getting ID 9
    // shows that the inherited part was read from the right place, and "untitled" that the earlier
    // title did not survive.
    loaded(future, QByteArray::fromHex("07000000") + saved(plain));
    EXPECT_EQ(future.Title, QStringLiteral("untitled"));
    EXPECT_EQ(future.Length, -1);
    EXPECT_EQ(future.ID, 9);
}

TEST(UltraObjects, SortedAndUnsortedPlacement)
{
    TUltraLinkObject sorted;
    for (qint32 length : {30, 10, 20})
        sorted.Add(new TTestSortedSong(length));
    ASSERT_EQ(sorted.Count(), 3);
    const qint32 lengths[] = {10, 20, 30};
    // IDs follow the order of adding, not the position: 30 got 1, 10 got 2 and 20 got 3, which
    // reads 2, 3, 1 once sorted by length.
    const qint32 ids[] = {2, 3, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sorted.ItemAs<TTestSortedSong>(i)->Length, lengths[i]);
        EXPECT_EQ(sorted.Items(i)->ID, ids[i]);
    }
    // An equal child is found, not added; the item stays with its caller.
    auto duplicate = std::make_unique<TTestSortedSong>(20);
    EXPECT_EQ(sorted.Add(duplicate.get()), 1);
    EXPECT_EQ(sorted.Count(), 3);
    EXPECT_EQ(duplicate->ID, 0);
    // Items go between, before and after the others.
    for (qint32 length : {25, 5, 40, 15})
        sorted.Add(new TTestSortedSong(length));
    std::vector<qint32> order;
    for (int i = 0; i < sorted.Count(); ++i)
        order.push_back(sorted.ItemAs<TTestSortedSong>(i)->Length);
    EXPECT_EQ(order, (std::vector<qint32>{5, 10, 15, 20, 25, 30, 40}));
    // The search goes by Compare, not by address. The duplicate is not in the list, but the child
    // of length 20 at index 3 equals it.
    EXPECT_EQ(sorted.FindIndex(duplicate.get()), 3);

    TUltraItemObject unsorted;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(unsorted.Add(new TUltraItemObject(&unsorted)), i);
    EXPECT_EQ(unsorted.Items(2)->ID, 3);
    // Clear also restarts the numbering: the next child gets ID 1, not 4.
    unsorted.Clear();
    unsorted.Add(new TUltraItemObject(&unsorted));
    EXPECT_EQ(unsorted.Items(0)->ID, 1);

    // Moving and the events that report changes.
    std::vector<int> deleted;
    // The list holds one child here and three after the next two adds, with IDs 1, 2, 3.
    // MoveToFirst(2) gives 3, 1, 2 and MoveToLast(0) gives 1, 2, 3 again. A move to the place a
    // child already has, or from an index out of range, returns false.
    unsorted.SetOnDelete([&](TUltraLinkObject *, int index) { deleted.push_back(index); });
    unsorted.Add(new TUltraItemObject(&unsorted));
    unsorted.Add(new TUltraItemObject(&unsorted));
    EXPECT_TRUE(unsorted.MoveToFirst(2));
    EXPECT_EQ(unsorted.Items(0)->ID, 3);
    EXPECT_FALSE(unsorted.MoveToFirst(0));
    EXPECT_TRUE(unsorted.MoveToLast(0));
    EXPECT_FALSE(unsorted.MoveToLast(2));
    EXPECT_FALSE(unsorted.MoveToLast(7));
    // Index 7 does not exist, so nothing is deleted and no event fires. Delete(1) reports 1, then
    // Clear removes the remaining two from the back and reports 1 and 0.
    unsorted.Delete(7);
    unsorted.Delete(1);
    unsorted.Clear();
    EXPECT_EQ(deleted, (std::vector<int>{1, 1, 0}));
}

TEST(UltraObjects, SortNeverLeavesTheListWhateverTheComparison)
{
    // Children that answer "not comparable" get no defined place, but the
    // sort must stay inside the list.
    TUltraLinkObject list;
    // With sorting off, Add does not refuse equal lengths, which occur here, and the order is left
    // to the explicit Sort.
    list.SetSorted(false);
    for (int i = 0; i < 50; ++i) {
        if (i % 3 == 0)
            list.Add(new TUltraItemObject(&list));
        else
            list.Add(new TTestSortedSong((i * 37) % 11));
    }
    list.Sort();
    EXPECT_EQ(list.Count(), 50);

    TUltraLinkObject numbers;
    numbers.SetSorted(false);
    // The lengths run 0, 41, 82, 22 and so on. 200 children share at most 101 different values, so
    // equal neighbours are certain and the check below must allow them.
    for (int i = 0; i < 200; ++i)
        numbers.Add(new TTestSortedSong((i * 7919) % 101));
    numbers.Sort();
    for (int i = 1; i < numbers.Count(); ++i)
        EXPECT_LE(numbers.ItemAs<TTestSortedSong>(i - 1)->Length, numbers.ItemAs<TTestSortedSong>(i)->Length);
}

TEST(UltraObjects, ModuleIndexFollowsItsChildren)
{
    TTestAlbum album;
    album.SetIndexDisabled(false);
    TTestSong *a = song(&album, "Alpha", 1);
    TTestSong *b = song(&album, "beta", 2);
    album.Add(a);
    // Puts b in front of a, so the test looks up a's position with IndexOf, and b is at index 0
    // once a has gone.
    album.Insert(0, b);
    EXPECT_EQ(album.FindByIndexText(QStringLiteral("ALPHA")), qintptr(a));
    EXPECT_EQ(album.FindByIndexText(QStringLiteral("Beta")), qintptr(b));

    // Extract removes the child from the list and the index but does not free it, hence the delete
    // below. Delete(0) does both for b.
    album.Extract(album.IndexOf(a));
    EXPECT_EQ(album.FindByIndexText(QStringLiteral("alpha")), -1);
    delete a;
    album.Delete(0);
    EXPECT_EQ(album.FindByIndexText(QStringLiteral("beta")), -1);

    album.Add(song(&album, "Gamma", 3));
    TTestAlbum back;
    loaded(back, saved(album));
    // A new album starts with its index disabled, so the enabled state came from the record. The
    // entry must hold the address of the new child, not of the one that was saved.
    EXPECT_FALSE(back.IndexDisabled());
    EXPECT_EQ(back.FindByIndexText(QStringLiteral("gamma")), qintptr(back.Items(0)));

    back.SetIndexDisabled(true);
    EXPECT_EQ(back.FindByIndexText(QStringLiteral("gamma")), -1);
}

TEST(UltraObjects, Registry)
{
    auto &registry = TUltraClassManager::Instance();
    const int before = registry.ClassCount();
    // The macro above already registered the class, so a second attempt returns false and leaves
    // the count alone. Lookups by name ignore case.
    EXPECT_FALSE(RegisterUltraClass<TTestSong>());
    EXPECT_EQ(registry.ClassCount(), before);
    EXPECT_NE(FindUltraClass(u"ttestsong"), nullptr);
    EXPECT_NE(FindUltraClass(u"TULTRAITEMOBJECT"), nullptr);
    EXPECT_EQ(FindUltraClass(u"TTestUnknown"), nullptr);

    EXPECT_TRUE(RegisterUltraClass<TTestUnknown>());
    TUltraItemObject holder;
    // The new object has the holder as its parent but is not in the holder's list, and the test
    // frees it itself.
    std::unique_ptr<TUltraLinkObject> made(holder.CreateItemByClassName(u"TTestUnknown"));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->ClassName(), "TTestUnknown");
    EXPECT_EQ(made->Parent(), &holder);
    made.reset();
    // The registry is shared by the whole process. If the class stayed in it, the tests that need
    // an unknown class would load it normally.
    registry.UnregisterClass("TTestUnknown");
    EXPECT_EQ(FindUltraClass(u"TTestUnknown"), nullptr);
}

TEST(UltraObjects, UnknownClassesEndTheLoadCleanly)
{
    TUltraItemObject root;
    root.Add(song(&root, "first", 1));
    root.Add(new TTestUnknown(&root));
    root.Add(song(&root, "third", 3));
    const QByteArray bytes = saved(root);

    TUltraItemObject back;
    // The load stops at the second child because its class cannot be created. The third is lost
    // although its class is known.
    loaded(back, bytes);
    ASSERT_EQ(back.Count(), 1); // what was read stays
    EXPECT_EQ(back.ItemAs<TTestSong>(0)->Title, QStringLiteral("first"));

    // Nothing after the unknown record is read out of step into objects.
    TUltraItemObject outer;
    auto *inner = new TUltraItemObject(&outer);
    outer.Add(inner);
    inner->Add(new TTestUnknown(inner));
    outer.Add(song(&outer, "after", 2));
    TUltraItemObject outerBack;
    loaded(outerBack, saved(outer));
    // The inner object was created before its unknown child ended the load, so it stays, empty.
    // The song after it is not read.
    EXPECT_EQ(outerBack.Count(), 1);
    EXPECT_EQ(outerBack.ItemAs<TUltraItemObject>(0)->Count(), 0);
}

TEST(UltraObjects, CorruptAndTruncatedFilesLoadWithoutHarm)
{
    const QByteArray bytes = saved(*makeTree());
    // Cut at every offset.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        TUltraItemObject back;
        // The last round, with cut equal to the size, loads the whole tree. The shorter ones may
        // keep fewer children but never more than its three.
        loaded(back, bytes.left(cut));
        EXPECT_LE(back.Count(), 3);
    }
    // Every byte flipped in turn.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        QByteArray broken = bytes;
        // XOR with a non-zero value changes every byte it meets, for example 0x01 to 0xA4. There
        // is no expectation on the result; the load only has to return.
        broken[i] = static_cast<char>(broken[i] ^ 0xA5);
        TUltraItemObject back;
        loaded(back, broken);
    }
    // A count far beyond the data.
    TUltraItemObject huge;
    // The fourth value is the child count, here 0x7FFFFFFF or 2147483647, with no bytes after it.
    // The load must not trust it for a size or a loop.
    loaded(huge, QByteArray::fromHex("01000000" "00000000" "00000000" "ffffff7f"));
    EXPECT_EQ(huge.Count(), 0);
    // Records nested deeper than any real file stop, without exhausting the stack.
    QByteArray deep;
    // One level is 36 bytes: four values ending in a child count of 1, the name length 16 and the
    // 16 letters of the class name. The next level serves as that child's record, so 5000 levels
    // make a chain of single children.
    const QByteArray level = QByteArray::fromHex("01000000000000000000000001000000") +
                             QByteArray::fromHex("10000000") + "TUltraLinkObject";
    for (int i = 0; i < 5000; ++i)
        deep += level;
    TUltraLinkObject nested;
    loaded(nested, deep);
    const TUltraLinkObject *node = &nested;
    int depth = 0;
    while (node->Count() > 0) {
        node = node->Items(0);
        ++depth;
    }
    EXPECT_LE(depth, TUltraStream::MaxNesting);
}

TEST(UltraObjects, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tree.dat");
    const auto tree = makeTree();
    ASSERT_TRUE(tree->SaveToFile(path));
    const QByteArray before = readFile(path);

    TUltraItemObject big;
    for (int i = 0; i < 5000; ++i)
        big.Add(song(&big, "a long enough title to fill the disk", i));
    {
        // The limit lies 100 bytes above the old file's size, while 5000 titles of 36 characters
        // need far more, so the write fails part way. The inner braces lift the limit before the
        // file is read again.
        testing_support::FileSizeLimit limit(before.size() + 100);
        EXPECT_FALSE(big.SaveToFile(path));
    }
    EXPECT_EQ(readFile(path), before);
    // The limit is gone by now, so these two saves fail because of the name alone: an empty path,
    // and a file name with nothing before its extension.
    EXPECT_FALSE(big.SaveToFile(QString()));
    EXPECT_FALSE(big.SaveToFile(dir.filePath(".dat")));
}

TEST(UltraObjects, CheckedLoadsTellAWholeRecordFromADamagedOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tree.dat");
    const QByteArray bytes = saved(*makeTree());

    TUltraItemObject untouched;
    untouched.ID = 5;
    // A missing file is reported apart from a damaged one. The attempt neither changes the object
    // nor creates the file.
    EXPECT_EQ(untouched.LoadFromFileChecked(dir.filePath("missing.dat")), ulrMissing);
    EXPECT_EQ(untouched.ID, 5);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.dat")));

    struct Case {
        const char *name;
        QByteArray bytes;
        TUltraLoadResult result;
    };
    QByteArray unknown = bytes;
    // The new name is as long as the old one, ten letters, so the stored lengths still fit and
    // only the class lookup fails.
    unknown.replace("TTestAlbum", "TTestAlbuX");
    // A single byte too few or too many already counts as damaged, even though the tree before it
    // may be readable.
    const Case cases[] = {
        {"whole", bytes, ulrLoaded},
        {"cut short", bytes.left(bytes.size() - 1), ulrDamaged},
        {"empty", QByteArray(), ulrDamaged},
        {"bytes after the record", bytes + "x", ulrDamaged},
        {"unknown class", unknown, ulrDamaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing_support::writeFile(path, c.bytes));
        TUltraItemObject back;
        EXPECT_EQ(back.LoadFromFileChecked(path), c.result);
    }
}

TEST(UltraObjects, IndexEntriesNeverOutliveTheirChildren)
{
    TTestAlbum album;
    album.SetIndexDisabled(false);
    TTestSong *a = song(&album, "Alpha", 1);
    TTestSong *twin = song(&album, "alpha", 2);
    album.Add(a);
    album.Add(twin); // the first of a key keeps it
    EXPECT_EQ(album.FindByIndexText("ALPHA"), qintptr(a));
    EXPECT_EQ(album.TextIndex().Count(), 1);
    // Both titles are the same key because case is ignored; the entry keeps the spelling of the
    // child that came first.
    EXPECT_EQ(album.TextIndex().GetTextItem(0)->Text(), QStringLiteral("Alpha"));

    // A child renamed after it was indexed still takes its entry along.
    a->Title = QStringLiteral("Renamed");
    // GetIndexKey now gives "Renamed" while the entry still reads "Alpha". Removal by the current
    // title would miss it and leave the address of a freed child behind. The twin does not move up
    // into the free key, so the lookup finds nothing.
    album.Delete(album.IndexOf(a));
    EXPECT_EQ(album.FindByIndexText("alpha"), -1);
    EXPECT_EQ(album.TextIndex().Count(), 0);
    album.Delete(album.IndexOf(twin));

    // Loaded children are indexed once, the first of a key keeping it.
    album.Add(song(&album, "b", 1));
    album.Add(song(&album, "a", 2));
    TTestAlbum back;
    ASSERT_TRUE(loaded(back, saved(album)));
    // The list keeps the order of adding, so "a" is at index 1 although it sorts before "b".
    EXPECT_EQ(back.FindByIndexText("A"), qintptr(back.Items(1)));
    EXPECT_EQ(back.TextIndex().Count(), 2);
    back.SetIndexDisabled(true);
    EXPECT_EQ(back.TextIndex().Count(), 0);
}

TEST(UltraObjects, NumberedIndexFollowsItsChildrenAndShowsTexts)
{
    TTestNumberedAlbum album;
    // A model of what the index should hold, from number to child. Its emplace leaves an existing
    // entry alone, just as the index does.
    std::map<qint64, const TUltraLinkObject *> expected;
    const auto add = [&](qint32 length) {
        TTestSong *s = song(&album, "s", length);
        album.Add(s);
        if (length != 0)
            expected.emplace(length, s); // the first of a number keeps it
        return s;
    };
    // Searches by child instead of by number, because a child's number may no longer be the one it
    // was entered under. Erasing invalidates the iterator, so the function returns at once.
    const auto take = [&](const TUltraLinkObject *child) {
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (it->second == child) {
                expected.erase(it);
                return;
            }
    };
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    TTestSong *twin = nullptr;
    // The steps build on each other and must run in this order: later ones look up children by
    // numbers that earlier ones entered.
    const Step steps[] = {
        {"adds", [&] { add(7); add(-3); add(12345); add(0); }},
        {"a second child of a number is not indexed", [&] { twin = add(7); }},
        {"insert", [&] {
             TTestSong *s = song(&album, "s", 40);
             album.Insert(0, s);
             expected.emplace(40, s);
         }},
        {"delete", [&] {
             const int index = album.IndexOf(expected.at(-3));
             take(album.Items(index));
             album.Delete(index);
         }},
        {"extract", [&] {
             const TUltraLinkObject *first = expected.at(7);
             take(first);
             album.Extract(album.IndexOf(first));
             delete first;
         }},
        {"the number changes through SetItem", [&] {
             // SetItem copies the value into the existing child, so the same address moves from
             // key 40 to key 8.
             TTestSong value;
             value.Length = 8;
             const TUltraLinkObject *child = expected.at(40);
             take(child);
             album.SetItem(album.IndexOf(child), &value);
             expected.emplace(8, child);
         }},
        {"a child whose number changed unnoticed still takes its entry along", [&] {
             // The index still has this child under 12345 when it is deleted. Afterwards neither
             // 12345 nor 99 may be found.
             auto *child = static_cast<TTestSong *>(const_cast<TUltraLinkObject *>(expected.at(12345)));
             take(child);
             child->Length = 99;
             album.Delete(album.IndexOf(child));
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (const qint64 number : {-3, 0, 7, 8, 40, 99, 12345})
            EXPECT_EQ(album.FindByIndexNumber(number),
                      expected.count(number) ? qintptr(expected.at(number)) : -1) << number;
    }
    // The twin was never indexed, and its first is gone.
    EXPECT_EQ(album.FindByIndexNumber(7), -1);
    EXPECT_NE(album.IndexOf(twin), -1);

    // A loaded list is indexed in list order: the first of a number keeps it.
    add(-5);
    // The album now holds the lengths 8, 0, 7 and -5. Its twin had no entry because 7 was taken
    // when it arrived, but in the fresh list it is the only 7 and gets one. The child of length 0
    // gets none, so four children show three texts.
    TTestNumberedAlbum back;
    ASSERT_TRUE(loaded(back, saved(album)));
    const TUltraLinkTextIndex &texts = back.TextIndex();
    QStringList shown;
    for (int i = 0; i < texts.Count(); ++i)
        shown << texts.GetTextItem(i)->Text();
    EXPECT_EQ(shown, QStringList({"-0005", "0007", "0008"}));
    // Only the exact text that IndexNumberText produces finds a child. "8", "00008" and "+0008"
    // mean the same number but miss, and the twenty nines do not fit in 64 bits. Positions taken
    // from album hold for back, since loading keeps the list order.
    const struct {
        const char *key;
        int childIndex; // -1: none
    } keys[] = {{"0008", album.IndexOf(expected.at(8))}, {"0007", album.IndexOf(twin)},
                {"-0005", album.Count() - 1}, {"8", -1}, {"00008", -1}, {"+0008", -1}, {"-", -1},
                {"", -1}, {"0x08", -1}, {"99999999999999999999", -1}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(back.FindByIndexText(QString::fromLatin1(k.key)),
                  k.childIndex < 0 ? -1 : qintptr(back.Items(k.childIndex)));
    }
}

TEST(UltraObjects, ATextKeyChangedThroughSetItemIsFoundUnderItsNewText)
{
    TTestAlbum album;
    album.SetIndexDisabled(false);
    TTestSong *a = song(&album, "Alpha", 1);
    album.Add(a);
    TTestSong value;
    value.Title = QStringLiteral("Omega");
    // The child keeps its address and only its contents change, so the new title must lead to the
    // same pointer while the old one leads nowhere.
    album.SetItem(0, &value);
    EXPECT_EQ(album.FindByIndexText("alpha"), -1);
    EXPECT_EQ(album.FindByIndexText("OMEGA"), qintptr(a));
}

TEST(UltraObjects, ChildrenShareTheEventsOfTheirList)
{
    TUltraItemObject list;
    int added = 0;
    list.SetOnAdd([&](TUltraLinkObject *, TUltraLinkObject *) { ++added; });
    auto *child = new TUltraItemObject(&list);
    list.Add(child);
    EXPECT_EQ(added, 1);
    ASSERT_TRUE(child->OnAdd());
    child->Add(new TUltraItemObject(child)); // the inherited handler fires
    EXPECT_EQ(added, 2);
    // Unbinding on the list does not reach the child, which holds its own copy of the handler. The
    // next add to the list itself therefore counts nothing.
    list.SetOnAdd(nullptr);
    EXPECT_FALSE(list.OnAdd());
    EXPECT_TRUE(child->OnAdd()); // a copy stays bound
    list.Add(new TUltraItemObject(&list));
    EXPECT_EQ(added, 2);

    // Binding on one child leaves its siblings and its list as they were.
    TUltraItemObject other;
    other.SetOnAdd([&](TUltraLinkObject *, TUltraLinkObject *) { added += 10; });
    auto *first = new TUltraItemObject(&other);
    auto *second = new TUltraItemObject(&other);
    other.Add(first);
    other.Add(second);
    // The two adds bring 10 each on top of the 2 from before.
    EXPECT_EQ(added, 22);
    int own = 0;
    first->SetOnAdd([&](TUltraLinkObject *, TUltraLinkObject *) { ++own; });
    // Runs only the handler bound to this child, so own becomes 1. The next two adds still use the
    // shared one and take added from 22 to 42.
    first->Add(new TUltraItemObject(first));
    second->Add(new TUltraItemObject(second));
    other.Add(new TUltraItemObject(&other));
    EXPECT_EQ(own, 1);
    EXPECT_EQ(added, 42);
}

TEST(UltraObjects, AnOwnerFreesWhatItStillOwnsLastFirst)
{
    std::vector<int> freed;
    // Writes its number to the log when destroyed, which makes the order of freeing visible. The
    // log is declared outside the block so that it outlives both owners.
    struct Tracked : TUltraComponent {
        Tracked(TUltraComponent *owner, int n, std::vector<int> *log) : TUltraComponent(owner), N(n), Log(log) {}
        ~Tracked() override { Log->push_back(N); }
        int N;
        std::vector<int> *Log;
    };
    {
        TUltraComponent owner;
        std::vector<Tracked *> made;
        for (int i = 0; i < 200; ++i)
            made.push_back(new Tracked(&owner, i, &freed));
        // Many leave from the middle; one moves to another owner.
        for (int i = 10; i < 150; ++i)
            delete made[size_t(i)];
        TUltraComponent other;
        made[5]->SetOwner(&other);
        // Drops the 140 entries logged by the deletes above, so only what the owners free is
        // compared.
        freed.clear();
    }
    // The other owner goes first (declared last), then the first frees the
    // rest, last first.
    std::vector<int> expected{5};
    for (int i = 199; i >= 150; --i)
        expected.push_back(i);
    for (int i = 9; i >= 0; --i)
        if (i != 5)
            expected.push_back(i);
    EXPECT_EQ(freed, expected);
}
