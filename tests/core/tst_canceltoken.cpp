#include "core/CancelToken.h"
#include "core/OltoError.h"

#include <QTest>

using namespace olto;

class TestCancelToken : public QObject {
    Q_OBJECT
private slots:
    void copiesShareOneState()
    {
        CancelToken token;
        const CancelToken copy = token;
        QVERIFY(!copy.isCancelled());
        copy.cancel();
        QVERIFY(token.isCancelled());
        QVERIFY(token == copy);
        QVERIFY(!(token == CancelToken()));
    }

    void throwIfCancelled()
    {
        CancelToken token;
        token.throwIfCancelled();
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, token.throwIfCancelled());
    }

    void onCancelRunsOnceAndAtOnceWhenAlreadyCancelled()
    {
        QObject context;
        CancelToken token;
        int calls = 0;
        token.onCancel(&context, [&] { ++calls; });
        QCOMPARE(calls, 0);
        token.cancel();
        token.cancel();
        QCOMPARE(calls, 1);

        int late = 0;
        token.onCancel(&context, [&] { ++late; });
        QCOMPARE(late, 1);
    }

    void onCancelSkippedWhenContextIsGone()
    {
        CancelToken token;
        int calls = 0;
        {
            QObject context;
            token.onCancel(&context, [&] { ++calls; });
        }
        token.cancel();
        QCOMPARE(calls, 0);
    }

    void childFollowsParentButNotTheOtherWay()
    {
        CancelToken parent;
        CancelToken child = parent.child();
        CancelToken sibling = parent.child();
        CancelToken grandchild = child.child();

        child.cancel();
        QVERIFY(grandchild.isCancelled());
        QVERIFY(!parent.isCancelled());
        QVERIFY(!sibling.isCancelled());

        QObject context;
        int siblingCalls = 0;
        sibling.onCancel(&context, [&] { ++siblingCalls; });
        parent.cancel();
        QVERIFY(sibling.isCancelled());
        QCOMPARE(siblingCalls, 1);
    }

    void childOfCancelledParentStartsCancelled()
    {
        CancelToken parent;
        parent.cancel();
        QVERIFY(parent.child().isCancelled());
    }

    void droppedChildDoesNotBreakParent()
    {
        CancelToken parent;
        { CancelToken child = parent.child(); }
        parent.cancel();
        QVERIFY(parent.isCancelled());
    }

    void noneIsNeverCancelledByOthers()
    {
        CancelToken a = CancelToken::none();
        CancelToken b = CancelToken::none();
        a.cancel();
        QVERIFY(!b.isCancelled());
    }
};

QTEST_GUILESS_MAIN(TestCancelToken)
#include "tst_canceltoken.moc"
