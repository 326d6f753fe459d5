#pragma once

#include <QtGlobal>

// The values of PackageKit's D-Bus API that the installer reads or sends, named once (they are
// those of PackageKit's pk-enum.h, stable since 1.0).
namespace PackageKit
{
// A transaction's Status property.
enum Status : uint {
    StatusUnknown = 0,
    StatusRemove = 6,
    StatusRefreshCache = 7,
    StatusDownload = 8,
    StatusInstall = 9,
    StatusUpdate = 10,
    StatusCleanup = 11,
    StatusObsolete = 12,
    StatusDepResolve = 13,
    StatusSigCheck = 14,
    StatusCommit = 16,
    StatusWaitingForLock = 30,
    StatusWaitingForAuth = 31,
    StatusCopyFiles = 35,
    StatusRunHook = 36,
};

// The first argument of Finished.
enum Exit : uint {
    ExitSuccess = 1,
    ExitFailed = 2,
    ExitCancelled = 3,
    ExitCancelledPriority = 9,
};

// The first argument of ErrorCode.
enum Error : uint {
    ErrorUnknown = 0,
    ErrorNoNetwork = 2,
    ErrorInternalError = 4,
    ErrorGpgFailure = 5,
    ErrorPackageNotFound = 8,
    ErrorPackageAlreadyInstalled = 9,
    ErrorPackageDownloadFailed = 10,
    ErrorDepResolutionFailed = 13,
    ErrorTransactionCancelled = 17,
    ErrorCannotRemoveSystemPackage = 20,
    ErrorCannotGetLock = 26,
    ErrorPackageConflicts = 36,
    ErrorRepoNotAvailable = 37,
    ErrorAllPackagesAlreadyInstalled = 41,
    ErrorNoMoreMirrorsToTry = 43,
    ErrorNoSpaceOnDevice = 46,
    ErrorNotAuthorized = 48,
    ErrorCancelledPriority = 65,
};

// The first argument of Package: what the transaction does, or would do, with a package.
enum Info : uint {
    InfoInstalled = 1,
    InfoUpdating = 11,
    InfoInstalling = 12,
    InfoRemoving = 13,
    InfoObsoleting = 15,
    InfoReinstalling = 19,
    InfoDowngrading = 20,
};

// The flags argument of InstallFiles and RemovePackages.
enum TransactionFlag : qulonglong {
    FlagNone = 0,
    FlagSimulate = 1 << 2,
    FlagAllowReinstall = 1 << 4,
};

// The filter argument of Resolve, a bit per filter.
enum Filter : qulonglong {
    FilterInstalled = 1 << 2,
};

// Percentage while the service cannot tell.
const uint PercentageUnknown = 101;
} // namespace PackageKit
