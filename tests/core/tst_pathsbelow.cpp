#include "core/PathsBelow.h"

#include <QTest>

using namespace olto;

// The wall and the check hold and judge the same places only if "below" means one thing: a
// name that merely starts like a folder's is not in it, and the root holds everything.
class TestPathsBelow : public QObject {
    Q_OBJECT
private slots:
    void below_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("isBelow");
        QTest::newRow("itself") << u"/home/sam/code"_qs << u"/home/sam/code"_qs << true;
        QTest::newRow("inside") << u"/home/sam/code/app/Makefile"_qs << u"/home/sam/code"_qs << true;
        QTest::newRow("a longer name beside") << u"/home/sam/codex/x"_qs << u"/home/sam/code"_qs << false;
        QTest::newRow("the parent") << u"/home/sam"_qs << u"/home/sam/code"_qs << false;
        QTest::newRow("folder with a closing slash") << u"/home/sam/code/x"_qs << u"/home/sam/code/"_qs << true;
        QTest::newRow("the root holds all") << u"/etc/passwd"_qs << u"/"_qs << true;
        QTest::newRow("the root itself") << u"/"_qs << u"/"_qs << true;
        QTest::newRow("a relative path is nowhere") << u"etc/passwd"_qs << u"/"_qs << false;
    }

    void below()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, isBelow);
        QCOMPARE(isAtOrBelow(path, folder), isBelow);
        QCOMPARE(isAtOrBelowAny(path, {u"/nowhere"_qs, folder}), isBelow);
    }
};

QTEST_GUILESS_MAIN(TestPathsBelow)
#include "tst_pathsbelow.moc"
