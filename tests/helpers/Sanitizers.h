#pragma once

// ORVANE_SANITIZED is 1 in a build with a sanitizer (thread, address or
// memory), which keeps its own allocator and runs everything many times
// slower; 0 otherwise.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define ORVANE_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
  #define ORVANE_SANITIZED 1
 #endif
#endif
#ifndef ORVANE_SANITIZED
 #define ORVANE_SANITIZED 0
#endif

// ORVANE_THREAD_SANITIZED is 1 in a build with ThreadSanitizer, 0 otherwise.
#if defined(__SANITIZE_THREAD__)
 #define ORVANE_THREAD_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define ORVANE_THREAD_SANITIZED 1
 #endif
#endif
#ifndef ORVANE_THREAD_SANITIZED
 #define ORVANE_THREAD_SANITIZED 0
#endif
