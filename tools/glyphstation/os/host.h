// The host the station runs on: the device behind a port number, where the
// tools are and whether they can run here, one spelling of a device, and the
// host's name. Two backends (host_posix.cpp, host_win32.cpp), picked by the build.
#pragma once

#include <string>

// The path of a tool: DIR/NAME, with the platform's executable suffix.
std::string ToolPath(const std::string& directory, const std::string& tool);
// True when the file is a program this system can start; else *reason says
// why not ("No such file or directory", "not executable", ...).
bool ToolRunnable(const std::string& path, std::string* reason);
// One spelling of a device for comparing two ports: links, "..", doubled
// separators (on Windows: the case and a \\.\ prefix) resolved.
std::string CanonicalDevice(const std::string& device);
// The folder of the running station executable (argv[0] as a fallback).
std::string ExecutableDirectory(const char* argv0);
std::string HostName();
