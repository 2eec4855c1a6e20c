#pragma once
// Gives the heap's free pages back to the system. malloc keeps what a burst of work freed (a
// window session, an automatic pass) for its next allocations; a program that then waits in the
// tray for hours would hold it all that time.
namespace corvane {

void return_free_heap();

}  // namespace corvane
