#pragma once

#include <QColor>
#include <QStringView>

/// A colour from hexadecimal text: "B0A1C9", "#B0A1C9", "F0A" (each digit doubled), "80FF0000"
/// (alpha first). Surrounding characters that are not letters or digits are ignored; text without a
/// hexadecimal number reads as 0, and any length other than 3, 6 or 8 gives a medium grey.
[[nodiscard]] QColor colorFromHex(QStringView text);
