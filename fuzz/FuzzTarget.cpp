// One libFuzzer target; INKVALE_FUZZ_ENTRY names the FuzzEntryPoints function it drives.

#include "FuzzEntryPoints.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#ifndef INKVALE_FUZZ_ENTRY
#error "INKVALE_FUZZ_ENTRY must name an entry point of FuzzEntryPoints"
#endif

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The trackers use timers, threads and queued signals; those want an application object. It is
    // never deleted, so it outlives everything the entry points keep between inputs.
    new QCoreApplication(*argc, *argv);
    // libFuzzer ends with exit(). The cookie and link targets keep trackers whose save worker may still
    // be opening the settings file then, while exit() already tears down Qt's globals under it. An
    // empty input makes what the entry point keeps now, after Qt's globals, so the handler registered
    // next runs before they go and drops the trackers (waiting for their saves) first.
    static_cast<void>(FuzzEntryPoints::INKVALE_FUZZ_ENTRY(QByteArray()));
    std::atexit([] { FuzzEntryPoints::release(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The pointer arithmetic is libFuzzer's interface; the copy keeps the decoders off its buffer.
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    static_cast<void>(FuzzEntryPoints::INKVALE_FUZZ_ENTRY(bytes));
    return 0;
}
