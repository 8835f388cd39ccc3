// The command line of a subcommand: its options and positional arguments, parsed against a description that
// also gives the --help text.
#pragma once

#include <map>
#include <string>
#include <vector>

struct OptionSpec {
    std::string name;       // long name without the dashes, e.g. "seek"
    char shortName = 0;     // e.g. 'o', or 0
    std::string valueName;  // empty for a flag, e.g. "MS"
    std::string help;
    // The value may be left out (--json or --json=1); it is then never taken from the next argument.
    bool valueOptional = false;
};

struct CommandSpec {
    std::string name;  // e.g. "framemd5"
    // Names of the required positional arguments, e.g. {"FILE"}; a last name ending in "..." ("FILE...")
    // takes one or more.
    std::vector<std::string> positional;
    std::string summary;      // one line
    std::string description;  // paragraphs for --help
    std::vector<OptionSpec> options;
};

class ParsedArgs {
  public:
    const std::vector<std::string>& Positional() const { return positional_; }
    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // The value given last (an option given twice keeps its second value, as in most tools).
    std::string Text(const std::string& name, const std::string& fallback = "") const;
    // Every value given to a repeatable option, in order; empty when it was not given.
    std::vector<std::string> Values(const std::string& name) const;
    // A finite number; UsageError when the value is not one.
    double Number(const std::string& name, double fallback) const;
    // A whole number within [low, high]; UsageError otherwise.
    long Integer(const std::string& name, long fallback, long low, long high) const;

  private:
    friend ParsedArgs ParseCommandLine(const CommandSpec& definition, const std::vector<std::string>& args);
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;  // a flag holds "" once for each time given
};

// Parsed by getopt_long: options may come as --name VALUE, --name=VALUE, -x VALUE or -xVALUE (and an
// unambiguous prefix of a long name), before, between or after the positional arguments, whatever
// POSIXLY_CORRECT says; "--" ends the options. Throws UsageError for unknown options, missing values, a value
// given to a flag and a wrong number of positional arguments. "--help" is not handled here (see WantsHelp).
ParsedArgs ParseCommandLine(const CommandSpec& definition, const std::vector<std::string>& args);
bool WantsHelp(const std::vector<std::string>& args);
std::string HelpText(const CommandSpec& definition);
