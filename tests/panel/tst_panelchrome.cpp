#include "app/SymbolImageProvider.h"
#include "app/Theme.h"
#include "panel/PanelChrome.h"
#include "panel/PanelMotion.h"
#include "panel/PanelQmlModule.h"
#include "support/ViewTestHarness.h"

#include <QDirIterator>
#include <QFile>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

using namespace olto;

class TestPanelChrome : public QObject {
    Q_OBJECT
private slots:
    void skillIconSystemNameIsExact_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("Coding") << "Coding" << "chevron.left.forwardslash.chevron.right";
        QTest::newRow("Writing") << "Writing" << "pencil.and.outline";
        QTest::newRow("Design") << "Design" << "paintbrush.pointed";
        QTest::newRow("Productivity") << "Productivity" << "bolt.fill";
        QTest::newRow("Video") << "Video" << "video.fill";
        QTest::newRow("lower case") << "coding" << "wand.and.stars";
        QTest::newRow("General") << "General" << "wand.and.stars";
        QTest::newRow("All") << "All" << "wand.and.stars";
        QTest::newRow("empty") << "" << "wand.and.stars";
    }
    void skillIconSystemNameIsExact()
    {
        QFETCH(QString, category);
        QFETCH(QString, symbol);
        QCOMPARE(skillIconSystemName(category), symbol);
    }

    void adaptiveColourFollowsTheScheme()
    {
        Theme &theme = Theme::shared();
        const bool wasDark = theme.isDark();
        theme.setDark(true);
        QColor dark = theme.adaptive(0.42);
        QCOMPARE(dark.red(), 248);
        QCOMPARE(dark.green(), 248);
        QCOMPARE(dark.blue(), 248);
        QVERIFY(qAbs(dark.alphaF() - 0.42) < 0.005);
        theme.setDark(false);
        QColor light = theme.adaptive(0.42);
        QCOMPARE(light.red(), 8);
        QCOMPARE(light.blue(), 8);
        QVERIFY(qAbs(light.alphaF() - 0.42) < 0.005);
        QCOMPARE(theme.primary(), QColor(Qt::black));
        theme.setDark(wasDark);
        QCOMPARE(theme.primary(), QColor(Qt::white));
    }

    void tabPillFills_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("pageCopy");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("root selected: primary 0.1") << true << false << QColor::fromRgbF(1, 1, 1, 0.1f);
        QTest::newRow("page selected: white 0.1") << true << true << QColor::fromRgbF(1, 1, 1, 0.1f);
        QTest::newRow("root unselected: none") << false << false << QColor(Qt::transparent);
        QTest::newRow("page unselected: none") << false << true << QColor(Qt::transparent);
    }
    void tabPillFills()
    {
        QFETCH(bool, selected);
        QFETCH(bool, pageCopy);
        QFETCH(QColor, fill);
        test::ViewTestHarness harness([](QQmlEngine &engine) { registerPanelQmlModule(&engine); });
        QVERIFY2(harness.load(QUrl("qrc:/Olto/Panel/PanelTabPill.qml"),
                              {{"symbol", "house.fill"}, {"title", "Home"}, {"selected", selected},
                               {"pageCopy", pageCopy}}),
                 qPrintable(harness.errors()));
        const QColor drawn = harness.root()->property("color").value<QColor>();
        QCOMPARE(drawn.alpha(), fill.alpha());
        if (fill.alpha() > 0)
            QCOMPARE(drawn.rgb(), fill.rgb());
        // The label is full adaptive when selected, 0.42 otherwise.
        QVERIFY(harness.root()->implicitWidth() > 24);
    }

    // Names the panel's QML and C++ ask for must all have a drawing; a missing one would show a
    // question mark only when that page is opened.
    void everySymbolUsedInThePanelHasAFile()
    {
        const QString source = qEnvironmentVariable("OLTO_SOURCE_DIR");
        QVERIFY(!source.isEmpty());
        const QRegularExpression uses(
            QStringLiteral(R"re((?:name|symbol|Theme\.symbol\(|QStringLiteral\()\s*:?\s*"([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
        QSet<QString> names;
        QDirIterator files(source + "/src/panel", {"*.qml", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = uses.globalMatch(text); match.hasNext();)
                names.insert(match.next().captured(1));
        }
        for (const QString &category : {"Coding", "Writing", "Design", "Productivity", "Video", "General"})
            names.insert(skillIconSystemName(category));
        QVERIFY(names.contains("xmark"));
        QVERIFY(names.contains("house.fill"));
        for (const QString &name : std::as_const(names)) {
            const auto path = SymbolImageProvider::resourcePath(name);
            QVERIFY2(path, qPrintable(name));
            QVERIFY2(QFile::exists(*path), qPrintable(*path));
        }
    }

    void theSymbolTableCoversThePanelsNames()
    {
        const QStringList panelNames = {
            "app.dashed", "arrow.uturn.left.circle.fill", "backward.fill", "bolt.fill", "brain", "calendar",
            "checkmark", "checkmark.circle.fill", "chevron.left", "chevron.left.forwardslash.chevron.right",
            "chevron.right", "doc.text.fill", "envelope.fill", "exclamationmark.shield.fill",
            "exclamationmark.triangle.fill", "eye", "forward.fill", "gearshape.fill", "globe",
            "hand.point.up.left.fill", "hand.raised", "house.fill", "macwindow", "message.fill", "mic", "mic.fill",
            "music.note", "paintbrush.pointed", "pause.fill", "pencil", "pencil.and.outline", "person.2.fill",
            "person.circle", "person.circle.fill", "play.fill", "plus", "power", "puzzlepiece.extension.fill",
            "rectangle.dashed.badge.record", "rectangle.portrait.and.arrow.right", "sparkles",
            "sparkles.rectangle.stack", "stop.fill", "trash", "video.fill", "wand.and.stars", "waveform",
            "wifi.exclamationmark", "xmark"};
        QCOMPARE(panelNames.size(), 49);
        for (const QString &name : panelNames) {
            const auto path = SymbolImageProvider::resourcePath(name);
            QVERIFY2(path && QFile::exists(*path), qPrintable(name));
            bool known = false;
            const QImage image = SymbolImageProvider::render(name, Qt::white, QSize(32, 32), &known);
            QVERIFY2(known, qPrintable(name));
            bool drawsSomething = false;
            for (int y = 0; y < image.height() && !drawsSomething; ++y)
                for (int x = 0; x < image.width() && !drawsSomething; ++x)
                    drawsSomething = qAlpha(image.pixel(x, y)) > 0;
            QVERIFY2(drawsSomething, qPrintable(name));
        }
    }

    void unknownSkillIconDrawsTheWand()
    {
        bool known = true;
        const QImage wand = SymbolImageProvider::render("wand.and.stars", Qt::white, QSize(24, 24));
        const QImage unknown = SymbolImageProvider::render("no.such.skill.icon", Qt::white, QSize(24, 24), &known,
                                                           "wand.and.stars");
        QVERIFY(!known);
        QCOMPARE(unknown, wand);
        QVERIFY(Theme::shared().skillSymbol("x", Qt::white).endsWith("&fallback=wand.and.stars"));
    }

    void springAndEaseCurves()
    {
        using namespace PanelMotion;
        QVERIFY(qAbs(spring(0.62, 0.66, 0.1) - 0.319) < 0.002);
        // The peak: the first zero of the derivative, at π/ω_d.
        double peak = 0, peakAt = 0;
        for (double t = 0; t < 1.5; t += 0.0005) {
            if (spring(0.62, 0.66, t) > peak) {
                peak = spring(0.62, 0.66, t);
                peakAt = t;
            }
        }
        QVERIFY2(qAbs(peak - 1.063) < 0.002, qPrintable(QString::number(peak)));
        QVERIFY2(qAbs(peakAt - 0.413) < 0.002, qPrintable(QString::number(peakAt)));
        for (double t = 0.74; t < 3; t += 0.001)
            QVERIFY2(qAbs(spring(0.62, 0.66, t) - 1) < 0.01, qPrintable(QString::number(t)));
        QVERIFY(springSettleSeconds(0.62, 0.66) > 0.74);

        double otherPeak = 0, otherAt = 0;
        for (double t = 0; t < 1; t += 0.0005) {
            if (spring(0.3, 0.7, t) > otherPeak) {
                otherPeak = spring(0.3, 0.7, t);
                otherAt = t;
            }
        }
        QVERIFY2(qAbs(otherPeak - 1.046) < 0.002, qPrintable(QString::number(otherPeak)));
        QVERIFY2(qAbs(otherAt - 0.21) < 0.002, qPrintable(QString::number(otherAt)));

        QCOMPARE(easeInOut(0), 0.0);
        QVERIFY(qAbs(easeInOut(0.5) - 0.5) < 1e-6);
        QVERIFY(qAbs(easeInOut(1) - 1) < 1e-6);
        QVERIFY(easeInOut(0.1) < 0.1); // slow start
        QVERIFY(easeInOut(0.9) > 0.9); // slow end
    }
};

QTEST_MAIN(TestPanelChrome)
#include "tst_panelchrome.moc"
