#pragma once

#include <string_view>

namespace platform {

/**
 * Opens the absolute `path` as a process whose root is the directory `root` sees it: every
 * symbolic link and every ".." is resolved inside that root, never in this program's own.
 * `flags` are open(2)'s (O_PATH to stat, O_RDONLY to read); O_CLOEXEC is added.
 *
 * The kernel does the resolution where it offers openat2(2) with RESOLVE_IN_ROOT (Linux 5.6);
 * elsewhere, and for paths longer than PATH_MAX, a walk of one component at a time does it,
 * which refuses an absolute link and a ".." past the root rather than guess. Magic links
 * (/proc/PID/fd/N and the like) are never followed: they would lead out of the root.
 *
 * Returns the descriptor, or -1 with `error` set: ENOENT or ENOTDIR when nothing is at the
 * path, EXDEV when the walk refused the path, otherwise the errno of the failure (EACCES,
 * ELOOP, ...): then what is at the path is not known.
 */
int openInRoot(int root, std::string_view path, int flags, int& error);

/** Whether the kernel resolved paths itself so far; false once openat2 was found missing. */
bool kernelResolvesInRoot();

/** For tests: resolve by the walk alone from now on (true), or by the kernel again (false). */
void resolveInRootByWalk(bool walk);

} // namespace platform
