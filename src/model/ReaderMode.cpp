/*
 * Maps each reading mode to its stored text and back. The way back compares the text with
 * rawValue() of the modes in allCases(), so a new mode must be added to both.
 */
#include "ReaderMode.h"

using namespace Qt::StringLiterals;

namespace ReaderModes {

QList<ReaderMode> allCases()
{
    return {ReaderMode::webcomic, ReaderMode::singlePage};
}

QString rawValue(ReaderMode mode)
{
    switch (mode) {
    case ReaderMode::webcomic:
        return u"webcomic"_s;
    case ReaderMode::singlePage:
        return u"singlePage"_s;
    }
    return {};
}

std::optional<ReaderMode> fromRawValue(const QString &raw)
{
    for (ReaderMode mode : allCases()) {
        // The match is exact, so "singlepage" finds no mode.
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace ReaderModes
