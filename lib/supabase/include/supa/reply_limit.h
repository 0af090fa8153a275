#pragma once
// A cap on the bytes of a reply: a broken or hostile server cannot make the client hold more
// than it asked for.
#include "supa/errors.h"

#include <QtGlobal>

#include <memory>

class QNetworkReply;

namespace supa {

// No answer of the service comes near this: API replies are pages of at most 1000 rows.
inline constexpr qint64 kMaxReplyBytes = 64 * 1024 * 1024;

// The answer was larger than the client takes.
class ReplyTooLargeError : public Error {
public:
    explicit ReplyTooLargeError(QString message) : Error(std::move(message)) {}
};

// Ends the reply once it announces or brings more than maxBytes; the flag then tells why it
// ended (throw ReplyTooLargeError).
std::shared_ptr<bool> limitReplyBytes(QNetworkReply *reply, qint64 maxBytes);

} // namespace supa
