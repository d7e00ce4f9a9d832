#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace olto {

// Writes one exact UTF-8 line (plus "\n") to standard output. Safe from any thread.
void consoleLine(const QString &line);

// How a console line writes a flag.
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Captures console lines for the life of the object instead of printing them (tests).
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }
    void clear();

private:
    ConsoleCapture(const ConsoleCapture &) = delete;
    QStringList m_lines;
    ConsoleCapture *m_outer = nullptr; // captures nest: the innermost one takes the lines
};

} // namespace olto
