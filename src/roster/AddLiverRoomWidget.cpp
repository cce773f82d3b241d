/*
 * Builds a window with three tabs for picking live rooms: hot lists by area, a streamer list kept
 * in a CSV file, and the follows of a user. A click on a row's header puts that row's room number
 * into one shared line edit, and the finish button emits the collected numbers as roomList. Three
 * worker objects fetch the data and report by signals. Each answer is kept in a member list and
 * drawn into a table; the click handlers read the list, not the cells, so both must be updated
 * together and keep the same row order.
 */
#include "roster/AddLiverRoomWidget.h"

#include "base/Defaults.h"
#include "base/Error.h"
#include "base/log.h"
#include "config/ConfigFiles.h"
#include "roster/DownloadVTBList.h"
#include "roster/GetFollows.h"
#include "roster/HotLiverTable.h"
#include "roster/PushButton.h"
#include "service/Endpoints.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

namespace roster {

namespace {

const QString addText = QStringLiteral("添加");

// An ERROR record of the message with the stack trace and the reason as its last line, as a
// caught failure is logged.
void logFailure(const QString &message, const QString &reason)
{
    // Thrown only to be caught at once: the logger is given just the message, so the reason has to
    // reach it through the exception being handled.
    try {
        throw base::Error(reason);
    } catch (const base::Error &) {
        base::logger().exception(message);
    }
}

void setUpRows(QTableWidget *table, int rows)
{
    table->setRowCount(rows);
    // One label per row, so 3 rows get three. These header cells serve as the add buttons, which
    // is why a table that loses its labels has to come through here again.
    table->setVerticalHeaderLabels(QStringList(QVector<QString>(rows, addText).toList()));
}

void setUpColumns(QTableWidget *table, const QStringList &headers, const QList<int> &widths)
{
    // The columns must exist before their labels and widths are set, since Qt ignores a width for
    // a column that is not there.
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    for (int column = 0; column < widths.size(); ++column)
        table->setColumnWidth(column, widths[column]);
}

// Cells show service text as it is: a table item never reads its text as rich text.
void setRow(QTableWidget *table, int row, const LiverRow &liver)
{
    // The table owns its items and deletes the one a new item replaces, so rows can be refilled
    // without freeing anything.
    table->setItem(row, 0, new QTableWidgetItem(liver.uname));
    table->setItem(row, 1, new QTableWidgetItem(liver.title));
    table->setItem(row, 2, new QTableWidgetItem(liver.roomID));
}

const QStringList liverHeaders = {QStringLiteral("主播名"), QStringLiteral("直播间标题"),
                                  QStringLiteral("直播间房号")};
const QList<int> liverWidths = {130, 240, 130};

} // namespace

// Lays out the pages and connects the workers but starts none of them: the hot lists wait for
// startHotLiverFetch, the other two for their buttons. Only the saved streamer list is read at
// once.
AddLiverRoomWidget::AddLiverRoomWidget(const QString &appDir, QWidget *parent, int hotPauseMs)
    : QWidget(parent, Qt::Window), appDir(appDir), busyBar(new QProgressBar(this)),
      roomEdit(new QLineEdit(this)), tabs(new QTabWidget(this)),
      hotLiverTable(new HotLiverTable(this)),
      refreshButton(new PushButton(QStringLiteral("更新名单"), false, this)),
      vtbSearchButton(new PushButton(QStringLiteral("查询VUP"), false, this)),
      hacoTable(new QTableWidget(this)), uidEdit(new QLineEdit(this)),
      followStatus(new QLabel(this)), followTable(new QTableWidget(this)),
      getHotLiver(new GetHotLiver(this, hotPauseMs)), getFollows(new GetFollows(this)),
      downloadVTBList(new DownloadVTBList(this))
{
    for (int area = 0; area <= kHotAreaCount; ++area)
        hotLiverDict.insert(area, {});

    resize(600, 900);
    setWindowTitle(QStringLiteral("添加直播间（房号太多的话尽量分批次添加 避免卡死）"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("请输入B站直播间房号 多个房号之间用空格隔开"), this),
                    0, 0, 1, 4);
    auto *sendButton = new QPushButton(QStringLiteral("完成"), this);
    sendButton->setFixedHeight(28);
    sendButton->setStyleSheet(QStringLiteral("background-color:#3daee9"));
    connect(sendButton, &QPushButton::clicked, this, &AddLiverRoomWidget::sendSelectedRoom);
    grid->addWidget(sendButton, 0, 4);
    grid->addWidget(roomEdit, 1, 0, 1, 5);
    grid->addWidget(tabs, 2, 0, 5, 5);

    // Hot lists.
    auto *hotPage = new QWidget(tabs);
    auto *hotGrid = new QGridLayout(hotPage);
    hotGrid->setContentsMargins(1, 1, 1, 1);
    // The buttons are appended in area order, so a button's index in buttonList is its area
    // number, which switchHotLiver relies on. The lambda copies area because the loop variable is
    // gone by the time of a click.
    for (int area = 0; area < kHotAreaCount; ++area) {
        auto *button = new PushButton(hotAreaName(area), area == 0, hotPage);
        connect(button, &QPushButton::clicked, this, [this, area] { switchHotLiver(area); });
        hotGrid->addWidget(button, 0, area);
        buttonList << button;
    }
    hotLiverTable->setParent(hotPage);
    hotLiverTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUpHotTable();
    // Until collectHotLiverInfo enables the table there is no list behind its rows, and a click on
    // a header would only log a failure.
    hotLiverTable->setEnabled(false);
    connect(hotLiverTable->verticalHeader(), &QHeaderView::sectionClicked, this,
            &AddLiverRoomWidget::hotLiverAdd);
    hotGrid->addWidget(hotLiverTable, 1, 0, 1, 5);
    tabs->addTab(hotPage, QStringLiteral("正在直播"));

    // The virtual-streamer list.
    auto *hacoPage = new QWidget(tabs);
    auto *hacoGrid = new QGridLayout(hacoPage);
    hacoGrid->setContentsMargins(1, 1, 1, 1);
    refreshButton->setParent(hacoPage);
    vtbSearchButton->setParent(hacoPage);
    hacoGrid->addWidget(refreshButton, 0, 0);
    hacoGrid->addWidget(vtbSearchButton, 0, 1);
    // The connection is kept so that refreshHacoList can cut exactly this one while a download
    // runs.
    m_refreshClick =
        connect(refreshButton, &QPushButton::clicked, this, &AddLiverRoomWidget::refreshHacoList);
    connect(vtbSearchButton, &QPushButton::clicked, this, &AddLiverRoomWidget::vtbSearch);
    hacoTable->setParent(hacoPage);
    hacoTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(hacoTable->verticalHeader(), &QHeaderView::sectionClicked, this,
            &AddLiverRoomWidget::hacoAdd);
    hacoGrid->addWidget(hacoTable, 1, 0, 10, 5);
    tabs->addTab(hacoPage, QStringLiteral("个人势/箱"));
    readVtbFile();

    // The follow list.
    auto *followPage = new QWidget(tabs);
    auto *followGrid = new QGridLayout(followPage);
    followGrid->setContentsMargins(0, 0, 0, 0);
    uidEdit->setParent(followPage);
    uidEdit->setPlaceholderText(QStringLiteral("请输入你的uid"));
    uidEdit->setMinimumWidth(120);
    uidEdit->setMaximumWidth(300);
    followGrid->addWidget(uidEdit, 0, 0);
    auto *checkButton = new QPushButton(QStringLiteral("查询"), followPage);
    checkButton->setFixedHeight(27);
    checkButton->setStyleSheet(QStringLiteral("background-color:#3daee9"));
    connect(checkButton, &QPushButton::clicked, this, &AddLiverRoomWidget::checkFollows);
    followGrid->addWidget(checkButton, 0, 1);
    followStatus->setParent(followPage);
    followGrid->addWidget(followStatus, 0, 2);
    followGrid->addWidget(
        new QLabel(QStringLiteral("自动添加你关注的up直播间 （他人的关注只能拉取前100名）"),
                   followPage),
        0, 3, 1, 3);
    followTable->setParent(followPage);
    followTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUpColumns(followTable, liverHeaders, liverWidths);
    setUpRows(followTable, kFollowTableRows);
    connect(followTable->verticalHeader(), &QHeaderView::sectionClicked, this,
            &AddLiverRoomWidget::followLiverAdd);
    followGrid->addWidget(followTable, 1, 0, 6, 6);
    tabs->addTab(followPage, QStringLiteral("关注添加"));

    // Over the window's top edge until the first hot list arrives.
    busyBar->setRange(0, 0);
    // The bar is in no layout, so it is placed by hand across the 600 pixels the window starts
    // with.
    busyBar->setGeometry(0, 0, 600, 20);
    busyBar->raise();

    connect(getHotLiver, &GetHotLiver::roomInfoSummary, this,
            &AddLiverRoomWidget::collectHotLiverInfo);
    connect(getFollows, &GetFollows::roomInfoSummary, this,
            &AddLiverRoomWidget::collectFollowLiverInfo);
    connect(getFollows, &GetFollows::loginNeeded, this,
            [this] { followStatus->setText(QStringLiteral("登录后可获取关注列表")); });
    connect(downloadVTBList, &DownloadVTBList::vtbList, this, &AddLiverRoomWidget::collectVTBList);
    connect(downloadVTBList, &DownloadVTBList::vtbListFailed, this,
            &AddLiverRoomWidget::vtbListFailed);
}

// The workers are children of this widget and are deleted by the base class after this body.
// Ending them here means none is still running when that happens, or when the members their slots
// use are gone.
AddLiverRoomWidget::~AddLiverRoomWidget()
{
    getHotLiver->stopAndWait();
    getFollows->stopAndWait();
    downloadVTBList->stopAndWait();
}

QString AddLiverRoomWidget::vtbFilePath() const
{
    return QDir(appDir).filePath(QStringLiteral("utils/vtb.csv"));
}

// An open error and a parse error both travel in list.error and are logged last, so the rows that
// could be read are shown first. The table gets lineCount rows, but only those in list.rows are
// filled; hacoAdd turns down a click on one beyond them. The inner loop reads three fields without
// a check, so parseVtbFile has to deliver at least three per row.
void AddLiverRoomWidget::readVtbFile()
{
    QFile file(vtbFilePath());
    VtbFile list;
    if (file.open(QIODevice::ReadOnly))
        list = parseVtbFile(QString::fromUtf8(file.readAll()));
    else
        list.error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    vtbList = list.rows;
    setUpHacoTable(list.lineCount);
    for (int row = 0; row < vtbList.size(); ++row) {
        for (int column = 0; column < 3; ++column)
            hacoTable->setItem(row, column, new QTableWidgetItem(vtbList[row][column]));
    }
    if (!list.error.isEmpty())
        logFailure(QStringLiteral("vtb.csv 解析失败"), list.error);
}

void AddLiverRoomWidget::setUpHotTable()
{
    setUpColumns(hotLiverTable, liverHeaders, liverWidths);
    setUpRows(hotLiverTable, kHotTableRows);
}

void AddLiverRoomWidget::setUpHacoTable(int rows)
{
    setUpColumns(hacoTable,
                 {QStringLiteral("主播名"), QStringLiteral("直播间房号"), QStringLiteral("所属")},
                 {160, 160, 160});
    setUpRows(hacoTable, rows);
}

// Draws the list of currentPage, cut at kHotTableRows. An area without an entry yields an empty
// list and writes nothing; rows past the end of the list are left untouched, so a caller that
// needs them blank must clear the table first.
void AddLiverRoomWidget::fillHotTable()
{
    const LiverRows rows = hotLiverDict.value(currentPage);
    for (int row = 0; row < std::min(int(rows.size()), kHotTableRows); ++row)
        setRow(hotLiverTable, row, rows[row]);
}

void AddLiverRoomWidget::startHotLiverFetch()
{
    getHotLiver->startFetch();
}

// The position in lists is the area number. The dictionary is emptied first, so an area absent
// from this answer does not keep its old rooms. The page the user is on stays selected and is
// redrawn from the new data.
void AddLiverRoomWidget::collectHotLiverInfo(const QList<LiverRows> &lists)
{
    hotLiverDict.clear();
    for (int area = 0; area < lists.size(); ++area)
        hotLiverDict.insert(area, lists[area]);
    busyBar->hide();
    hotLiverTable->setEnabled(true);
    // Not cleared first: rows below a shorter list keep what they showed.
    fillHotTable();
}

void AddLiverRoomWidget::switchHotLiver(int index)
{
    // The button already pressed is ignored too, so a click on the current page redraws nothing.
    if (index < 0 || index >= buttonList.size() || buttonList[index]->pushToken)
        return;
    currentPage = index;
    for (int area = 0; area < buttonList.size(); ++area)
        buttonList[area]->setPushToken(area == index);
    // Clearing removes the old area's rows: going from 5 rooms to 3 would otherwise leave rows 3
    // and 4 on show. It also removes the header labels, so setUpHotTable must follow.
    hotLiverTable->clear();
    setUpHotTable();
    fillHotTable();
}

void AddLiverRoomWidget::appendRoomID(const QString &roomID)
{
    roomEdit->setText(withRoomID(roomEdit->text(), roomID));
}

void AddLiverRoomWidget::hotLiverAdd(int row)
{
    const LiverRows rows = hotLiverDict.value(currentPage);
    // The table has a fixed number of rows, so a click can land below the end of a shorter list.
    if (row < 0 || row >= rows.size()) {
        base::logger().exception(QStringLiteral("热门主播添加失败"));
        return;
    }
    appendRoomID(rows[row].roomID);
}

void AddLiverRoomWidget::hacoAdd(int row)
{
    // Rows from a download are plain split lines and may be short: "A" gives one field and is
    // logged as a failure, while "A,,B" has an empty room number and is passed over silently.
    if (row < 0 || row >= vtbList.size() || vtbList[row].size() < 2) {
        base::logger().exception(QStringLiteral("hacoAdd 失败"));
        return;
    }
    const QString roomID = vtbList[row][1];
    if (!roomID.isEmpty())
        appendRoomID(roomID);
}

void AddLiverRoomWidget::followLiverAdd(int row)
{
    if (row < 0 || row >= followLiverList.size()) {
        base::logger().exception(QStringLiteral("关注列表添加失败"));
        return;
    }
    appendRoomID(followLiverList[row]);
}

// The button stays enabled and only loses its click connection. endListUpdate restores it, so each
// way an update can end has to go through there, or the button would stay dead.
void AddLiverRoomWidget::refreshHacoList()
{
    // Busy until the download reports: further clicks do nothing.
    disconnect(m_refreshClick);
    refreshButton->setText(QStringLiteral("更新中..."));
    downloadVTBList->start();
}

// The file is written before anything in memory changes, so a failed write also leaves vtbList and
// the table as they were. The join puts nothing between the lines, so they have to bring their own
// line ends.
void AddLiverRoomWidget::collectVTBList(const QStringList &lines)
{
    // Written whole or not at all: a failed write leaves the old list as it was.
    try {
        config::writeFileAtomically(vtbFilePath(), lines.join(QString()).toUtf8());
    } catch (const base::Error &) {
        base::logger().exception(QStringLiteral("vtb.csv 写入失败"));
        endListUpdate(QStringLiteral("更新失败 请检查网络"));
        return;
    }
    vtbList.clear();
    // A line "A,123,B" becomes the fields A, 123 and B; field 1 is the room number hacoAdd reads.
    // Quotes have no special meaning here.
    for (const QString &line : lines)
        vtbList << line.split(QLatin1Char(','));
    hacoTable->clear();
    setUpHacoTable(lines.size());
    for (int row = 0; row < vtbList.size(); ++row) {
        // A line with two fields fills two cells, and fields after the third are kept in vtbList
        // but not shown.
        for (int column = 0; column < std::min(3, int(vtbList[row].size())); ++column)
            hacoTable->setItem(row, column, new QTableWidgetItem(vtbList[row][column]));
    }
    endListUpdate(QStringLiteral("更新完成"));
}

void AddLiverRoomWidget::vtbListFailed()
{
    endListUpdate(QStringLiteral("更新失败 请检查网络"));
}

void AddLiverRoomWidget::endListUpdate(const QString &result)
{
    refreshButton->setText(QStringLiteral("更新名单"));
    // Cutting the old connection again does no harm if it is already gone, and it ensures that one
    // click never starts two downloads.
    disconnect(m_refreshClick);
    m_refreshClick =
        connect(refreshButton, &QPushButton::clicked, this, &AddLiverRoomWidget::refreshHacoList);
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("更新VUP名单"), result,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // No nested event loop: the window stays responsive while the box is open.
    box->show();
}

void AddLiverRoomWidget::vtbSearch()
{
    QDesktopServices::openUrl(service::vtbSearchUrl());
}

void AddLiverRoomWidget::checkFollows()
{
    const QString uid = uidEdit->text();
    // An empty field passes and is handed on as an empty uid; other text that is not digits is
    // dropped without a message.
    if (!uid.isEmpty() && !base::isDigits(uid))
        return;
    // Removes a login hint left by an earlier query.
    followStatus->clear();
    getFollows->setUID(uid);
    getFollows->start();
}

// The table grows but never shrinks here. With 100 rows, an answer of 120 makes it 120; a later
// answer of 80 leaves rows 80 to 119 showing older rooms, but followLiverList then holds 80
// entries, so followLiverAdd refuses those rows.
void AddLiverRoomWidget::collectFollowLiverInfo(const LiverRows &rows)
{
    followLiverList.clear();
    for (const LiverRow &row : rows)
        followLiverList << row.roomID;
    // Not cleared first, like the hot table.
    if (rows.size() > followTable->rowCount())
        setUpRows(followTable, rows.size());
    for (int row = 0; row < rows.size(); ++row)
        setRow(followTable, row, rows[row]);
}

void AddLiverRoomWidget::sendSelectedRoom()
{
    // Hiding a window sends no close event, so the fetch that closeEvent would cancel is cancelled
    // here as well.
    getHotLiver->cancel();
    emit roomList(roomTokens(roomEdit->text()));
    roomEdit->clear();
    hide();
}

void AddLiverRoomWidget::closeEvent(QCloseEvent *event)
{
    // Only the hot-list fetch ends with the window; the other two report when they are done.
    getHotLiver->cancel();
    event->accept();
}

} // namespace roster
