// The help `ogmfile --help` prints: the usage, the subcommands with their summaries, the options of every
// subcommand. Both the executable and the tool library print it.
#pragma once

#include <cstdio>

#include "tools/ogmfile/subcommand_list.h"

// Being inline lets this definition stand in a header that several source files include.
inline void PrintToolHelp() {
    // The text is itself the printf format, so a literal percent sign added to it has to be
    // doubled.
    std::printf(
        "usage: ogmfile [--registry] [-q] [-progress FILE] SUBCOMMAND [options]\n"
        "       ogmfile --version\n\n"
        "Reads, inspects and writes Ogg files (OGM, Theora, Vorbis) through the KrellOGMFile3 component.\n\n"
        "subcommands:\n");
    // Names are padded to 12 columns: "tags" gets eight spaces after it. A longer name would still
    // print whole but push its summary out of line.
    for (const ListedName& command : kSubcommandList)
        std::printf("  %-12s %s\n", command.name, command.summary);
    // KrellOgmfileToolMain parses these options by hand, so a change there needs one here too. The
    // shell statuses are 128 plus the signal number: 130 for SIGINT (2), 143 for SIGTERM (15), 129
    // for SIGHUP (1).
    std::printf(
        "\noptions of every subcommand:\n"
        "  --registry     create the component and its media objects through the registry (see `ogmfile\n"
        "                 register`) instead of the modules linked into the tool\n"
        "  -q, --quiet    no progress bar and no summary line; errors still go to stderr\n"
        "  -progress FILE, --progress FILE\n"
        "                 write the progress of a long job to FILE (- for standard output) as ffmpeg's\n"
        "                 -progress does: key=value lines (frame, out_time_us, out_time, total_size, speed,\n"
        "                 ...) in blocks ending with progress=continue, the last with progress=end\n"
        "  --version      print the version and exit\n\n"
        "Errors go to stderr; the exit status is 0 on success, 1 when the work failed, 2 for a command line\n"
        "the tool cannot follow; after Ctrl-C, SIGTERM or SIGHUP the tool removes what it was writing and\n"
        "ends by that signal (status 130, 143, 129 in a shell).\n"
        "`ogmfile SUBCOMMAND --help` describes a subcommand.\n");
}
