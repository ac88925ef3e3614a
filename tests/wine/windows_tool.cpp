/*
 * Runs the Windows tools through the Wine prefix: StartTool builds the command line and
 * environment, and RunTool uses it to run one tool to its end, bounded by TOOL_TIMEOUT, and
 * gathers its exit status and both output streams.
 */
#include "windows_tool.h"

#include "wine_prefix.h"

namespace winetest {

bool StartTool(ChildProcess* child, const std::string& tool, const std::vector<std::string>& args,
               const std::string& cwd, const std::vector<std::string>& environment) {
    // The tool's own arguments come after Wine's path and the tool's path, so "3" reaches the tool
    // as its port argument.
    std::vector<std::string> argv = {Prefix().winePath, ToolPath(tool)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = Prefix().environment;
    // The caller's entries are added after the prefix's environment rather than in place of it.
    env.insert(env.end(), environment.begin(), environment.end());
    return child->Start(argv, env, cwd);
}

ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& cwd,
                const std::vector<std::string>& environment) {
    ToolRun run;
    ChildProcess child;
    // When the start fails, only err is filled, from the child's error text.
    if (!StartTool(&child, tool, args, cwd, environment)) {
        run.err = child.Error();
        return run;
    }
    // One carriage return and then end of input, so a tool that waits for a key gets Enter once
    // and cannot block on input afterwards.
    child.SendInput("\r");
    child.CloseInput();
    run.status = child.WaitForExit(TOOL_TIMEOUT);
    // On timeout the whole process group is killed; status stays STILL_RUNNING and the output
    // gathered so far is still returned.
    if (run.status == STILL_RUNNING) {
        child.KillGroup();
    }
    run.out = child.Stdout();
    run.err = child.Stderr();
    return run;
}

}  // namespace winetest
