/*
 * Builds a small form of three grid rows and reports its contents when OK is pressed. The two edit
 * fields are public, so the owner can fill them before showing the window. OK emits both texts as
 * they stand and hides the window, which keeps its widgets and texts for the next time.
 */
#include "app/CacheSetting.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace app {

CacheSetting::CacheSetting(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("缓存设置"));
    resize(400, 200);
    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("最大缓存(GB)"), this), 0, 0, 1, 1);
    maxCacheEdit = new QLineEdit(this);
    // The validator blocks input such as "12", but an empty field or "0" counts as unfinished
    // input and can still be sent by OK, so the receiver has to handle both.
    maxCacheEdit->setValidator(new QIntValidator(1, 9, maxCacheEdit));
    layout->addWidget(maxCacheEdit, 0, 1, 1, 3);

    auto *pathButton = new QPushButton(QStringLiteral("备份路径"), this);
    pathButton->setStyleSheet(QStringLiteral("background-color:#31363b;border-width:1px"));
    connect(pathButton, &QPushButton::clicked, this, &CacheSetting::choosePath);
    layout->addWidget(pathButton, 1, 0, 1, 1);
    savePathEdit = new QLineEdit(this);
    layout->addWidget(savePathEdit, 1, 1, 1, 3);

    layout->addWidget(new QLabel(QStringLiteral("缓存自动备份至以上路径 (若不填则默认删除)"), this),
                      2, 0, 1, 3);
    auto *okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setStyleSheet(QStringLiteral("background-color:#3daee9;border-width:1px"));
    connect(okButton, &QPushButton::clicked, this, [this] {
        emit setting(maxCacheEdit->text(), savePathEdit->text());
        hide();
    });
    layout->addWidget(okButton, 2, 3, 1, 1);
}

void CacheSetting::choosePath()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("选择备份缓存路径"), QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the path already entered is then kept.
    if (!folder.isEmpty())
        savePathEdit->setText(folder);
}

} // namespace app
