// ogmfile's work, in the tool library the executable loads (see main.cpp): the options of every subcommand,
// the help, and the subcommand the command line names. The tool creates the component by its ProgID and
// drives it through its interface only, as any host does.
#include "tools/ogmfile/tool_main.h"

#include <signal.h>

#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/progress_report.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/tool_help.h"
#include "tools/ogmfile/version_line.h"

namespace {

const Subcommand* const kSubcommands[] = {
    &kInfoCommand,  &kCheckCommand,   &kFrameMd5Command, &kFramesCommand,    &kThumbsCommand,
    &kAudioCommand, &kExtractCommand, &kWriteCommand,    &kTranscodeCommand, &kRemuxCommand,
    &kTagsCommand,  &kCutCommand,     &kGenerateCommand, &kRegisterCommand,  &kUnregisterCommand,
};
// Each takes its name from the list the help gives (subcommand_list.h): the two hold the same subcommands.
static_assert(std::size(kSubcommands) == std::size(kSubcommandList));

}  // namespace

int KrellOgmfileToolMain(int argc, char** argv) {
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
            std::printf("%s\n", kVersionLine);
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
