#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace norvik::test {

// The whole content of a file; empty when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A fixture file of tests/data.
inline QByteArray testData(const QString &name)
{
    return readBytes(QStringLiteral(NORVIK_TEST_DATA "/") + name);
}

} // namespace norvik::test
