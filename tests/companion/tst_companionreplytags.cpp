#include "companion/CompanionReplyTags.h"
#include "core/TextTrimming.h"

#include <QTest>
#include <cmath>

using namespace olto;
using Tags = CompanionReplyTags;

namespace {
QString number(double value)
{
    if (std::isinf(value))
        return QStringLiteral("inf");
    return QString::number(value, 'g', 17);
}

QString optionalText(const std::optional<QString> &text)
{
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("-");
}

QString optionalScreen(const std::optional<qint64> &screen)
{
    return screen ? QString::number(*screen) : QStringLiteral("-");
}

// One line per tag, so a table row reads like the reply it checks.
QString describe(const RawPointingTag &tag)
{
    const QString point = tag.coordinate ? number(tag.coordinate->x) + QLatin1Char(',') + number(tag.coordinate->y)
                                         : QStringLiteral("-");
    return point + QLatin1Char(' ') + optionalText(tag.elementLabel) + QLatin1Char(' ') + optionalScreen(tag.screenNumber);
}

QString describe(const RawAnnotationTag &tag)
{
    QString kind = std::visit(
        [](const auto &k) -> QString {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, RawAnnotationTag::Box>)
                return QStringLiteral("box %1,%2 %3x%4").arg(number(k.x), number(k.y), number(k.width), number(k.height));
            else if constexpr (std::is_same_v<K, RawAnnotationTag::Oval>)
                return QStringLiteral("oval %1,%2 r%3").arg(number(k.centerX), number(k.centerY), number(k.radius));
            else if constexpr (std::is_same_v<K, RawAnnotationTag::Arrow>) {
                const QString start = k.startX && k.startY ? number(*k.startX) + QLatin1Char(',') + number(*k.startY)
                                                           : QStringLiteral("-");
                return QStringLiteral("arrow %1>%2,%3").arg(start, number(k.endX), number(k.endY));
            } else {
                QStringList points;
                for (const PixelPoint &p : k.points)
                    points << number(p.x) + QLatin1Char(',') + number(p.y);
                return QStringLiteral("path ") + points.join(QLatin1Char(' '));
            }
        },
        tag.kind);
    return kind + QLatin1Char(' ') + optionalText(tag.label) + QLatin1Char(' ') + optionalScreen(tag.screenNumber);
}

template<typename Tag>
QStringList describeAll(const QList<Tag> &tags)
{
    QStringList lines;
    for (const Tag &tag : tags)
        lines << describe(tag);
    return lines;
}

const QString kFourHundredDigits = QString(400, QLatin1Char('9'));
} // namespace

class TestCompanionReplyTags : public QObject {
    Q_OBJECT

private slots:
    // The patterns are the grammar's definition; every character counts.
    void storedPatternsAreTheGrammar()
    {
        QCOMPARE(Tags::pointPattern(),
                 QString::fromUtf16(uR"(\[POINT:(?:none|(\d+)\s*,\s*(\d+)(?::([^\]:\s][^\]:]*?))?(?::screen(\d+))?)\]\s*)"));
        QCOMPARE(Tags::boxPattern(),
                 QString::fromUtf16(uR"(\[BOX:(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)(?::([^\]:]+?))?(?::screen(\d+))?\]\s*)"));
        QCOMPARE(Tags::ovalPattern(), QString::fromUtf16(uR"(\[OVAL:(\d+)\s*,\s*(\d+)\s*,\s*(\d+)(?::([^\]:]+?))?(?::screen(\d+))?\]\s*)"));
        QCOMPARE(Tags::arrowPattern(),
                 QString::fromUtf16(uR"(\[ARROW:(\d+)\s*,\s*(\d+)(?:\s*,\s*(\d+)\s*,\s*(\d+))?(?::([^\]:]+?))?(?::screen(\d+))?\]\s*)"));
        QCOMPARE(Tags::pathPattern(), QString::fromUtf16(uR"(\[PATH:([\d\s,]+)(?::([^\]:]+?))?(?::screen(\d+))?\]\s*)"));
        const QList<std::pair<QString, int>> lengths = {{Tags::pointPattern(), 80}, {Tags::boxPattern(), 85},
                                                        {Tags::ovalPattern(), 74}, {Tags::arrowPattern(), 92},
                                                        {Tags::pathPattern(), 55}};
        for (const auto &[pattern, length] : lengths) {
            QCOMPARE(pattern.size(), length);
            const QRegularExpression compiled = Tags::compile(pattern);
            QVERIFY2(compiled.isValid(), qPrintable(compiled.errorString()));
            QCOMPARE(compiled.patternOptions(), QRegularExpression::UseUnicodePropertiesOption);
        }
    }

    void pointingTags_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("inside a sentence") << "Click [POINT:100,200:Save button] to keep it." << "Click to keep it."
                                           << QStringList{R"(100,200 "Save button" -)"};
        QTest::newRow("no tag, untrimmed") << "  Just words.\n" << "  Just words.\n" << QStringList{};
        QTest::newRow("only none") << "  Nothing to show. [POINT:none]\n" << "Nothing to show." << QStringList{};
        QTest::newRow("suffix right after the numbers is the label")
            << "[POINT:10,20:screen2]" << "" << QStringList{R"(10,20 "screen2" -)"};
        QTest::newRow("label then suffix") << "[POINT:10 , 20:Save:screen2]" << "" << QStringList{R"(10,20 "Save" 2)"};
        QTest::newRow("label starting with a space") << "See [POINT:10,20: Save] now" << "See [POINT:10,20: Save] now"
                                                     << QStringList{};
        QTest::newRow("decimal") << "[POINT:10.5,20]" << "[POINT:10.5,20]" << QStringList{};
        QTest::newRow("negative") << "[POINT:-10,20]" << "[POINT:-10,20]" << QStringList{};
        QTest::newRow("label ending in a line break")
            << "[POINT:1,2:Save\n] next" << "next" << QStringList{"1,2 \"Save\n\" -"};
        QTest::newRow("label trimmed of tabs and no-break spaces")
            << "[POINT:1,2:Save\t\u00a0]" << "" << QStringList{R"(1,2 "Save" -)"};
        QTest::newRow("tour in reply order, none among them")
            << "First [POINT:1,2:A] then [POINT:none] [POINT:3,4] done" << "First then done"
            << QStringList{R"(1,2 "A" -)", "3,4 - -"};
        QTest::newRow("arabic-indic digits match but do not convert")
            << "Here [POINT:\u0661\u0660\u0660,\u0662\u0660\u0660:Save] it is" << "Here it is" << QStringList{};
        QTest::newRow("screen number too large") << "[POINT:1,2:A:screen99999999999999999999]" << ""
                                                 << QStringList{R"(1,2 "A" -)"};
        QTest::newRow("400-digit coordinate") << "[POINT:" + kFourHundredDigits + ",5]" << ""
                                              << QStringList{"inf,5 - -"};
    }
    void pointingTags()
    {
        QFETCH(QString, reply);
        QFETCH(QString, spoken);
        QFETCH(QStringList, tags);
        const auto parse = Tags::parsePointingTags(reply);
        QCOMPARE(parse.spokenText, spoken);
        QCOMPARE(describeAll(parse.tags), tags);
    }

    void annotationTags_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("oval before box comes after it")
            << " Look [OVAL:5,6,7:dot] and [BOX:1, 2 ,3,4: Save :screen2] here " << "Look and here"
            << QStringList{R"(box 1,2 3x4 "Save" 2)", R"(oval 5,6 r7 "dot" -)"};
        QTest::newRow("box label of spaces") << "[BOX:1,2,3,4:   ]" << "" << QStringList{R"(box 1,2 3x4 "" -)"};
        QTest::newRow("arrow two numbers then suffix")
            << "[ARROW:10,20:screen2]" << "" << QStringList{R"(arrow ->10,20 "screen2" -)"};
        QTest::newRow("arrow four numbers") << "[ARROW:1,2,3,4:go:screen1]" << ""
                                            << QStringList{R"(arrow 1,2>3,4 "go" 1)"};
        QTest::newRow("arrow three numbers") << "A [ARROW:1,2,3] B" << "A [ARROW:1,2,3] B" << QStringList{};
        QTest::newRow("path all commas: cut, no tag") << "A [PATH:1,2,3,4] B" << "A B" << QStringList{};
        QTest::newRow("path pairs, one with an extra comma")
            << "[PATH:1,2 3,,4]" << "" << QStringList{"path 1,2 3,4 - -"};
        QTest::newRow("path separators, label and screen")
            << "[PATH:1,2\n3,4\t\t5,6 ,7,8,:route:screen3]" << "" << QStringList{R"(path 1,2 3,4 5,6 7,8 "route" 3)"};
        QTest::newRow("path of one point") << "x [PATH:1,2] y" << "x y" << QStringList{};
        QTest::newRow("digits of another script cut, no tag")
            << "[BOX:\u0661,2,3,4] [OVAL:1,2,\u0663]" << "" << QStringList{};
        QTest::newRow("400-digit width") << "[BOX:1,2," + kFourHundredDigits + ",4]" << ""
                                         << QStringList{"box 1,2 infx4 - -"};
        QTest::newRow("label runs to the closing bracket")
            << "[BOX:1,2,3,4:a b\tc ]x" << "x" << QStringList{"box 1,2 3x4 \"a b\tc\" -"};
        QTest::newRow("no tags, text still trimmed") << "  plain \n" << "plain" << QStringList{};
    }
    void annotationTags()
    {
        QFETCH(QString, reply);
        QFETCH(QString, remaining);
        QFETCH(QStringList, tags);
        const auto parse = Tags::parseAnnotationTags(reply);
        QCOMPARE(parse.remainingText, remaining);
        QCOMPARE(describeAll(parse.tags), tags);
    }

    void removeRegexMatchesKeepsTheRest()
    {
        const auto removal = Tags::removeRegexMatches(QStringLiteral(" a1b22c "), Tags::compile(QStringLiteral(R"(\d+)")));
        QCOMPARE(removal.text, QStringLiteral(" abc "));
        QCOMPARE(removal.matches.size(), 2);
        QCOMPARE(removal.matches[1].captured(), QStringLiteral("22"));
        const auto invalid = Tags::removeRegexMatches(QStringLiteral(" a1 "), Tags::compile(QStringLiteral("(")));
        QCOMPARE(invalid.text, QStringLiteral(" a1 "));
        QVERIFY(invalid.matches.isEmpty());
    }

    void stripControlTags_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("spoken section only") << "Before [SPOKEN] Hello there [/SPOKEN] after" << "Hello there";
        QTest::newRow("spoken without closing") << "Before [SPOKEN]the rest" << "the rest";
        QTest::newRow("lone closing spoken") << "one [/SPOKEN] two" << "one  two";
        QTest::newRow("written block") << "Here [WRITTEN]x = 1[/WRITTEN] done" << "Here  done";
        QTest::newRow("written without closing") << "Say this. [WRITTEN]code\nmore" << "Say this.";
        QTest::newRow("closing before opening") << "one [/WRITTEN] two [WRITTEN] three" << "one  two";
        QTest::newRow("remember without bracket") << "Okay. [REMEMBER: likes tea and more" << "Okay.";
        QTest::newRow("memory tags") << "[REMEMBER-APP:a] Sure[REMEMBER:b][FORGET:c][RESUME:d]!" << "Sure!";
        QTest::newRow("mission tags") << "[MISSION: File taxes ] Working[MISSION-CONTINUE] on it." << "Working on it.";
        QTest::newRow("pointing that does not parse") << "Look [POINT:10.5,20:x] here" << "Look  here";
        QTest::newRow("drawing tags, not paths") << "A [BOX:1,2,3,4] [ARROW:1,2] [PATH:1,2 3,4] B"
                                                 << "A   [PATH:1,2 3,4] B";
        QTest::newRow("point none") << "Nope[POINT:none]." << "Nope.";
        QTest::newRow("tag inside spoken") << "[SPOKEN]Hi [POINT:1,2:x] there[/SPOKEN]" << "Hi  there";
        QTest::newRow("prefix formed by a cut") << "a [POI[POINT:1,2]NT:3,4] b" << "a  b";
        QTest::newRow("written formed by a cut") << "a [WRIT[WRITTEN]x[/WRITTEN]TEN]y[/WRITTEN] b" << "a  b";
        QTest::newRow("closing formed by a cut") << "a [/WRI[WRITTEN]x[/WRITTEN]TTEN] b [WRITTEN] c" << "a  b";
        QTest::newRow("nothing collapsed") << "  a \n\n b  " << "a \n\n b";
    }
    void stripControlTags()
    {
        QFETCH(QString, reply);
        QFETCH(QString, spoken);
        QCOMPARE(Tags::stripControlTags(reply), spoken);
    }

    // The order the reply handling runs them in.
    void wholeReplyPipeline()
    {
        const QString reply = QStringLiteral(
            "[REMEMBER:likes dark mode]Click [POINT:640,360:Save] then look [BOX:1,2,3,4:here] and done.\n");
        const auto pointing = Tags::parsePointingTags(reply);
        const auto drawing = Tags::parseAnnotationTags(pointing.spokenText);
        QCOMPARE(Tags::stripControlTags(drawing.remainingText), QStringLiteral("Click then look and done."));
        QCOMPARE(pointing.tags.size(), 1);
        QCOMPARE(drawing.tags.size(), 1);
    }

    void extractTagValues_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("trimmed, empty skipped") << "[REMEMBER:" << "[REMEMBER: a \n][REMEMBER:  ][REMEMBER:b]"
                                                << QStringList{"a", "b"};
        QTest::newRow("no closing bracket") << "[REMEMBER:" << "[REMEMBER:a] [REMEMBER:b" << QStringList{"a"};
        QTest::newRow("other prefix") << "[REMEMBER:" << "[REMEMBER-APP:a]" << QStringList{};
        QTest::newRow("value up to the first bracket") << "[FORGET:" << "[FORGET:x [y] z]" << QStringList{"x [y"};
    }
    void extractTagValues()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QCOMPARE(Tags::extractTagValues(prefix, text), values);
    }

    void improvedTextReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("improved");
        QTest::addColumn<QString>("spoken");
        const QString fixed = QStringLiteral("Here's your improved version — I've copied it to your clipboard.");
        QTest::newRow("both sections") << "[IMPROVED]\n Better text \n[/IMPROVED] [SPOKEN] Tightened it. [/SPOKEN]"
                                       << "Better text" << "Tightened it.";
        QTest::newRow("no improved section") << "  Just the text \n" << "Just the text" << fixed;
        QTest::newRow("empty improved section") << "[IMPROVED] \n[/IMPROVED][SPOKEN]Done[/SPOKEN]" << "" << "Done";
        QTest::newRow("closing before opening") << "[/IMPROVED] a [IMPROVED] b" << "[/IMPROVED] a [IMPROVED] b"
                                                << fixed;
    }
    void improvedTextReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, improved);
        QFETCH(QString, spoken);
        const auto parsed = Tags::parseImprovedTextReply(reply);
        QCOMPARE(parsed.improvedText, improved);
        QCOMPARE(parsed.spokenText, spoken);
    }

    void trimmingSets()
    {
        // Not QString::trimmed(): vertical tab and form feed are not spaces or tabs.
        QCOMPARE(TextTrimming::trimmedSpacesAndTabs(u"\u3000\t a\n \u00a0"), QStringLiteral("a\n"));
        QCOMPARE(TextTrimming::trimmedWhiteSpace(u"\u2028\r\n\u0085 a \u2029\x0b"), QStringLiteral("a"));
        QCOMPARE(TextTrimming::trimmedSpacesAndTabs(u"\x0c" "a"), QStringLiteral("\x0c" "a"));
        QCOMPARE(TextTrimming::trimmedWhiteSpace(u"\x1c" "a"), QStringLiteral("\x1c" "a"));
    }

    // Long adversarial replies: many unclosed tags of every kind. The readers go through them in
    // one pass each; here they must simply finish with the right text.
    // A long reply with tags of every reader throughout: each cut is made in the text's own
    // buffer, and thousands of them leave exactly the words between.
    void longMixedReply()
    {
        const QString chunk = QStringLiteral(
            "Click [POINT:640,360:Save] then [BOX:1,2,3,4:here] [OVAL:5,6,7] and [REMEMBER:likes tea]done. ");
        const int count = 20000;
        QString reply;
        for (int i = 0; i < count; ++i)
            reply += chunk;
        auto pointing = Tags::parsePointingTags(reply);
        auto drawing = Tags::parseAnnotationTags(std::move(pointing.spokenText));
        const QString spoken = Tags::stripControlTags(std::move(drawing.remainingText));
        QString expected;
        for (int i = 0; i < count; ++i)
            expected += QStringLiteral("Click then and done. ");
        expected.chop(1);
        QCOMPARE(spoken, expected);
        QCOMPARE(pointing.tags.size(), count);
        QCOMPARE(describe(pointing.tags.last()), QStringLiteral("640,360 \"Save\" -"));
        QCOMPARE(drawing.tags.size(), 2 * count);
        QCOMPARE(describe(drawing.tags.first()), QStringLiteral("box 1,2 3x4 \"here\" -"));
        QCOMPARE(describe(drawing.tags.last()), QStringLiteral("oval 5,6 r7 - -"));
        QCOMPARE(reply.size(), chunk.size() * count); // the caller's text is left as it was
    }

    void unclosedTagsInBulk()
    {
        QString reply;
        for (int i = 0; i < 20000; ++i)
            reply += QStringLiteral("[POINT:1,2:a [BOX:1,2,3,4:b [PATH:1,2 3 [WRITTEN] ");
        reply += QStringLiteral("[REMEMBER:end");
        const auto pointing = Tags::parsePointingTags(reply);
        QVERIFY(pointing.tags.isEmpty());
        const auto drawing = Tags::parseAnnotationTags(pointing.spokenText);
        QVERIFY(drawing.tags.isEmpty());
        QCOMPARE(Tags::stripControlTags(drawing.remainingText), QString());
        QCOMPARE(Tags::extractTagValues(QStringLiteral("[REMEMBER:"), reply), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCompanionReplyTags)
#include "tst_companionreplytags.moc"
