#pragma once
// The in-place way of the safe writer: the target keeps its inode (and so its hard links, its
// owner and its place on a bind mount) and gets the new text written into it, after a synced
// copy of its former text exists under a name the next run finds from the target alone. See
// docs/safe-writing.md for what a kill at each step leaves and how recoverInterrupted() mends it.

#include "files/target.h"

#include <optional>

namespace lhp::files::detail {

// Runs the producer into `fd` and flushes it. A failure of the sink is the root cause of
// anything the producer reports after it, so it wins.
Status produceInto(const Target& t, int fd, const Former& former, const Producer& produce);

// Rewrites the locked, settled target in place. The new text comes from `produce`, or, when
// `newText` is a descriptor (-1: none), is the finished text in that file.
Status writeInPlace(Target& t, const Producer& produce, const WriteOptions& options,
                    int newText = -1);

// Makes NAME.bak hold the former text read from `from` (from its start), as a new file with the
// target's owner, mode, extended attributes and times, replacing one present.
Status writeBakCopy(const Target& t, int from);

} // namespace lhp::files::detail
