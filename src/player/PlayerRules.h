#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace player {

// The top bar's text: four spaces, "窗口", the slot number counted from 1 (id + 1), two
// spaces and the title, cut after 20 characters.
QString topBarText(int id, const QString &title);

// The waits between the attempts of a step that keeps failing: the first, then each twice the
// one before, up to the last; a success starts over from the first.
class RetryDelays
{
public:
    RetryDelays(int firstMs, int lastMs) : m_firstMs(firstMs), m_lastMs(lastMs), m_nextMs(firstMs)
    {
    }
    // The wait before the next attempt.
    int next();
    void reset() { m_nextMs = m_firstMs; }

private:
    int m_firstMs;
    int m_lastMs;
    int m_nextMs;
};

// The waits of a player's room lookup that keeps failing: a blip of the service of a few
// seconds is bridged at once, and after an outage of any length the player asks again
// within 8 s of the service's return, so that the picture is back soon after it (sixteen
// players then ask twice a second while the service is down).
constexpr int kFirstLookupRetryMs = 2000;
constexpr int kLastLookupRetryMs = 8000;

// The volume libVLC is given: the user's volume times the boost, cut toward zero.
int amplifiedVolume(int volume, double volumeAmplify);

// A room ID: a non-empty run of the decimal digits 0 to 9 ("0" means no room).
bool isRoomID(const QString &text);

// What a text dropped on a player asks for.
struct DropRequest
{
    enum Kind { Nothing, Room, Exchange };
    Kind kind = Nothing;
    QString roomID;    // Room: the room to take; Exchange: the sender's room
    int senderId = -1; // Exchange: the dragged player's id
};

// Reads a dropped text. A text containing "roomID" names a room: the piece between the first
// ":" and the next ":" or the end, spaces around it ignored. Otherwise a text containing
// "exchange" is "…exchange:<sender id>:<sender room>", sent by an embedded player (ids 0 to
// 15). Any other text asks for nothing. Throws base::Error for a room or exchange text that
// does not carry a room ID and, for an exchange, an embedded player's id: such a text must
// change nothing, and it would otherwise reach the document and the main window's slots.
DropRequest readDropText(const QString &text);

// The text a drag that starts on a player carries: "exchange:<id>:<room>" for an embedded
// player, the empty text for a floating one.
QString dragText(bool top, int id, const QString &roomID);

// Which of the control bar's narrowable controls a player of this width shows; the reload,
// volume and stop buttons are always shown.
struct BarControls
{
    bool titleLabel;
    bool play;
    bool commentButton;
    bool slider;
};
BarControls barControlsShown(int width);

// One entry of a context-menu choice: its text and the value it sets.
struct MenuChoice
{
    QString text;
    double value;
};
// "自动" (base::kAutoQuality), "原画", "蓝光", "超清", "流畅" with their quality codes.
const QVector<MenuChoice> &qualityChoices();
// "原始音效" 0 and "杜比音效" 5 (libVLC's Dolby-surround channel mode).
const QVector<MenuChoice> &audioChoices();
// "x 0.5" to "x 4.0".
const QVector<MenuChoice> &amplifyChoices();
// "100%" to "20%", in percent.
const QVector<MenuChoice> &opacityChoices();
// The index of the choice that carries the check mark for the current value, -1 for none.
int checkedChoice(const QVector<MenuChoice> &choices, double current);

// How hard one player's decoder works. Sixteen decoders that each start a thread per core
// fight for the processor, and a small cell does not show what the loop filter smooths.
struct DecoderLoad
{
    int threads = 0; // 0: libVLC's choice
    bool skipLoopFilter = false;
    bool operator==(const DecoderLoad &other) const
    {
        return threads == other.threads && skipLoopFilter == other.skipLoopFilter;
    }
};
// The load for a picture area of this size on a screen of that size: one thread up to a
// quarter of the screen, libVLC's choice above it; no loop filter up to a ninth.
DecoderLoad decoderLoadFor(const QSize &area, const QSize &screen);
// The media options that apply a load (none for the default one).
QStringList decoderOptions(const DecoderLoad &load);

// The decoding option of a watchdog's rebuild with hardware decoding: the platform's own
// decoder interface (DXVA2 on Windows, VA-API on Linux, libVLC's choice elsewhere). libVLC decodes
// in software when the device is missing.
QString hardwareRebuildDecoding();

} // namespace player
