#include "base/free_heap.hpp"

#include <malloc.h>

namespace corvane {

void share_one_heap() {
  mallopt(M_ARENA_MAX, 1);
}

void return_free_heap() {
  // The whole free pages inside the heap, not only its top.
  malloc_trim(0);
}

}  // namespace corvane
