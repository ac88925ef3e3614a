// The real tools run to their end through the tests' one launcher.
#include "tool_process.h"

#include "child_process.h"

std::string ToolDirectory() {
    return TOOL_DIRECTORY;
}

ToolRun RunTool(const ToolLaunch& launch) {
    // Our locale and ports must not reach the tool: the launch names them.
    std::vector<std::string> environment = testsupport::OurEnvironment({"LC_", "LANG", "COM"});
    environment.push_back("LC_ALL=" + launch.locale);
    environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
    std::vector<std::string> argv{ToolDirectory() + "/" + launch.tool};
    argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());

    ToolRun run;
    testsupport::ChildProcess child;
    if (!child.Start(argv, environment)) {
        run.err = child.Error();
        return run;
    }
    child.CloseInput();  // at end of input: the key wait returns at once
    int status = child.WaitForExit(launch.bound);
    if (status == testsupport::STILL_RUNNING) {
        child.KillGroup();
        run.timedOut = true;
    }
    run.status = run.timedOut || status > 127 ? -1 : status;
    run.out = child.Stdout();
    run.err = child.Stderr();
    return run;
}
