#include "app/Color.h"
#include "app/OltoCursorColor.h"
#include "app/Palette.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QTest>

using namespace olto;

class TestPalette : public QObject {
    Q_OBJECT
private slots:
    void fromHex_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::newRow("with hash") << "#60a5fa" << 96 << 165 << 250;
        QTest::newRow("without hash") << "60a5fa" << 96 << 165 << 250;
        QTest::newRow("spaces and line breaks") << " \n #60a5fa \t\n" << 96 << 165 << 250;
        QTest::newRow("many hashes anywhere") << "##60#a5fa#" << 96 << 165 << 250;
        QTest::newRow("upper case") << "#FF6369" << 255 << 99 << 105;
        QTest::newRow("lower case") << "#ff6369" << 255 << 99 << 105;
        QTest::newRow("0x prefix") << "0x2563EB" << 0x25 << 0x63 << 0xeb;
        QTest::newRow("0X prefix after hash") << "#0X2563eb" << 0x25 << 0x63 << 0xeb;
        QTest::newRow("three digits are not shorthand") << "#fff" << 0 << 15 << 255;
        QTest::newRow("eight digits: last six count") << "#11223344" << 0x22 << 0x33 << 0x44;
        QTest::newRow("empty") << "" << 0 << 0 << 0;
        QTest::newRow("only hashes") << "###" << 0 << 0 << 0;
        QTest::newRow("non-hex start") << "zz60a5fa" << 0 << 0 << 0;
        QTest::newRow("trailing junk") << "#60a5fa-and-more" << 96 << 165 << 250;
        QTest::newRow("digits then junk") << "12g456" << 0 << 0 << 0x12;
        QTest::newRow("0x without digits") << "0xzz" << 0 << 0 << 0;
        QTest::newRow("space exposed by removed hash") << "# 34D399" << 0x34 << 0xd3 << 0x99;
        // More than 16 digits overflow the scanner, which then reports the largest value.
        QTest::newRow("longer than 64 bits saturates") << "ffffffffffffffffff123456" << 255 << 255 << 255;
        QTest::newRow("sixteen digits still fit") << "000000000012345a" << 0x12 << 0x34 << 0x5a;
    }

    void fromHex()
    {
        QFETCH(QString, hex);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const QColor color = Color::fromHex(hex);
        QCOMPARE(color.spec(), QColor::Rgb);
        QCOMPARE(color.red(), red);
        QCOMPARE(color.green(), green);
        QCOMPARE(color.blue(), blue);
        QCOMPARE(color.alpha(), 255);
    }

    void paletteMembers_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("hex");
        QTest::newRow("white") << Palette::white() << "#ffffff";
        QTest::newRow("sky") << Palette::sky() << "#60a5fa";
        QTest::newRow("blue") << Palette::blue() << "#2563eb";
        QTest::newRow("red") << Palette::red() << "#ff6369";
        QTest::newRow("green") << Palette::green() << "#34d399";
        QTest::newRow("amber") << Palette::amber() << "#ffb224";
        QTest::newRow("cursorBlue") << Palette::cursorBlue() << "#3380ff";
        QTest::newRow("purple") << Palette::purple() << "#8f46eb";
        QTest::newRow("pink") << Palette::pink() << "#e84d9e";
    }

    void paletteMembers()
    {
        QFETCH(QColor, color);
        QFETCH(QString, hex);
        QCOMPARE(color.name(QColor::HexRgb), hex);
        QCOMPARE(color.alpha(), 255);
    }

    void accentsFollowTheirSources()
    {
        // Whichever is used first, the pairs are the same colour.
        QCOMPARE(Palette::accentLight(), Palette::sky());
        QCOMPARE(Palette::accent(), Palette::blue());
    }

    void cursorColorCases()
    {
        QCOMPARE(OltoCursorColors::allCases(),
                 (QList<OltoCursorColor>{OltoCursorColor::blue, OltoCursorColor::red, OltoCursorColor::yellow,
                                         OltoCursorColor::green}));
        QStringList raws;
        for (auto c : OltoCursorColors::allCases()) {
            raws << OltoCursorColors::rawValue(c);
            QCOMPARE(OltoCursorColors::fromRaw(OltoCursorColors::rawValue(c)), std::optional(c));
        }
        QCOMPARE(raws, (QStringList{"blue", "red", "yellow", "green"}));
    }

    void cursorColorComponents_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<double>("r");
        QTest::addColumn<double>("g");
        QTest::addColumn<double>("b");
        QTest::newRow("blue") << int(OltoCursorColor::blue) << 0.27 << 0.56 << 1.0;
        QTest::newRow("red") << int(OltoCursorColor::red) << 1.0 << 0.32 << 0.32;
        QTest::newRow("yellow") << int(OltoCursorColor::yellow) << 1.0 << 0.78 << 0.18;
        QTest::newRow("green") << int(OltoCursorColor::green) << 0.30 << 0.82 << 0.52;
    }

    void cursorColorComponents()
    {
        QFETCH(int, which);
        QFETCH(double, r);
        QFETCH(double, g);
        QFETCH(double, b);
        const QColor c = OltoCursorColors::color(OltoCursorColor(which));
        QVERIFY(qAbs(c.redF() - r) < 1e-3);
        QVERIFY(qAbs(c.greenF() - g) < 1e-3);
        QVERIFY(qAbs(c.blueF() - b) < 1e-3);
        QCOMPARE(c.alphaF(), 1.0f);
    }

    void currentCursorColor_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("missing") << QVariant() << int(OltoCursorColor::blue);
        QTest::newRow("green") << QVariant("green") << int(OltoCursorColor::green);
        QTest::newRow("yellow") << QVariant("yellow") << int(OltoCursorColor::yellow);
        QTest::newRow("other case") << QVariant("Green") << int(OltoCursorColor::blue);
        QTest::newRow("padded") << QVariant(" red") << int(OltoCursorColor::blue);
        QTest::newRow("other word") << QVariant("purple") << int(OltoCursorColor::blue);
        QTest::newRow("not a string") << QVariant(QStringList{"red", "green"}) << int(OltoCursorColor::blue);
    }

    void currentCursorColor()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        test::TemporaryHome home;
        if (stored.isValid())
            UserDefaults::standard().setValue("oltoCursorColor", stored);
        QCOMPARE(int(OltoCursorColors::current()), expected);
        // Reading never rewrites what is stored.
        QCOMPARE(UserDefaults::standard().value("oltoCursorColor"), stored);
    }

    void currentFollowsAWriteAtOnce()
    {
        test::TemporaryHome home;
        QCOMPARE(OltoCursorColors::current(), OltoCursorColor::blue);
        UserDefaults::standard().setValue("oltoCursorColor", OltoCursorColors::rawValue(OltoCursorColor::green));
        QCOMPARE(OltoCursorColors::current(), OltoCursorColor::green);
    }
};

QTEST_GUILESS_MAIN(TestPalette)
#include "tst_palette.moc"
