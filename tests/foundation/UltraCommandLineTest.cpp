// The parsed command line: how items become parameters, and the joined text
// a second start hands over.

#include "foundation/UltraCommandLine.h"

#include <gtest/gtest.h>

namespace {

// A parameter reduced to plain values, so that whole command lines can be compared with == and
// written as literals in the case tables.
struct ParamShape
{
    QString name;
    QStringList values;
    bool operator==(const ParamShape &) const = default;
};

std::vector<ParamShape> shape(const TUltraCommandLine &line)
{
    std::vector<ParamShape> params;
    for (int i = 0; i < line.Count(); ++i)
        params.push_back({line.Param(i)->Name, line.Param(i)->Values});
    return params;
}

// GoogleTest finds this through the argument's namespace and prints a failed case readably, such
// as SearchKey[a|b], instead of as raw bytes.
std::ostream &operator<<(std::ostream &out, const ParamShape &p)
{
    return out << p.name.toStdString() << "[" << p.values.join(u'|').toStdString() << "]";
}

// The separator between items in the joined text. Shorter runs of the sign belong to the item.
const QString S = QStringLiteral("@@@@");

} // namespace

TEST(UltraCommandLine, BuildParamsOpensAParameterAtEachDashAndAtAFirstPlainItem)
{
    // A dash opens a parameter and is dropped from its name, and the plain items after it become
    // its values. A plain item with no parameter open becomes a name itself, so "first", "second"
    // gives first with one value. Empty items vanish, a lone dash opens a parameter with an empty
    // name, and a repeated name stays a second parameter.
    const struct {
        QStringList items;
        std::vector<ParamShape> params;
    } cases[] = {
        {{}, {}},
        {{"-SearchKey", "a", "b"}, {{"SearchKey", {"a", "b"}}}},
        {{"/music/x.melv"}, {{"/music/x.melv", {}}}},
        {{"-s", "/music/x.melv"}, {{"s", {"/music/x.melv"}}}},
        {{"first", "second", "-next", "v"}, {{"first", {"second"}}, {"next", {"v"}}}},
        {{"", "-a", "", "x", "-a"}, {{"a", {"x"}}, {"a", {}}}},
        {{"-", "x"}, {{"", {"x"}}}},
        {{"kavo://ZMSD/?a b/"}, {{"kavo://ZMSD/?a b/", {}}}},
    };
    for (const auto &c : cases) {
        TUltraCommandLine line;
        line.BuildParams(c.items);
        EXPECT_EQ(shape(line), c.params) << c.items.join(u' ').toStdString();
    }
}

TEST(UltraCommandLine, ParseParamStrSkipsTheProgramAndEmptyArgumentsAndStartsOver)
{
    TUltraCommandLine line;
    line.ParseParamStr({"kavo", "-SearchKey", "", "周杰伦"});
    EXPECT_EQ(shape(line), (std::vector<ParamShape>{{"SearchKey", {"周杰伦"}}}));
    // The same object is parsed again: the program name alone must leave no parameters, so those
    // of the first call have to be gone.
    line.ParseParamStr({"kavo"});
    EXPECT_EQ(line.Count(), 0);
}

TEST(UltraCommandLine, JoinTextAndParseTextRoundTrip)
{
    // Names are joined with a dash in front and values with a blank, so the two can be told apart
    // again. A name that came in without a dash gains one: "a.melv" is joined as "-a.melv". The
    // three signs inside "a@@@b" are too few to split it.
    const struct {
        QStringList items;
        QString joined;
    } cases[] = {
        {{"-SearchKey", "周杰伦", "晴天"}, "-SearchKey" + S + " 周杰伦" + S + " 晴天"},
        {{"-s"}, "-s"},
        {{"a.melv", "-s", "-x", "1"}, "-a.melv" + S + "-s" + S + "-x" + S + " 1"},
        {{"-k", "a@@@b"}, "-k" + S + " a@@@b"},
    };
    for (const auto &c : cases) {
        TUltraCommandLine line;
        line.BuildParams(c.items);
        EXPECT_EQ(line.JoinText(), c.joined);
        TUltraCommandLine back;
        back.ParseText(c.joined);
        // Asserted, because the loop below indexes both lines with one count.
        ASSERT_EQ(back.Count(), line.Count()) << c.joined.toStdString();
        for (int i = 0; i < line.Count(); ++i) {
            EXPECT_EQ(back.Param(i)->Name, line.Param(i)->Name);
            // Every value comes back with the blank that marks it as a value.
            QStringList blanked;
            for (const QString &v : line.Param(i)->Values)
                blanked.append(u' ' + v);
            EXPECT_EQ(back.Param(i)->Values, blanked);
        }
    }
}

TEST(UltraCommandLine, ParseTextDropsEmptyItems)
{
    // The text is split from the left. In "-a@@@@@ x" the first four signs form the separator and
    // the fifth stays at the head of the next item. Separators at either end or side by side yield
    // no empty items.
    const struct {
        QString text;
        QStringList items;
    } cases[] = {
        {"", {}},
        {S, {}},
        {S + "-a" + S + S + " x" + S, {"-a", " x"}},
        {"-a@@@@@ x", {"-a", "@ x"}},
        {"plain", {"plain"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraCommandLine::SplitText(c.text), c.items) << c.text.toStdString();
    TUltraCommandLine line;
    line.ParseText(S + "-SearchKey" + S + S + " a");
    EXPECT_EQ(shape(line), (std::vector<ParamShape>{{"SearchKey", {" a"}}}));
}

TEST(UltraCommandLine, FindParamIgnoresAsciiCaseOnlyAndTakesTheFirst)
{
    TUltraCommandLine line;
    // The same name in two spellings checks that the earlier parameter wins, and the umlaut checks
    // that folding stops at the ASCII letters. A mere beginning of a name, such as "Search", finds
    // nothing.
    line.BuildParams({"-searchkey", "one", "-SEARCHKEY", "two", "-Ä"});
    // This has to be fatal, since the next line dereferences the result.
    ASSERT_NE(line.FindParam(u"SearchKey"), nullptr);
    EXPECT_EQ(line.FindParam(u"SearchKey")->Values, QStringList{"one"});
    EXPECT_EQ(line.FindParam(u"ä"), nullptr) << "only a..z fold";
    EXPECT_NE(line.FindParam(u"Ä"), nullptr);
    EXPECT_EQ(line.FindParam(u"Search"), nullptr);
}
