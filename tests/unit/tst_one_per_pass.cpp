// Work spread over passes of the event loop: never more than one object per pass, in the
// order they came, an object added again keeps its place, and one removed or destroyed before
// its turn is skipped.
#include "base/OnePerPass.h"

#include <QCoreApplication>
#include <QtTest>

#include <memory>

class TestOnePerPass : public QObject
{
    Q_OBJECT

private slots:
    void takesOnePerPassInOrder()
    {
        QStringList taken;
        base::OnePerPass<QObject> queue([&taken](QObject *o) { taken << o->objectName(); });
        QObject a, b, c, d;
        a.setObjectName(QStringLiteral("a"));
        b.setObjectName(QStringLiteral("b"));
        c.setObjectName(QStringLiteral("c"));
        d.setObjectName(QStringLiteral("d"));
        auto destroyed = std::make_unique<QObject>();
        destroyed->setObjectName(QStringLiteral("destroyed"));
        queue.add(&a);
        queue.add(destroyed.get());
        queue.add(&b);
        queue.add(&c);
        queue.add(&d);
        queue.add(&a); // already waiting: keeps its place
        queue.remove(&c);
        destroyed.reset();

        QVERIFY(taken.isEmpty()); // nothing before the event loop runs
        for (int pass = 0; pass < 50 && taken.size() < 3; ++pass) {
            const int before = taken.size();
            QCoreApplication::processEvents();
            QVERIFY2(taken.size() - before <= 1, qPrintable(taken.join(' ')));
        }
        QCOMPARE(taken, QStringList({"a", "b", "d"}));
        QCoreApplication::processEvents();
        QCOMPARE(taken.size(), 3);
        QVERIFY(!queue.contains(&a));
    }

    void clearDropsEverything()
    {
        int taken = 0;
        base::OnePerPass<QObject> queue([&taken](QObject *) { ++taken; });
        QObject a;
        queue.add(&a);
        QVERIFY(queue.contains(&a));
        queue.clear();
        QVERIFY(!queue.contains(&a));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(taken, 0);
    }
};

QTEST_GUILESS_MAIN(TestOnePerPass)
#include "tst_one_per_pass.moc"
