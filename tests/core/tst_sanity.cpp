#include <QTest>
class TestSanity : public QObject { Q_OBJECT private slots: void ok() { QVERIFY(true); } };
QTEST_MAIN(TestSanity)
#include "tst_sanity.moc"
