// The user export's dialogs and tip window, on the offscreen platform with real files.
#include "TestFiles.h"
#include "player/CacheExports.h"
#include "player/ExportTip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Answers the next modal dialog: a QMessageBox is read and closed, a QFileDialog is given
// the file name (or cancelled when it is empty).
class DialogAnswerer : public QObject
{
public:
    explicit DialogAnswerer(QString fileName = {}) : m_fileName(std::move(fileName))
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::answer);
        m_timer.start(20);
    }
    QStringList boxes; // "title|text" of every box closed
    QString proposed;  // the file name the dialog proposed

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes << box->windowTitle() + '|' + box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            QLineEdit *name = dialog->findChild<QLineEdit *>();
            proposed = name->text();
            if (m_fileName.isEmpty()) {
                dialog->reject();
            } else {
                name->setText(m_fileName);
                static_cast<QDialog *>(dialog)->accept(); // protected in QFileDialog
            }
        }
    }

    QString m_fileName;
    QTimer m_timer;
};

} // namespace

class TestExportTip : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // The widget dialog, so that the test can answer it.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void noCacheFile()
    {
        player::CacheExports exports(0, QString());
        QWidget player;
        player::ExportTip tip(&exports, &player);
        DialogAnswerer answerer;
        tip.exportAction(m_dir.filePath("0.flv"), "主播", "标题");
        tip.exportAction(QString(), "主播", "标题");
        QCOMPARE(answerer.boxes,
                 QStringList({"导出失败|未检测到有效缓存\n" + m_dir.filePath("0.flv"),
                              "导出失败|未检测到有效缓存\n"}));
        QVERIFY(tip.isHidden());
    }

    void exportCopiesAndReports()
    {
        const QString cache = m_dir.filePath("1.flv");
        const QString target = m_dir.filePath("saved.flv");
        QVERIFY(writeFile(cache, QByteArray(200000, 'x')));
        player::CacheExports exports(1, QString());
        QWidget player;
        player::ExportTip tip(&exports, &player);
        QCOMPARE(tip.size(), QSize(600, 100));
        QSignalSpy finished(exports.exporter, &player::ExportCache::finish);

        {
            DialogAnswerer cancel;
            tip.exportAction(cache, "主播", "标:题");
            QCOMPARE(cancel.proposed, "主播_标:题");
            QVERIFY(tip.isHidden());
            QVERIFY(!exports.exporter->isRunning());
        }

        DialogAnswerer answerer(target);
        tip.exportAction(cache, "主播", "标题");
        QVERIFY(tip.isVisible());
        QCOMPARE(tip.windowTitle(), "导出缓存至" + target);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes, QStringList({"导出完成|" + target}), 10000);
        QVERIFY(tip.isHidden());
        QCOMPARE(QFileInfo(target).size(), 200000);
    }
};

QTEST_MAIN(TestExportTip)
#include "tst_fetcher_exporttip.moc"
