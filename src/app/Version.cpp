/*
 * Builds the whole window in its constructor, as labels, a link and a button in a grid. The link
 * and the button both hand their address to the desktop's browser, so the window itself makes no
 * request.
 */
#include "app/Version.h"

#include "service/Endpoints.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace app {

// Qt::Window keeps this a window of its own even when it has a parent, which then still owns it.
Version::Version(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("当前版本"));
    resize(350, 150);
    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Quorvane v2.6正式版"), this), 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("作者: Quorvane 开发者"), this), 1, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("感谢每一位提出建议和投喂的观众"), this), 2, 0, 1,
                      2);

    const QString address = service::authorPageUrl().toString();
    auto *link = new QLabel(this);
    link->setTextFormat(Qt::RichText);
    // Giving both values to one arg call fills the places in a single pass, so a "%2" inside the
    // address, as in "%20", is not taken for the second place.
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color:#cccccc;text-decoration:underline\">"
                                 "%2</a>")
                      .arg(address.toHtmlEscaped(), address.toHtmlEscaped()));
    link->setOpenExternalLinks(true);
    link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(link, 1, 1, 1, 2);

    auto *check = new QPushButton(QStringLiteral("检查更新"), this);
    check->setFixedHeight(40);
    connect(check, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(service::releasesUrl()); });
    layout->addWidget(check, 0, 2);
}

} // namespace app
