#include "overlay/ScreenAnnotation.h"

#include <QTest>

using namespace olto;
using SA = ScreenAnnotation;

Q_DECLARE_METATYPE(olto::ScreenAnnotation::Kind)

class TestScreenAnnotation : public QObject {
    Q_OBJECT

private slots:
    void kindEquality_data()
    {
        QTest::addColumn<SA::Kind>("a");
        QTest::addColumn<SA::Kind>("b");
        QTest::addColumn<bool>("equal");
        const LocalRect rect{10, 20, 30, 40};
        QTest::newRow("same box") << SA::Kind(SA::Box{rect}) << SA::Kind(SA::Box{rect}) << true;
        QTest::newRow("box of negative size, same region")
            << SA::Kind(SA::Box{rect}) << SA::Kind(SA::Box{{40, 60, -30, -40}}) << true;
        QTest::newRow("box moved") << SA::Kind(SA::Box{rect}) << SA::Kind(SA::Box{{10, 21, 30, 40}}) << false;
        QTest::newRow("box and oval of one rect") << SA::Kind(SA::Box{rect}) << SA::Kind(SA::Oval{rect}) << false;
        QTest::newRow("same oval") << SA::Kind(SA::Oval{rect}) << SA::Kind(SA::Oval{rect}) << true;
        QTest::newRow("arrows without start") << SA::Kind(SA::Arrow{std::nullopt, {5, 6}})
                                              << SA::Kind(SA::Arrow{std::nullopt, {5, 6}}) << true;
        QTest::newRow("one arrow with a start") << SA::Kind(SA::Arrow{LocalPoint{1, 2}, {5, 6}})
                                                << SA::Kind(SA::Arrow{std::nullopt, {5, 6}}) << false;
        QTest::newRow("starts differ") << SA::Kind(SA::Arrow{LocalPoint{1, 2}, {5, 6}})
                                       << SA::Kind(SA::Arrow{LocalPoint{1, 3}, {5, 6}}) << false;
        QTest::newRow("same path") << SA::Kind(SA::Path{{{1, 2}, {3, 4}}}) << SA::Kind(SA::Path{{{1, 2}, {3, 4}}})
                                   << true;
        QTest::newRow("path longer") << SA::Kind(SA::Path{{{1, 2}, {3, 4}}})
                                     << SA::Kind(SA::Path{{{1, 2}, {3, 4}, {5, 6}}}) << false;
        QTest::newRow("path reversed") << SA::Kind(SA::Path{{{1, 2}, {3, 4}}}) << SA::Kind(SA::Path{{{3, 4}, {1, 2}}})
                                       << false;
        QTest::newRow("empty paths") << SA::Kind(SA::Path{}) << SA::Kind(SA::Path{}) << true;
    }
    void kindEquality()
    {
        QFETCH(SA::Kind, a);
        QFETCH(SA::Kind, b);
        QFETCH(bool, equal);
        QCOMPARE(SA::kindsEqual(a, b), equal);
        QCOMPARE(SA::kindsEqual(b, a), equal);
    }

    // Identity is the id: the same geometry under two ids is two marks.
    void annotationEquality()
    {
        const SA mark{QUuid::createUuid(), SA::Box{{1, 2, 3, 4}}, QStringLiteral("Save"), GlobalRect{0, 0, 1440, 900}};
        SA copy = mark;
        QVERIFY(mark == copy);
        copy.id = QUuid::createUuid();
        QVERIFY(!(mark == copy));
        copy = mark;
        copy.label = std::nullopt;
        QVERIFY(!(mark == copy));
        copy.label = QString();
        QVERIFY(!(mark == copy));
        SA unlabelled = mark, empty = mark;
        unlabelled.label = std::nullopt;
        empty.label = QString();
        QVERIFY(!(unlabelled == empty)); // absent and empty are different values (both draw no caption)
        copy = mark;
        copy.displayFrame = GlobalRect{1440, 0, 1440, 900};
        QVERIFY(!(mark == copy));
    }
};

QTEST_GUILESS_MAIN(TestScreenAnnotation)
#include "tst_screenannotation.moc"
