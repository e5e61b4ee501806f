/*
 * Fixes the exact text of each scalar's key in one place, as compile-time views over string
 * literals, so code that writes a value and code that looks it up cannot drift apart.
 */
#pragma once

#include <QLatin1StringView>

/// The user-defaults keys of the tracker's scalars; the site's cookies carry the same names.
namespace TrackerKeys {
inline constexpr QLatin1StringView pagesRead{"VOSPagesRead"};
inline constexpr QLatin1StringView consecutivePages{"VOSConsecutivePages"};
// The texts follow no single prefix rule, so use the constant and never build a key.
inline constexpr QLatin1StringView bestConsecutivePages{"BestConsecutivePages"};
inline constexpr QLatin1StringView lastPageViewed{"VOSLastPageViewed"};
inline constexpr QLatin1StringView breakingReadthrough{"VOSBreakingReadthrough"};
inline constexpr QLatin1StringView returningVisitor{"VOSReturningVisitor"};
inline constexpr QLatin1StringView isRetina{"HTTP_IS_RETINA"};
inline constexpr QLatin1StringView readerMode{"ReaderMode"};
inline constexpr QLatin1StringView themePreset{"ThemePreset"};
inline constexpr QLatin1StringView totalReadingSeconds{"TotalReadingSeconds"};
inline constexpr QLatin1StringView localStateUpdatedAt{"LocalStateUpdatedAt"};
} // namespace TrackerKeys
