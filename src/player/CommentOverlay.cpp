#include "player/CommentOverlay.h"

#include "base/Error.h"
#include "base/OnePerPass.h"
#include "base/log.h"
#include "comments/CommentConnection.h"
#include "comments/CommentWindow.h"
#include "comments/CommentWindowRules.h"
#include "comments/PlayerCommentStreams.h"
#include "comments/TextOptions.h"
#include "widgets/CommonWidget.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTextBrowser>

namespace player {
namespace {

// Comment lines that arrive within this time are shown together.
constexpr int kLinesIntervalMs = 200;
// The first placement tries again at this interval until the window sits on the video.
constexpr int kPlacementIntervalMs = 50;

} // namespace

CommentOverlay::CommentOverlay(QWidget *player, QWidget *video,
                               std::shared_ptr<config::TextSetting> record, bool startWithStream,
                               const QString &streamName)
    : QObject(player), m_player(player), m_video(video), m_record(std::move(record)),
      m_startWithStream(startWithStream)
{
    m_window = new comments::CommentWindow(player);
    comments::TextOptions *panel = m_window->optionWidget;
    const config::TextSetting values = *m_record;

    // For each field: apply the value, set the control, and only then connect the control,
    // so that building the panel calls no setter.
    setCommentOpacity(values.opacity);
    panel->opacitySlider->setValue(values.opacity);
    connect(panel->opacitySlider, &widgets::Slider::value, this,
            &CommentOverlay::setCommentOpacity);

    const auto bindCombo = [this](QComboBox *box, int index, void (CommentOverlay::*setter)(int)) {
        (this->*setter)(index);
        box->setCurrentIndex(index);
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, setter);
    };
    bindCombo(panel->horizontalCombobox, values.widthIndex, &CommentOverlay::setHorizontalPercent);
    bindCombo(panel->verticalCombobox, values.heightIndex, &CommentOverlay::setVerticalPercent);
    bindCombo(panel->translateCombobox, values.paneMode, &CommentOverlay::setTranslateBrowser);

    setTranslateFilter(values.filterText);
    panel->translateFilter->setText(values.filterText);
    connect(panel->translateFilter, &QLineEdit::textChanged, this,
            &CommentOverlay::setTranslateFilter);

    bindCombo(panel->fontSizeCombox, values.fontIndex, &CommentOverlay::setFontSize);

    if (!m_startWithStream) {
        m_record->on = false;
        m_window->hide();
    }
    connect(m_window, &comments::CommentWindow::closeSignal, this,
            [this] { m_record->on = false; });
    connect(m_window, &comments::CommentWindow::moveSignal, this,
            [this](const QPoint &point) { placeWindow(point); });

    m_stream = new comments::CommentConnection(QStringLiteral("0"), this);
    m_stream->setObjectName(streamName);
    connect(
        m_stream, &comments::CommentConnection::roomEvent, this,
        [this](const comments::RoomEvent &event) { emit roomEvent(m_stream->shownRoom(), event); });
    // finished() comes from the stream's thread after isRunning() has turned false.
    connect(m_stream, &comments::CommentConnection::finished, this,
            &CommentOverlay::streamRunsChanged, Qt::QueuedConnection);
    // A recording of the room takes its comments from this stream while it shows them.
    comments::PlayerCommentStreams::shared().add(m_stream);
    connect(this, &CommentOverlay::streamRunsChanged, &comments::PlayerCommentStreams::shared(),
            &comments::PlayerCommentStreams::runsChanged);

    // The comment window is a top-level window: it finds its place once the player is shown.
    m_placementTimer.setInterval(kPlacementIntervalMs);
    connect(&m_placementTimer, &QTimer::timeout, this, &CommentOverlay::placeInitially);
    m_placementTimer.start();
    m_linesTimer.setSingleShot(true);
    m_linesTimer.setInterval(kLinesIntervalMs);
    connect(&m_linesTimer, &QTimer::timeout, this, &CommentOverlay::showPendingLines);
}

void CommentOverlay::setCommentOpacity(int value)
{
    // The record keeps the clamped value, and the window is given that one, not the raw argument.
    m_record->opacity = comments::clampOpacity(value);
    m_window->applyOpacity(m_record->opacity);
}

void CommentOverlay::setHorizontalPercent(int index)
{
    m_record->widthIndex = index;
    m_widthFraction = comments::percentOf(index);
    // Only the width changes here. The product is cut, not rounded: a player 1013 pixels wide at a
    // fraction of 0.2 gives 202.6, so 202.
    m_window->resize(int(m_player->width() * m_widthFraction), m_window->height());
    m_window->scrollToEnd();
}

void CommentOverlay::setVerticalPercent(int index)
{
    m_record->heightIndex = index;
    m_heightFraction = comments::percentOf(index);
    m_window->resize(m_window->width(), int(m_player->height() * m_heightFraction));
    m_window->scrollToEnd();
}

void CommentOverlay::setTranslateBrowser(int index)
{
    m_record->paneMode = index;
    m_window->applyPaneMode(index);
    m_window->resize(int(m_player->width() * m_widthFraction),
                     int(m_player->height() * m_heightFraction));
}

void CommentOverlay::setTranslateFilter(const QString &text)
{
    m_record->filterText = text;
    // Lines already waiting are sorted by the new filters too, since showPendingLines() reads
    // m_filters only when it runs.
    m_filters = comments::splitFilters(text);
}

void CommentOverlay::setFontSize(int index)
{
    m_record->fontIndex = index;
    m_window->applyFont(index);
}

void CommentOverlay::applyRecord(std::shared_ptr<config::TextSetting> record)
{
    // From here on the setters write to the new record; the old one is released unchanged.
    m_record = std::move(record);
    m_window->applyOpacity(m_record->opacity);
    // The fractions are only stored; the window takes the new size at the next fitToPlayer() or
    // setter that resizes it.
    m_widthFraction = comments::percentOf(m_record->widthIndex);
    m_heightFraction = comments::percentOf(m_record->heightIndex);
    m_window->applyPaneMode(m_record->paneMode);
    m_filters = comments::splitFilters(m_record->filterText);
    m_window->applyFont(m_record->fontIndex);
}

void CommentOverlay::placeInitially()
{
    const QPoint origin = m_video->mapToGlobal(QPoint(0, 0));
    // A move is not taken as done: the next tick compares again, and the timer stops only when
    // pos() reads back the video's corner. m_offset is not written here; its initial (0, 0) stands
    // for that same corner.
    if (m_window->pos() != origin)
        m_window->move(origin);
    else
        m_placementTimer.stop();
}

void CommentOverlay::placeWindow(std::optional<QPoint> requested)
{
    const QPoint origin = m_video->mapToGlobal(QPoint(0, 0));
    const QPoint target = comments::clampPlacement(requested.value_or(m_window->pos()), origin,
                                                   m_video->size(), m_window->size());
    m_window->move(target);
    // Taken from pos() after the move, not from target, so it records where the window really is.
    // With the video at (100, 50) and the window at (130, 90) the offset is (30, 40); if the video
    // moves to (300, 50), followPlayer() moves the window to (330, 90).
    m_offset = m_window->pos() - origin;
}

void CommentOverlay::followPlayer()
{
    m_window->move(m_video->mapToGlobal(QPoint(0, 0)) + m_offset);
}

void CommentOverlay::followMainWindow()
{
    const QPoint origin = m_video->mapToGlobal(QPoint(0, 0));
    m_window->move(origin + m_offset);
    m_offset = m_window->pos() - origin;
}

void CommentOverlay::playerResized()
{
    if (!m_window->isVisible()) {
        fitToPlayer(); // only recorded until it shows
        return;
    }
    // A shown comment window lays its panes' text out again at its new size, which takes a
    // while with full panes; a resize of the main window or a layout change resizes every
    // player of the grid at once, so the comment windows follow one per pass of the event
    // loop. Made once and never destroyed, so that its timer never outlives the application.
    static auto *resizes =
        new base::OnePerPass<CommentOverlay>([](CommentOverlay *o) { o->fitToPlayer(); });
    resizes->add(this);
}

void CommentOverlay::fitToPlayer()
{
    // The size must be set before placeWindow(), which clamps by the window's current size;
    // otherwise a window that grew near an edge could stick out of the video.
    m_window->resize(int(m_player->width() * m_widthFraction),
                     int(m_player->height() * m_heightFraction));
    m_window->scrollToEnd();
    placeWindow();
}

void CommentOverlay::toggle()
{
    if (m_window->isHidden()) {
        m_window->show();
        if (!m_startWithStream) {
            // Hiding the window leaves the connection in place, so it may still exist here. A
            // second one would queue each line twice.
            if (!m_streamLines)
                attachStream();
            m_stream->restart();
            m_startWithStream = true;
            emit streamRunsChanged();
        }
    } else {
        m_window->hide();
        // The running stream is left alone; the flag only keeps the next startStream() from
        // restarting it and showing the window.
        m_startWithStream = false;
    }
    m_record->on = !m_window->isHidden();
}

void CommentOverlay::open()
{
    if (m_window->isHidden())
        toggle();
}

void CommentOverlay::setVisible(bool visible)
{
    // The record's "on" is read but not written, so a window hidden this way returns with the next
    // call for true.
    m_window->setVisible(visible && m_record->on);
}

void CommentOverlay::prepare()
{
    m_stream->prepare();
}

void CommentOverlay::startStream(const QString &roomID)
{
    m_stream->setRoomID(roomID);
    // Detaching also discards lines still waiting from the previous room, so they do not mix with
    // those of the new one.
    detachStream();
    if (m_startWithStream) {
        attachStream();
        m_stream->restart();
        m_window->show();
        emit streamRunsChanged();
    }
}

QString CommentOverlay::streamRoom() const
{
    return m_stream->isRunning() ? m_stream->shownRoom() : QString();
}

void CommentOverlay::stopStream()
{
    // Detached first, because the run may go on for a while after the request and its further
    // lines must not be queued.
    detachStream();
    m_stream->requestStop();
}

void CommentOverlay::attachStream()
{
    m_streamLines = connect(m_stream, &comments::CommentConnection::message, this,
                            &CommentOverlay::queueCommentLine);
}

void CommentOverlay::detachStream()
{
    // The error is thrown and caught on the spot so that exception() is called inside a catch
    // block; a missing connection is logged and the caller carries on.
    try {
        if (!m_streamLines)
            throw base::Error(QStringLiteral("message is not connected to queueCommentLine"));
        disconnect(m_streamLines);
        m_streamLines = {};
        m_pendingLines.clear();
    } catch (const base::Error &) {
        base::logger().exception(QStringLiteral("停止弹幕出错"));
    }
}

void CommentOverlay::queueCommentLine(const QString &line)
{
    // A busy room sends many lines a second: they reach the panes together, laid out once.
    m_pendingLines << line;
    // A running timer is not restarted, or a busy room would put off the batch again and again.
    // Lines at 0, 150 and 190 ms all show at about 200 ms; one at 250 ms starts a new wait until
    // about 450 ms.
    if (!m_linesTimer.isActive())
        m_linesTimer.start();
}

void CommentOverlay::showPendingLines()
{
    QStringList comments;
    QStringList translations;
    for (const QString &line : qAsConst(m_pendingLines))
        (comments::isTranslation(m_filters, line) ? translations : comments) << line;
    // Emptied before the signal below, so that a line queued by one of its slots stays for the
    // next batch.
    m_pendingLines.clear();
    m_window->appendComments(comments);
    m_window->appendTranslations(translations);
    if (!translations.isEmpty())
        emit translationsShown(translations);
}

void CommentOverlay::clearPanes()
{
    // Only text already shown goes; lines in m_pendingLines still reach the emptied panes with the
    // next batch.
    m_window->commentPane->clear();
    m_window->translationPane->clear();
}

} // namespace player
