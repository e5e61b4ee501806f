#pragma once

/// What an inkvale-cli run ends with. Scripts branch on these, so every command returns one of them and
/// never a bare number; the README's table lists the same values.
enum class ExitCode : int
{
    success = 0,
    /// The command was understood but did not work: network, site, files, anything else.
    failure = 1,
    /// The command line was wrong: unknown command or option, missing or malformed arguments.
    usage = 2,
    /// A chapter id the catalogue does not have.
    noSuchChapter = 3,
    /// A download stopped by Ctrl-C (128 + SIGINT, as shells report it).
    interrupted = 130,
};
