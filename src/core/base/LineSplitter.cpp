/*
 * Splits chunks into lines. feed puts the carried tail in front of each line it finishes and keeps
 * the unfinished rest in m_carry, and take_rest hands that tail out at the end of the stream.
 */
#include "core/base/LineSplitter.h"

QList<QByteArray> LineSplitter::feed(QByteArrayView chunk)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    if (m_after_cr && !chunk.isEmpty()) {
        m_after_cr = false;
        // Example: a chunk ending "ab\r" and then one starting "\ncd" give one line "ab", not an
        // extra empty line.
        if (chunk.front() == '\n')
            start = 1;
    }
    for (qsizetype i = start; i < chunk.size(); ++i) {
        const char c = chunk[i];
        if (c != '\n' && c != '\r')
            continue;
        QByteArray line = std::move(m_carry);
        m_carry = QByteArray();
        line.append(chunk.sliced(start, i - start));
        lines.append(std::move(line));
        start = i + 1;
        if (c == '\r') {
            if (start < chunk.size()) {
                if (chunk[start] == '\n') {
                    ++start;
                    ++i;
                }
            } else {
                m_after_cr = true;
            }
        }
    }
    m_carry.append(chunk.sliced(start));
    return lines;
}

QByteArray LineSplitter::take_rest()
{
    m_after_cr = false;
    QByteArray rest = std::move(m_carry);
    m_carry = QByteArray();
    return rest;
}
