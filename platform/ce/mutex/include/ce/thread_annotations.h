#pragma once
// Clang's thread-safety analysis (-Wthread-safety): which lock guards a member, which a
// function needs held or takes. Compilers without the attributes see nothing.

#if defined(__clang__)
#define CE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CE_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks.
#define CE_CAPABILITY(name) CE_THREAD_ANNOTATION(capability(name))
// A class whose objects hold a lock from construction to destruction.
#define CE_SCOPED_CAPABILITY CE_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with `lock` held.
#define CE_GUARDED_BY(lock) CE_THREAD_ANNOTATION(guarded_by(lock))
// A pointer member whose target is touched only with `lock` held.
#define CE_PT_GUARDED_BY(lock) CE_THREAD_ANNOTATION(pt_guarded_by(lock))
// The caller holds these locks, and still holds them afterwards.
#define CE_REQUIRES(...) CE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function takes these locks (this object itself when none is named) and keeps them.
#define CE_ACQUIRE(...) CE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function gives up these locks (this object itself when none is named).
#define CE_RELEASE(...) CE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// Takes the lock when it returns `result`.
#define CE_TRY_ACQUIRE(...) CE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The caller must not hold these locks: the function takes them itself.
#define CE_EXCLUDES(...) CE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// Tells the analysis the lock is held here, where it cannot see why.
#define CE_ASSERT_CAPABILITY(lock) CE_THREAD_ANNOTATION(assert_capability(lock))
// The lock the function returns a reference to.
#define CE_RETURN_CAPABILITY(lock) CE_THREAD_ANNOTATION(lock_returned(lock))
// Left out of the analysis: the function's locking is right for reasons it cannot follow.
#define CE_NO_THREAD_SAFETY_ANALYSIS CE_THREAD_ANNOTATION(no_thread_safety_analysis)
