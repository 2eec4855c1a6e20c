#pragma once
// Keeps the heap small for a program that waits in the tray for days between short bursts of
// work (a window session, an automatic pass).
namespace corvane {

// One heap for every thread. By default each thread that allocates gets an arena of its own, and
// what a pass's thread leaves in its arena (a few live pieces spread over its pages) keeps those
// pages; in the one shared heap they are used again. Called once, before any thread starts.
void share_one_heap();

// Gives the heap's free pages back to the system. malloc keeps what a burst of work freed for
// its next allocations; a program that then waits in the tray for hours would hold it all that
// time.
void return_free_heap();

}  // namespace corvane
