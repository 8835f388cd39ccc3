#include "tools/ogmfile/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "tools/ogmfile/tool_error.h"

namespace {

// getopt_long reports an option by the number it is given: its index in the description, past every char.
constexpr int kFirstOptionCode = 256;

// The option as the user wrote it, for messages: "-o" when its short name was used, else "--name".
std::string WrittenName(const OptionSpec& described, const char* argument) {
    const bool longForm = argument && argument[0] == '-' && argument[1] == '-';
    return described.shortName && !longForm ? std::string("-") + described.shortName : "--" + described.name;
}

// The unknown option in `argument` ("--bogus=1" gives "--bogus"), or the short one getopt names.
std::string UnknownName(int shortName, const char* argument) {
    if (shortName > 0 && shortName < kFirstOptionCode) return std::string("-") + static_cast<char>(shortName);
    const std::string text = argument ? argument : "";
    return text.substr(0, text.find('='));
}

}  // namespace

std::string ParsedArgs::Text(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second.back();
}

std::vector<std::string> ParsedArgs::Values(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

double ParsedArgs::Number(const std::string& name, double fallback) const {
    if (!Has(name)) return fallback;
    const std::string given = Text(name);
    const char* text = given.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        throw UsageError("--" + name + " needs a number, not \"" + given + "\"");
    return value;
}

long ParsedArgs::Integer(const std::string& name, long fallback, long low, long high) const {
    if (!Has(name)) return fallback;
    const std::string given = Text(name);
    const char* text = given.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < low || value > high)
        throw UsageError("--" + name + " needs a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + given + "\"");
    return value;
}

ParsedArgs ParseCommandLine(const CommandSpec& definition, const std::vector<std::string>& args) {
    // "-" first: arguments that are no options come back in order (code 1), so options may follow them even
    // under POSIXLY_CORRECT; ":" next: a missing value comes back as ':' rather than a message of getopt's.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < definition.options.size(); ++i) {
        const OptionSpec& described = definition.options[i];
        const int hasValue = described.valueName.empty() ? no_argument
                             : described.valueOptional   ? optional_argument
                                                         : required_argument;
        longOptions.push_back(
            {described.name.c_str(), hasValue, nullptr, kFirstOptionCode + static_cast<int>(i)});
        if (described.shortName) {
            shortOptions += described.shortName;
            if (hasValue != no_argument) shortOptions += hasValue == optional_argument ? "::" : ":";
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // getopt_long wants argv as C strings, a program name first, and may reorder the pointers (not the text).
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back("ogmfile " + definition.name);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : storage) argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    ParsedArgs parsed;
    const auto describedOption = [&](int code) -> const OptionSpec* {
        for (std::size_t i = 0; i < definition.options.size(); ++i)
            if (code == kFirstOptionCode + static_cast<int>(i) || code == definition.options[i].shortName)
                return &definition.options[i];
        return nullptr;
    };
    opterr = 0;  // the messages are ours
    optind = 0;  // 0 rather than 1: glibc then starts over entirely, as each parse must
    for (;;) {
        const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) break;
        // The argument getopt has just read (for an option without its value: the option itself).
        const char* current = optind - 1 < argc ? argv[static_cast<std::size_t>(optind - 1)] : nullptr;
        if (code == 1) {
            parsed.positional_.push_back(optarg);
        } else if (code == ':') {
            const OptionSpec* described = describedOption(optopt);
            throw UsageError(WrittenName(*described, current) + " needs a value (" + described->valueName +
                             ")");
        } else if (code == '?') {
            // A flag given a value comes back with the flag's code; anything else is no option of ours.
            if (const OptionSpec* described = optopt >= kFirstOptionCode ? describedOption(optopt) : nullptr)
                throw UsageError("--" + described->name + " takes no value");
            throw UsageError("unknown option " + UnknownName(optopt, current) + " for " + definition.name);
        } else {
            const OptionSpec* described = describedOption(code);
            parsed.values_[described->name].push_back(optarg ? optarg : "");
        }
    }
    // After "--" getopt stops; what follows is positional.
    for (int i = optind; i < argc; ++i) parsed.positional_.push_back(argv[static_cast<std::size_t>(i)]);

    const bool repeated = !definition.positional.empty() && definition.positional.back().ends_with("...");
    const std::size_t required = definition.positional.size();
    if (repeated ? parsed.positional_.size() < required : parsed.positional_.size() != required) {
        std::string expected;
        for (const std::string& p : definition.positional) expected += " " + p;
        throw UsageError(definition.name + " takes" + (expected.empty() ? " no arguments" : expected));
    }
    return parsed;
}

// Looks at plain text without knowing the options, so "--help" also counts where it would be an
// option's value; after "--" it does not.
bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

std::string HelpText(const CommandSpec& definition) {
    std::ostringstream out;
    out << "usage: ogmfile " << definition.name;
    for (const std::string& p : definition.positional) out << " " << p;
    if (!definition.options.empty()) out << " [options]";
    out << "\n\n" << definition.summary << "\n";
    if (!definition.description.empty()) out << "\n" << definition.description << "\n";
    out << "\noptions:\n";
    std::vector<OptionSpec> options = definition.options;
    options.push_back(
        {"registry", 0, "", "create the component through the registry instead of the linked modules"});
    options.push_back({"quiet", 'q', "", "no progress bar and no summary line"});
    options.push_back(
        {"progress", 0, "FILE", "machine-readable progress as ffmpeg's -progress (- for stdout)"});
    options.push_back({"help", 'h', "", "show this help"});
    for (const OptionSpec& described : options) {
        std::string left = "  ";
        left += described.shortName ? std::string("-") + described.shortName + ", " : "    ";
        left += "--" + described.name;
        if (!described.valueName.empty())
            left += described.valueOptional ? "[=" + described.valueName + "]" : " " + described.valueName;
        if (left.size() < 28)
            left.resize(28, ' ');
        else
            left += "  ";
        out << left << described.help << "\n";
    }
    return out.str();
}
