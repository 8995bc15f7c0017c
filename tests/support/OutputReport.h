#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace norvik::test {

// A message as the link writes it to the counter: report ID 1, the message,
// zeros up to `length` bytes.
inline QByteArray outputReport(QByteArrayView message, int length = 65)
{
    QByteArray r(length, '\0');
    r[0] = 1;
    r.replace(1, message.size(), message.toByteArray());
    return r;
}

// The same, the message given in hex ("a101").
inline QByteArray outputReportHex(const QByteArray &messageHex, int length = 65)
{
    return outputReport(QByteArray::fromHex(messageHex), length);
}

} // namespace norvik::test
