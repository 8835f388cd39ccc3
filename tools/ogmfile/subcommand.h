// The subcommands of ogmfile: each has its command-line description and its entry point.
#pragma once

#include <memory>

#include "tools/ogmfile/command_line.h"
#include "tools/ogmfile/component_host.h"

// What every subcommand may use: the host, made on first use (register and unregister need none).
class ToolContext {
  public:
    explicit ToolContext(bool useRegistry) : useRegistry_(useRegistry) {}
    const ComponentHost& Host() {
        if (!host_) host_ = std::make_unique<ComponentHost>(useRegistry_);
        return *host_;
    }

  private:
    bool useRegistry_;
    std::unique_ptr<ComponentHost> host_;
};

struct Subcommand {
    CommandSpec definition;
    // Returns the exit status; throws ToolError on failure.
    int (*run)(const ParsedArgs& args, ToolContext& context);
};

extern const Subcommand kInfoCommand;
extern const Subcommand kCheckCommand;
extern const Subcommand kFrameMd5Command;
extern const Subcommand kFramesCommand;
extern const Subcommand kThumbsCommand;
extern const Subcommand kAudioCommand;
extern const Subcommand kWriteCommand;
extern const Subcommand kTranscodeCommand;
extern const Subcommand kRemuxCommand;
extern const Subcommand kExtractCommand;
extern const Subcommand kTagsCommand;
extern const Subcommand kCutCommand;
extern const Subcommand kRegisterCommand;
extern const Subcommand kUnregisterCommand;
extern const Subcommand kGenerateCommand;
