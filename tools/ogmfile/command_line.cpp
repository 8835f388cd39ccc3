#include "tools/ogmfile/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "tools/ogmfile/tool_error.h"

namespace {

const OptionSpec* FindOption(const CommandSpec& definition, const std::string& arg) {
    for (const OptionSpec& option : definition.options) {
        if (arg == "--" + option.name) return &option;
        if (option.shortName && arg.size() == 2 && arg[0] == '-' && arg[1] == option.shortName)
            return &option;
    }
    return nullptr;
}

}  // namespace

std::string ParsedArgs::Text(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

double ParsedArgs::Number(const std::string& name, double fallback) const {
    auto it = values_.find(name);
    if (it == values_.end()) return fallback;
    const char* text = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        throw UsageError("--" + name + " needs a number, not \"" + it->second + "\"");
    return value;
}

long ParsedArgs::Integer(const std::string& name, long fallback, long low, long high) const {
    auto it = values_.find(name);
    if (it == values_.end()) return fallback;
    const char* text = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < low || value > high)
        throw UsageError("--" + name + " needs a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + it->second + "\"");
    return value;
}

ParsedArgs ParseCommandLine(const CommandSpec& definition, const std::vector<std::string>& args) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::string inlineValue;
        bool hasInlineValue = false;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInlineValue = true;
        }
        const OptionSpec* option = FindOption(definition, name);
        if (!option) throw UsageError("unknown option " + name + " for " + definition.name);
        if (option->valueOptional && !hasInlineValue) {
            parsed.values_[option->name] = "";
        } else if (option->valueName.empty()) {
            if (hasInlineValue) throw UsageError("--" + option->name + " takes no value");
            parsed.values_[option->name] = "";
        } else if (hasInlineValue) {
            parsed.values_[option->name] = inlineValue;
        } else {
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value (" + option->valueName + ")");
            parsed.values_[option->name] = args[++i];
        }
    }
    const bool repeated = !definition.positional.empty() && definition.positional.back().ends_with("...");
    const std::size_t required = definition.positional.size();
    if (repeated ? parsed.positional_.size() < required : parsed.positional_.size() != required) {
        std::string expected;
        for (const std::string& p : definition.positional) expected += " " + p;
        throw UsageError(definition.name + " takes" + (expected.empty() ? " no arguments" : expected));
    }
    return parsed;
}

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
    for (const OptionSpec& option : options) {
        std::string left = "  ";
        left += option.shortName ? std::string("-") + option.shortName + ", " : "    ";
        left += "--" + option.name;
        if (!option.valueName.empty())
            left += option.valueOptional ? "[=" + option.valueName + "]" : " " + option.valueName;
        if (left.size() < 28)
            left.resize(28, ' ');
        else
            left += "  ";
        out << left << option.help << "\n";
    }
    return out.str();
}
