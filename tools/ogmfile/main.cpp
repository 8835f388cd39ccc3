// ogmfile: the command-line host of the Ogg media-file component. It creates the component by its ProgID and
// drives it through its interface only, as any host does.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/progress_report.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"

#ifndef KRELL_VERSION
#error "the build gives the project's version"
#endif

#include <signal.h>

namespace {

const Subcommand* const kSubcommands[] = {
    &kInfoCommand,  &kCheckCommand,   &kFrameMd5Command, &kFramesCommand,    &kThumbsCommand,
    &kAudioCommand, &kExtractCommand, &kWriteCommand,    &kTranscodeCommand, &kRemuxCommand,
    &kTagsCommand,  &kCutCommand,     &kGenerateCommand, &kRegisterCommand,  &kUnregisterCommand,
};

void PrintToolHelp() {
    std::printf(
        "usage: ogmfile [--registry] [-q] [-progress FILE] SUBCOMMAND [options]\n"
        "       ogmfile --version\n\n"
        "Reads, inspects and writes Ogg files (OGM, Theora, Vorbis) through the KrellOGMFile3 component.\n\n"
        "subcommands:\n");
    for (const Subcommand* command : kSubcommands)
        std::printf("  %-12s %s\n", command->definition.name.c_str(), command->definition.summary.c_str());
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

}  // namespace

int main(int argc, char** argv) {
    // A reader of standard output that goes away must give a failed write with its reason, not end the tool
    // silently; signals that end the work first give up the files being written.
    signal(SIGPIPE, SIG_IGN);
    CatchInterruptions();
    std::vector<std::string> args(argv + 1, argv + argc);
    // The options of every subcommand may stand anywhere before "--".
    bool useRegistry = false;
    std::string progressTarget;
    for (auto it = args.begin(); it != args.end() && *it != "--";) {
        if (*it == "--version") {
            std::printf("ogmfile %s (KrellOGMFile3)\n", KRELL_VERSION);
            return 0;
        }
        if (*it == "--registry") {
            useRegistry = true;
        } else if (*it == "-q" || *it == "--quiet") {
            SetQuiet(true);
        } else if (*it == "-progress" || *it == "--progress") {
            // ffmpeg's spelling, and the tool's own long form.
            if (it + 1 == args.end() || *(it + 1) == "--") {
                std::fprintf(stderr, "ogmfile: %s needs a value (FILE, or - for standard output)\n",
                             it->c_str());
                return 2;
            }
            it = args.erase(it);
            progressTarget = *it;
        } else if (it->rfind("--progress=", 0) == 0) {
            progressTarget = it->substr(11);
        } else {
            ++it;
            continue;
        }
        it = args.erase(it);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintToolHelp();
        return args.empty() ? 2 : 0;
    }
    const Subcommand* command = nullptr;
    for (const Subcommand* candidate : kSubcommands)
        if (candidate->definition.name == args[0]) command = candidate;
    if (!command) {
        std::fprintf(stderr, "ogmfile: unknown subcommand \"%s\"; see ogmfile --help\n", args[0].c_str());
        return 2;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (WantsHelp(rest)) {
        std::printf("%s", HelpText(command->definition).c_str());
        return 0;
    }
    try {
        const ParsedArgs parsed = ParseCommandLine(command->definition, rest);
        if (!progressTarget.empty()) OpenProgressReport(progressTarget);
        int status = 0;
        {
            ToolContext context(useRegistry);
            status = command->run(parsed, context);
        }
        // A signal that came when no loop looked: the work is done, but the caller asked the tool to stop.
        if (InterruptSignal() != 0) EndAsInterrupted();
        if (status == 0) CheckStandardOutput();
        return status;
    } catch (const InterruptedError& error) {
        std::fprintf(stderr, "ogmfile %s: %s\n", command->definition.name.c_str(), error.what());
        EndAsInterrupted();
    } catch (const UsageError& error) {
        std::fprintf(stderr, "ogmfile %s: %s\nsee ogmfile %s --help\n", command->definition.name.c_str(),
                     error.what(), command->definition.name.c_str());
        return 2;
    } catch (const ToolError& error) {
        std::fprintf(stderr, "ogmfile %s: %s\n", command->definition.name.c_str(), error.what());
        // A failure that a signal caused (a read cut short) ends as the signal does.
        if (InterruptSignal() != 0) EndAsInterrupted();
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ogmfile %s: out of memory\n", command->definition.name.c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ogmfile %s: %s\n", command->definition.name.c_str(), error.what());
        return 1;
    }
}
