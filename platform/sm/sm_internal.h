// The layout of a shared segment: its header and block headers, as sm.cc lays them out (see there for the
// invariants). Nothing here is part of the segment interface; the segment's tests use it to damage a segment
// on purpose.
#ifndef PLATFORM_SM_SM_INTERNAL_H
#define PLATFORM_SM_SM_INTERNAL_H

#include <pthread.h>
#include <stdint.h>

namespace sm_layout {

constexpr uint32_t kMagic = 0x434C534Du;         // "CLSM" in the creator's byte order
constexpr uint32_t kMagicSwapped = 0x4D534C43u;  // the same seen from the other byte order
constexpr uint32_t kBlockCheck = 0xB10C5EEDu;    // block check word: kBlockCheck ^ the block's offset
constexpr uint32_t kInUse = 1u;
constexpr uint32_t kBlockHeader = 16;
constexpr uint32_t kMinBlock = 32;  // header + room for the free-list links, kept 16-byte aligned

struct sm_header {
  uint32_t magic;  // written last at creation: an object without it is still being created
  uint16_t version;
  uint8_t word_size;  // sizeof(void*) of the creator
  uint8_t damaged;    // 1 when the block chain was found broken: the allocator refuses to work
  uint32_t size;
  uint32_t arena_begin;
  uint32_t arena_end;
  uint32_t fixed_data;
  // Used-memory figures (see sm_usage_t).
  uint32_t used;
  uint32_t additional;
  uint32_t free_bytes;
  uint32_t blocks;
  // Allocator state.
  uint32_t free_head;  // offset of the first free block, 0 for none
  uint32_t robust;     // 1 when the lock is a robust mutex
  uint32_t pass;
  uint64_t base;
  uint64_t id;
  pthread_mutex_t lock;
};

struct block_header {
  uint32_t size;       // bytes of the block, header included, a multiple of 16; bit 0 = in use
  uint32_t prev_size;  // bytes of the block before it, 0 for the first
  uint32_t check;      // kBlockCheck ^ offset, 0 once the header is absorbed by a neighbour
  uint32_t requested;  // bytes the caller asked for (in use only)
};

struct free_links {
  uint32_t next;
  uint32_t prev;
};

}  // namespace sm_layout

#endif
