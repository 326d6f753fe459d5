#pragma once

#include "run.h"
#include "systempaths.h"

#include <QString>

#include <memory>

class QThread;

// The first reading: the carried package copied out of the resources into the private folder,
// then read with dpkg-deb beside the host's architecture and the installed state, on a thread
// of its own so that the window is built and shown meanwhile.
class PackageReading
{
public:
    struct Readings {
        bool extracted = false;
        ToolResult fields{-1, {}}; // Package, Version and Architecture, tab-separated
        ToolResult hostArchitecture{-1, {}};
        ToolResult installed{-1, {}};     // the installed-state query
        ToolResult installedSize{-1, {}}; // the package's Installed-Size, KiB
        ToolResult comparison{-1, {}};    // installed older than carried; -1 when not compared
    };

    PackageReading();
    ~PackageReading();
    PackageReading(const PackageReading &) = delete;
    PackageReading &operator=(const PackageReading &) = delete;

    // Uses the paths as they are now.
    void start(const SystemPaths &paths, const QString &target, bool folderValid);
    bool started() const { return hasStarted; }
    // Started and not yet waited for.
    bool pending() const { return bool(thread); }
    // Waits for the thread; once only, later calls return the same.
    const Readings &wait();

private:
    bool hasStarted = false;
    std::unique_ptr<QThread> thread;
    Readings readings; // written by the thread alone while it runs
};
