#pragma once

// A number that stands for the calling process and that no child process
// copies: kept in a page that the kernel gives every child empty
// (MADV_WIPEONFORK), whichever call made the child (fork, _Fork, a clone of
// its own memory) and whatever its process id (a child that is process 1 of
// a namespace below one whose process 1 made it has the same). What a
// process keeps for itself alone (the lock of an open object, which thread
// it is, what it holds) it keeps with this number, and a child that finds
// another number knows that none of it is its own.

#include <cstdint>

namespace platform {

// Never 0; the same for the whole life of a process. Where the kernel cannot
// wipe pages for children (before Linux 4.14), the process id stands in.
uint64_t ProcessToken();

}  // namespace platform
