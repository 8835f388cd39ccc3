// ogmfile tags: the comment entries of a file's tagged stream (its first Vorbis stream, else its first Theora
// or OGM stream), listed as vorbiscomment -l lists them, or changed by a lossless rewrite: the comment header
// replaced, every other packet and page copied, granule positions kept.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/ogmfile/comment_rewrite.h"
#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// A field name as comment headers allow it: printable ASCII from 0x20 to 0x7D without '='.
void CheckFieldName(const std::string& name, const std::string& option) {
    const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c >= 0x20 && c <= 0x7D && c != '=';
    });
    if (!valid)
        throw UsageError("--" + option + " needs a field name of printable ASCII without '=', not \"" + name +
                         "\"");
}

bool SameField(const std::string& entry, const std::string& name) {
    const std::size_t equals = entry.find('=');
    const std::string field = entry.substr(0, equals);
    if (field.size() != name.size()) return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(field[i]) != upper(name[i])) return false;
    }
    return true;
}

int Run(const ParsedArgs& args, ToolContext&) {
    const std::string& path = args.Positional()[0];
    const std::vector<std::string> sets = args.Values("set");
    const std::vector<std::string> removes = args.Values("remove");
    const StreamComments stored = ReadStreamComments(path);

    if (sets.empty() && removes.empty()) {
        if (args.Has("output")) throw UsageError("tags -o needs --set or --remove");
        for (const std::string& entry : stored.comments) std::printf("%s\n", entry.c_str());
        return 0;
    }

    // Removals first, then each --set replaces every entry of its field (names compare ignoring case).
    std::vector<std::string> comments = stored.comments;
    for (const std::string& name : removes) {
        CheckFieldName(name, "remove");
        std::erase_if(comments, [&](const std::string& entry) { return SameField(entry, name); });
    }
    for (const std::string& assignment : sets) {
        const std::size_t equals = assignment.find('=');
        if (equals == std::string::npos)
            throw UsageError("--set takes KEY=VALUE, not \"" + assignment + "\"");
        const std::string name = assignment.substr(0, equals);
        CheckFieldName(name, "set");
        std::erase_if(comments, [&](const std::string& entry) { return SameField(entry, name); });
        comments.push_back(assignment);
    }

    // Without -o the file is rewritten in place: the new one is made beside it and takes its name when whole.
    const bool inPlace = !args.Has("output");
    const OutputPath out(inPlace ? path : args.Text("output"),
                         inPlace ? std::vector<std::string>{} : std::vector<std::string>{path});
    OutputFile file(out.ComponentPath(), out.Name());
    RewriteComments(path, file, comments);
    file.Commit();
    PrintSummaryTo(out.ReportStream(), "%s written: %zu comment entries of the %s stream\n",
                   out.Name().c_str(), comments.size(), stored.codec.c_str());
    return 0;
}

}  // namespace

const Subcommand kTagsCommand{
    {ListedSubcommand("tags").name,
     {"FILE"},
     ListedSubcommand("tags").summary,
     "The tags are those of the file's first Vorbis stream (as vorbiscomment shows them), else of its first\n"
     "Theora or OGM stream. Without --set or --remove they are listed, one NAME=value a line. --set "
     "KEY=VALUE\n"
     "replaces every entry named KEY (names compare ignoring case) with this one; --remove KEY drops every\n"
     "entry named KEY; both may be given several times, removals first. The file is rewritten losslessly:\n"
     "the comment header is replaced and every other packet and page is copied, granule positions kept. The\n"
     "new file replaces FILE once it is complete, or goes to OUT with -o.",
     {{"set", 0, "KEY=VALUE", "set a tag (may be repeated)"},
      {"remove", 0, "KEY", "remove a tag (may be repeated)"},
      {"output", 'o', "OUT",
       "write the tagged file here instead of replacing FILE, or - for standard output"}}},
    Run};
