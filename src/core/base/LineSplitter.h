#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts a byte stream that arrives in arbitrary chunks into text lines. A line ends at LF, CR or
// CR LF (ffmpeg ends its repeated status line with a bare CR, so each update is a line of its
// own); the ending is not part of the line. Only the unfinished tail is carried from one chunk to
// the next, so the work per chunk is proportional to the chunk, never to the output so far.
class LineSplitter final {
public:
    // The complete lines that this chunk finishes, in order.
    QList<QByteArray> feed(QByteArrayView chunk);

    // The unterminated tail (empty when the stream ended on a line ending); clears it.
    QByteArray take_rest();
    bool has_rest() const { return !m_carry.isEmpty(); }

private:
    QByteArray m_carry;
    bool m_after_cr = false;  // a CR ended the last line: an LF right after it belongs to it
};
