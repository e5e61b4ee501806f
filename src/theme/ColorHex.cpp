/*
 * Trims the text to its outermost letters or digits, folds the leading hexadecimal digits into one
 * integer, then lets the trimmed length decide how that integer splits into channels.
 */
#include "ColorHex.h"

QColor colorFromHex(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !text[begin].isLetterOrNumber())
        ++begin;
    while (end > begin && !text[end - 1].isLetterOrNumber())
        --end;
    const QStringView hex = text.mid(begin, end - begin);

    // The longest hexadecimal number at the start; digits beyond 64 bits wrap like the scanner's.
    quint64 v = 0;
    for (const QChar c : hex) {
        const char16_t u = c.unicode();
        int value;
        if (u >= u'0' && u <= u'9')
            value = u - u'0';
        else if (u >= u'a' && u <= u'f')
            value = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            value = u - u'A' + 10;
        else
            break;
        v = (v << 4) | static_cast<quint64>(value);
    }

    int a = 255;
    int r = 128;
    int g = 128;
    int b = 128;
    // The length counts every character left after trimming, not just the digits read, so "xyz"
    // takes the three-digit case with v = 0 and gives opaque black, not grey.
    switch (hex.size()) {
    case 8:
        a = int((v >> 24) & 255);
        r = int((v >> 16) & 255);
        g = int((v >> 8) & 255);
        b = int(v & 255);
        break;
    case 6:
        r = int((v >> 16) & 255);
        g = int((v >> 8) & 255);
        b = int(v & 255);
        break;
    case 3:
        // Multiplying by 17 repeats a digit: F0A gives 255, 0, 170.
        r = int(((v >> 8) & 15) * 17);
        g = int(((v >> 4) & 15) * 17);
        b = int((v & 15) * 17);
        break;
    default:
        break;
    }
    return QColor(r, g, b, a);
}
