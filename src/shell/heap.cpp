#include "shell/heap.h"

#include "platform/pc.h"

namespace shell {

uint8_t* getMem(uint32_t bytes) {
    void* block = pc::heapAllocate(bytes);
    if (block == nullptr) throw HeapOverflow{};
    return static_cast<uint8_t*>(block);
}

}  // namespace shell
