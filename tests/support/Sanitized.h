#pragma once
// MARNOX_SANITIZED in a build under AddressSanitizer or ThreadSanitizer:
// their shadow memory takes address space that limits and faults of the
// tests would not leave them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARNOX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MARNOX_SANITIZED 1
#endif
#endif
