// ogmfile check: one line per file, "ok", what the scan found damaged or why the file cannot be read, and an
// exit status that tells scripts whether every file is sound.
#include <cstdio>

#include "tools/ogmfile/damage_report.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/tool_error.h"

namespace {

int Run(const ParsedArgs& args, ToolContext& context) {
    int status = 0;
    for (const std::string& path : args.Positional()) {
        // Every file is checked, whatever the ones before gave; Ctrl-C stops them all.
        try {
            ComPtr<IOGMFile3> component = OpenForReading(context.Host(), path, {.undecodableVideo = true});
            const ReportedDamage damage = ReadDamage(component.Get());
            component->CloseFile();
            if (damage.Empty()) {
                std::printf("%s: ok\n", path.c_str());
            } else {
                status = 1;
                std::printf("%s: damage: %s\n", path.c_str(), damage.Summary().c_str());
            }
        } catch (const InterruptedError&) {
            throw;
        } catch (const ToolError& error) {
            status = 1;
            // The message names the file already.
            std::printf("%s\n", error.what());
        }
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

const Subcommand kCheckCommand{
    {ListedSubcommand("check").name,
     {"FILE..."},
     ListedSubcommand("check").summary,
     "Opens each FILE as info does and prints \"FILE: ok\", \"FILE: damage: <summary>\" (junk between\n"
     "pages, pages failing their checksum, granules not taken, streams cut short) or why FILE cannot be\n"
     "read. The exit status is 0 when every FILE is sound, 1 otherwise, for batch use:\n"
     "`ogmfile check *.ogm || echo some files need a look`. `info --json` lists the damage in detail.",
     {}},
    Run};
