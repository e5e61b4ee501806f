#pragma once

#include <QString>

/// Reading time as people read it: "1h 2m", "2m 5s", "59s" (fractions of a second dropped).
[[nodiscard]] QString formatDuration(double seconds);
