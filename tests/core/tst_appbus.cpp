#include "core/AppBus.h"

#include <QSignalSpy>
#include <QTest>

using namespace olto;

class TestAppBus : public QObject {
    Q_OBJECT
private slots:
    void postByNameEmitsTheSignal_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"pindleDismissPanel", "pindleShowPanel", "oltoPanelAnimateIn", "oltoPanelAnimateOut", "oltoPanelResize"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void postByNameEmitsTheSignal()
    {
        QFETCH(QString, name);
        AppBus &bus = AppBus::shared();
        // One spy per notification: exactly the named one fires, at once, once.
        QList<std::pair<QString, QSharedPointer<QSignalSpy>>> spies;
        const QMetaObject *meta = bus.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies.append({QString::fromLatin1(method.name()), QSharedPointer<QSignalSpy>::create(&bus, method)});
        }
        QCOMPARE(spies.size(), 5);
        bus.post(name);
        for (const auto &[signalName, spy] : spies)
            QCOMPARE(spy->count(), signalName == name ? 1 : 0);
    }

    void unknownNameIsIgnored()
    {
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        AppBus::shared().post(QStringLiteral("pindledismisspanel"));
        AppBus::shared().post(QString());
        QCOMPARE(dismiss.count(), 0);
    }

    void typedPostsMatchTheNames()
    {
        QSignalSpy show(&AppBus::shared(), &AppBus::pindleShowPanel);
        QSignalSpy resize(&AppBus::shared(), &AppBus::oltoPanelResize);
        AppBus::shared().postShowPanel();
        AppBus::shared().postPanelResize();
        QCOMPARE(show.count(), 1);
        QCOMPARE(resize.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAppBus)
#include "tst_appbus.moc"
