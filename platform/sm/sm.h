// Shared-memory segments of the platform.
//
// A segment is a POSIX shared-memory object mapped at one fixed address in every process that attaches it, so
// that pointers inside it are valid everywhere. The creator chooses the address (by default the build setting
// CLI_SM_BASE_ADDRESS) and records it in the segment's header; openers map the object where the header says.
// The header also holds the fixed-data word and the used-memory figures. The rest of the segment is a heap of
// blocks (16-byte aligned) carved by an allocator under a process-shared lock that survives the death of a
// holder (a robust mutex: the next locker rebuilds the allocator's free list from the block chain). Where the
// system keeps no robust-lock lists (qemu-user), the lock is an ordinary process-shared mutex.
//
// A segment is shared only by processes of one build (same word size and byte order): its header records the
// creator's word size and openers of another kind are refused.
//
// Segment names are paths such as "/rsw/shm/cli". They map to one flat shared-memory name: the leading '/'
// characters are dropped, every other '/' becomes '.', letters, digits and '-' stay, and every other byte is
// written "_xx" (hex). The mapping is one-to-one, and the result never contains '/' nor is "." or "..", so a
// segment can never name a file outside the shared-memory folder. The setting CLI_SM_NAMESPACE (environment,
// default empty), when set, stands in front of every name as one more folder, so that each test run or demo
// has its own private set of segments: "/rsw/shm/cli" in namespace "t1" is the object "/t1.rsw.shm.cli".
//
// Objects are created owner-only (execute bits are dropped from the requested permissions), and an object
// that belongs to another user is never attached.
//
// A segment is not trusted: its header is checked field by field when it is attached and whenever its lock is
// taken, and every block the allocator or sm_check reaches is checked against the arena's bounds before it is
// used. A segment found corrupt is refused with ENOTRECOVERABLE and a message-log line ("sm: segment ..."), and
// an allocator that finds it so marks it damaged for every process. The allocator lock is taken within 2
// seconds: a lock held by a thread that no longer runs is recovered (what its holder left half-done is
// repaired), and one that does not come in time fails the call with ETIMEDOUT.
//
// Results of the open, create and close calls: 0 is success; otherwise an errno value (it fits the low 16
// bits), which errno is set to as well. The allocation calls follow malloc, realloc and free.
#ifndef PLATFORM_SM_SM_H
#define PLATFORM_SM_SM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The environment setting that names the private segment namespace.
#define SM_NAMESPACE_SETTING "CLI_SM_NAMESPACE"

// Layout version of the segment header that callers of this library understand (the "version" argument).
#define SM_LAYOUT_VERSION 2

// Access modes: bit 0 read, bit 1 write. A read-only attachment maps the segment read-only and cannot
// allocate, free or set the fixed-data word.
#define SM_MODE_READ 1
#define SM_MODE_READ_WRITE 3

// Options. SM_OPT_FIXED (required): map at the segment's fixed address. SM_OPT_MANAGED: register the
// attachment with the process's segment manager, which keeps its name for sm_segment_name.
#define SM_OPT_FIXED 0x01
#define SM_OPT_MANAGED 0x10

// Smallest and largest segment sizes; a requested size is rounded up to whole pages.
#define SM_MIN_SIZE 4096u
#define SM_MAX_SIZE 0xFFF00000u

// Used-memory figures of a segment.
typedef struct sm_usage_s {
  uint32_t size;        // bytes mapped
  uint32_t used;        // used-area size: bytes of the blocks in use, their headers included
  uint32_t additional;  // additional use: the segment's own records (header, block-chain end)
  uint32_t free_bytes;  // bytes of the free blocks, their headers included
  uint32_t blocks;      // blocks in use
} sm_usage_t;

// Writes into `out` (at most `size` bytes, NUL included) the shared-memory object name of segment `name`.
// 0 on success; EINVAL for a null or empty name (or one made only of '/'), ENAMETOOLONG when it does not fit.
int sm_shm_name(const char* name, char* out, size_t size);

// Attaches the existing segment `name` with `mode` (SM_MODE_*) and `options` (SM_OPT_*) and stores its handle
// in *handle. `version` must be SM_LAYOUT_VERSION. 0, or: EINVAL (bad argument), ENOENT (no such segment, or
// one still being created), EACCES (owned by another user, or not readable), EPROTONOSUPPORT (another layout
// version, byte order or word size), EEXIST (its address range is taken in this process, for example by an
// attached segment), ENOTRECOVERABLE (a header field that cannot be right: its size, arena bounds, figures,
// free-list head, lock, damage flag or base address; logged). *handle is left alone on failure.
int sm_open(const char* name, void** handle, int version, int mode, int options);
// As sm_open, without registering with the segment manager whatever the options say.
int sm_open_nosmm(const char* name, void** handle, int version, int mode, int options);

// Creates segment `name` of `size` bytes (rounded up to pages), or attaches it when it exists and `oflags`
// has no O_EXCL. `oflags` must hold O_CREAT and O_RDWR; `perms` are the object's permissions (execute bits
// dropped); `address` is the mapping address of a new segment (0: the build's default); `pass` is a generation
// word kept in a new segment's header. 0, or the errors of sm_open and: EINVAL (size out of range), EEXIST
// (O_EXCL and the segment exists), ENOMEM/ENOSPC (no room for the object).
int sm_create(const char* name, unsigned size, void** handle, int oflags, int perms, int mode, int options,
              uintptr_t address, unsigned pass);
// As sm_create, without the segment manager. `option` is the caller's option, kept for sm_close_nosmm.
int sm_create_nosmm(const char* name, unsigned size, void** handle, int oflags, int perms, int mode, int options,
                    uintptr_t address, unsigned pass, int option);

// Detaches the segment `handle` (the object stays for the other processes). 0, or EINVAL when `handle` is not
// an attached segment of this process.
int sm_close(void* handle);
// As sm_close, for a segment attached without the segment manager (either kind is accepted).
int sm_close_nosmm(void* handle, int option);

// Removes segment `name`; processes that have it attached keep their mapping. 0, or the shm_unlink errno.
int sm_unlink(const char* name);

// The name under which `handle` was attached through the segment manager; null otherwise.
const char* sm_segment_name(void* handle);

// Allocates `size` bytes (16-byte aligned) inside segment `handle`; null (errno ENOMEM) when there is no room,
// null (EINVAL, EACCES) for a handle that is not attached or is read-only, null (ENOTRECOVERABLE) for a
// damaged segment, null (ETIMEDOUT) when the lock did not come. Size 0 gives a minimal block. The other
// allocation calls fail the same way on a damaged segment or a lock that does not come.
void* sm_malloc(unsigned size, void* handle);
// Resizes a block of the segment, in place when it can. Null on failure, and the block is then unchanged; a
// null block allocates; size 0 keeps a minimal block (it never frees).
void* sm_realloc(void* block, unsigned size, void* handle);
// Releases a block of the segment; a null block does nothing. 0, or EINVAL (and nothing changes) for an
// address that is not a block in use of this segment: a double or stray free cannot damage the heap.
int sm_free(void* block, void* handle);
// Bytes the caller may use in `block`; 0 when it is not a block in use of the segment.
unsigned sm_block_size(void* block, void* handle);

// 0 when [address, address + length) lies inside segment `handle`; ERANGE when it does not, EINVAL for a
// handle that is not attached. Length 0 counts as 1.
int sm_in_range(void* handle, const void* address, unsigned length);

// The fixed-data word of the segment's header; 0 for a handle that is not attached.
uint32_t sm_fixed_data_get(void* handle);
// Stores the fixed-data word. 0, EINVAL (not attached) or EACCES (read-only attachment).
int sm_fixed_data_set(void* handle, uint32_t value);
// Fills `out` with the segment's used-memory figures. 0, or EINVAL.
int sm_usage(void* handle, sm_usage_t* out);
// The generation word given when the segment was created; 0 for a handle that is not attached.
uint32_t sm_pass(void* handle);
// An identifier of this life of the segment (a new one each time the object is created); 0 when not attached.
uint64_t sm_id(void* handle);
// Holds the segment's allocator lock (sm_unlock releases it), for a caller that must keep the heap still while
// it looks at it. 0, EINVAL (not attached), EACCES (read-only attachment), ETIMEDOUT (the lock did not come
// within 2 seconds), EDEADLK (this thread holds it), ENOTRECOVERABLE (damaged). A holder that dies, or whose
// thread is gone, leaves the lock to the next locker, which repairs what the holder may have left half-done.
int sm_lock(void* handle);
int sm_unlock(void* handle);
// Checks the header and walks the block chain and the free list, checking every block and the figures. 0 when
// consistent, EINVAL when not attached, ENOTRECOVERABLE when damaged (logged), ETIMEDOUT when the lock did not
// come. A read-only attachment checks without the lock.
int sm_check(void* handle);

#ifdef __cplusplus
}
#endif

#endif
