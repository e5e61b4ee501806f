/*
 * Latches cancellation, then notifies connected transfers.
 */
#include "CancelToken.h"

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    // Set before emitting, so a slot that cancels again returns early.
    m_cancelled = true;
    Q_EMIT cancelled();
}
