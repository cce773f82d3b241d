#pragma once

#include <QMetaType>
#include <QString>

namespace comments {

// A viewer comment or a paid message with what a comment file keeps of it. Members the
// service left out or sent in another type keep these defaults.
struct CommentRecord
{
    enum class Kind { Comment, Paid };
    static constexpr quint32 kDefaultColour = 0xFFFFFF;

    Kind kind = Kind::Comment;
    QString text;
    QString user;
    qint64 uid = 0;                  // comments: the sender's
    quint32 colour = kDefaultColour; // comments: 0xRRGGBB
    qint64 sentMs = 0;               // comments: the service's Unix time of sending, in ms
    QString price;                   // paid messages: the price as the service wrote it
    qint64 receivedMs = 0;           // this machine's Unix time when the message was read, in ms
};

} // namespace comments

Q_DECLARE_METATYPE(comments::CommentRecord)
